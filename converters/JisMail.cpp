#include "JisMail.h"
#include "WholeText.h"

#include <algorithm>

namespace kevo {
namespace {

enum class EqualsKind {
    Esc1B,           // "=1B": the same in both readings
    QuotedPrintable, // an escape other than "=1B", or a soft break
    Stray,           // no escape: the text is not quoted-printable
    Unknown,         // the input ends before that is known, and more may follow
};

// Judges the "=" at s[0] as the quoted-printable decoder would read it.
EqualsKind Judge(std::string_view s, bool atEnd) {
    const std::size_t n = s.size();
    if (n >= 2 && IsQuotedPrintableHex(static_cast<std::uint8_t>(s[1]))) {
        if (n < 3)
            return atEnd ? EqualsKind::Stray : EqualsKind::Unknown;
        if (!IsQuotedPrintableHex(static_cast<std::uint8_t>(s[2])))
            return EqualsKind::Stray;
        return s[1] == '1' && s[2] == 'B' ? EqualsKind::Esc1B : EqualsKind::QuotedPrintable;
    }
    std::size_t i = 1;
    while (i < n && (s[i] == ' ' || s[i] == '\t')) {
        if (++i - 1 > kMaxSoftBreakBlanks)
            return EqualsKind::Stray;
    }
    if (i == n) // "=" and blanks at the end of the input: a soft break
        return atEnd ? EqualsKind::QuotedPrintable : EqualsKind::Unknown;
    if (s[i] == '\n')
        return EqualsKind::QuotedPrintable;
    if (s[i] == '\r') {
        if (i + 1 == n)
            return atEnd ? EqualsKind::Stray : EqualsKind::Unknown;
        return s[i + 1] == '\n' ? EqualsKind::QuotedPrintable : EqualsKind::Stray;
    }
    return EqualsKind::Stray;
}

// Bytes after an "=" that Judge may need to read: "=", the most blanks of a soft break, CR LF.
constexpr std::size_t kJudgeReach = kMaxSoftBreakBlanks + 3;
// What Watching holds at most: with it every "=" of the window can be judged, so a full window
// always decides.
constexpr std::size_t kWatchedMost = kJisMailWindow + kJudgeReach;
// The decided window is passed on in slices of this size, so that what the escaped-JIS decoder
// makes of one slice (quoted-printable out, "=1B" for each ESC, two bytes for a line break) stays
// small next to the window.
constexpr std::size_t kReleaseSlice = 1024;

} // namespace

void JisMailDecoder::Read(std::string_view in, std::string& out) {
    if (m_reading == Reading::QuotedPrintable)
        Pass(in, out);
    else
        m_jis.Feed(in, out);
}

void JisMailDecoder::Pass(std::string_view in, std::string& out) {
    m_qpOut.clear();
    m_qp.Feed(in, m_qpOut);
    m_jis.Feed(m_qpOut, out);
}

void JisMailDecoder::Decide(Reading reading, std::string& out, std::size_t base) {
    m_reading = reading;
    m_heldAt = 0;
    Release(out, base);
}

// Passes the decided input on, a slice at a time, until the output limit stops it; `base` is
// where this call's output began in `out`.
void JisMailDecoder::Release(std::string& out, std::size_t base) {
    if (!Releasing())
        return;
    while (m_heldAt < m_held.size()) {
        if (m_limit != 0 && (m_jis.HasMore() || out.size() - base >= m_limit))
            return;
        const std::string_view slice = std::string_view(m_held).substr(m_heldAt, kReleaseSlice);
        m_heldAt += slice.size();
        Read(slice, out);
    }
    std::string().swap(m_held); // the window's memory is not needed again
    m_heldAt = 0;
}

void JisMailDecoder::Feed(std::string_view in, std::string& out) {
    const std::size_t base = out.size();
    if (Releasing()) {
        Queue(in, out, base);
        return;
    }
    Take(in, out, base, false);
}

// Input that comes while decided input is still held is read after it.
void JisMailDecoder::Queue(std::string_view in, std::string& out, std::size_t base) {
    m_held.erase(0, m_heldAt);
    m_heldAt = 0;
    m_held.append(in);
    Release(out, base);
}

void JisMailDecoder::Take(std::string_view in, std::string& out, std::size_t base, bool atEnd) {
    switch (m_reading) {
    case Reading::EscapedJis:
    case Reading::QuotedPrintable:
        Read(in, out);
        return;
    case Reading::Watching: {
        // Only the window is held; what follows it is read once the window has decided.
        const std::size_t n = std::min(in.size(), kWatchedMost - m_held.size());
        m_held.append(in.substr(0, n));
        in.remove_prefix(n);
        Watch(out, base, atEnd);
        if (in.empty())
            return;
        if (Releasing())
            Queue(in, out, base);
        else
            Read(in, out);
        return;
    }
    case Reading::Undecided:
        break;
    }
    // An "=" that the last chunk ended too early to judge is judged with this one.
    std::string joined;
    if (!m_held.empty()) {
        joined.swap(m_held);
        joined.append(in);
        in = joined;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t eq = in.find('=', from);
        if (eq == std::string_view::npos) {
            m_jis.Feed(in, out);
            return;
        }
        const EqualsKind kind = Judge(in.substr(eq), atEnd);
        if (kind == EqualsKind::Esc1B) {
            from = eq + 3;
            continue;
        }
        // Up to here both readings agree.
        m_jis.Feed(in.substr(0, eq), out);
        in = in.substr(eq);
        if (kind == EqualsKind::Unknown) {
            m_held.assign(in);
            return;
        }
        if (kind == EqualsKind::Stray) {
            m_reading = Reading::EscapedJis;
            m_jis.Feed(in, out);
            return;
        }
        m_reading = Reading::Watching;
        m_scanFrom = 1;
        // All the room the window can take, at once: a string grown by appends (or by reserve,
        // which doubles too) could end with twice that.
        m_held.reserve(kWatchedMost);
        Take(in, out, base, atEnd);
        return;
    }
}

// Judges the "=" of the window read so far; decides once one is stray, the window is full or
// the input has ended.
void JisMailDecoder::Watch(std::string& out, std::size_t base, bool atEnd) {
    for (;;) {
        const std::size_t reach = std::min(m_held.size(), kJisMailWindow);
        const std::size_t eq = m_held.find('=', m_scanFrom);
        if (eq == std::string::npos || eq >= reach) {
            m_scanFrom = reach;
            if (reach == kJisMailWindow || atEnd)
                Decide(Reading::QuotedPrintable, out, base);
            return;
        }
        switch (Judge(std::string_view(m_held).substr(eq), atEnd)) {
        case EqualsKind::Unknown:
            m_scanFrom = eq;
            return;
        case EqualsKind::Stray:
            Decide(Reading::EscapedJis, out, base);
            return;
        case EqualsKind::Esc1B:
        case EqualsKind::QuotedPrintable:
            m_scanFrom = eq + 1;
            break;
        }
    }
}

void JisMailDecoder::Finish(std::string& out) {
    const std::size_t base = out.size();
    Take({}, out, base, true);
    m_finishing = true;
    Work(out, base);
}

void JisMailDecoder::Continue(std::string& out) {
    if (m_jis.HasMore())
        m_jis.Continue(out);
    else
        Work(out, out.size());
}

// Goes on with the decided input still held, then passes the end on once Finish() has been
// called and nothing is held any more.
void JisMailDecoder::Work(std::string& out, std::size_t base) {
    Release(out, base);
    if (Releasing() || !m_finishing)
        return;
    if (m_reading == Reading::QuotedPrintable) {
        m_qpOut.clear();
        m_qp.Finish(m_qpOut);
        m_jis.Feed(m_qpOut, out);
    }
    m_jis.Finish(out);
    m_finishing = false;
    m_reading = Reading::Undecided;
    m_held.clear();
    m_heldAt = 0;
    m_scanFrom = 0;
}

std::string DecodeJisMail(std::string_view text) {
    return ConvertWhole<JisMailDecoder>(text);
}

} // namespace kevo
