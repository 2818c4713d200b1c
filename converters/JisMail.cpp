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

} // namespace

void JisMailDecoder::Jis(std::string_view in, std::string& out) {
    if (in.find('\x1B') == std::string_view::npos) {
        m_jis.Feed(in, out);
        return;
    }
    m_escaped.clear();
    for (const char c : in) {
        if (c == '\x1B')
            m_escaped += "=1B";
        else
            m_escaped += c;
    }
    m_jis.Feed(m_escaped, out);
}

void JisMailDecoder::Pass(std::string_view in, std::string& out) {
    m_qpOut.clear();
    m_qp.Feed(in, m_qpOut);
    m_jis.Feed(m_qpOut, out);
}

void JisMailDecoder::Decide(Reading reading, std::string& out) {
    m_reading = reading;
    if (reading == Reading::EscapedJis)
        Jis(m_held, out);
    else
        Pass(m_held, out);
    std::string().swap(m_held); // the window's memory is not needed again
}

void JisMailDecoder::Feed(std::string_view in, std::string& out) {
    Take(in, out, false);
}

void JisMailDecoder::Take(std::string_view in, std::string& out, bool atEnd) {
    switch (m_reading) {
    case Reading::EscapedJis:
        Jis(in, out);
        return;
    case Reading::QuotedPrintable:
        Pass(in, out);
        return;
    case Reading::Watching:
        m_held.append(in);
        Watch(out, atEnd);
        return;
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
            Jis(in, out);
            return;
        }
        const EqualsKind kind = Judge(in.substr(eq), atEnd);
        if (kind == EqualsKind::Esc1B) {
            from = eq + 3;
            continue;
        }
        // Up to here both readings agree.
        Jis(in.substr(0, eq), out);
        in = in.substr(eq);
        if (kind == EqualsKind::Unknown) {
            m_held.assign(in);
            return;
        }
        if (kind == EqualsKind::Stray) {
            m_reading = Reading::EscapedJis;
            Jis(in, out);
            return;
        }
        m_reading = Reading::Watching;
        m_scanFrom = 1;
        m_held.assign(in);
        Watch(out, atEnd);
        return;
    }
}

// Judges the "=" of the window read so far; decides once one is stray, the window is full or
// the input has ended.
void JisMailDecoder::Watch(std::string& out, bool atEnd) {
    for (;;) {
        const std::size_t reach = std::min(m_held.size(), kJisMailWindow);
        const std::size_t eq = m_held.find('=', m_scanFrom);
        if (eq == std::string::npos || eq >= reach) {
            m_scanFrom = reach;
            if (reach == kJisMailWindow || atEnd)
                Decide(Reading::QuotedPrintable, out);
            return;
        }
        switch (Judge(std::string_view(m_held).substr(eq), atEnd)) {
        case EqualsKind::Unknown:
            m_scanFrom = eq;
            return;
        case EqualsKind::Stray:
            Decide(Reading::EscapedJis, out);
            return;
        case EqualsKind::Esc1B:
        case EqualsKind::QuotedPrintable:
            m_scanFrom = eq + 1;
            break;
        }
    }
}

void JisMailDecoder::Finish(std::string& out) {
    Take({}, out, true);
    if (m_reading == Reading::QuotedPrintable) {
        m_qpOut.clear();
        m_qp.Finish(m_qpOut);
        m_jis.Feed(m_qpOut, out);
    }
    m_jis.Finish(out);
    m_reading = Reading::Undecided;
    m_held.clear();
    m_scanFrom = 0;
}

std::string DecodeJisMail(std::string_view text) {
    return ConvertWhole<JisMailDecoder>(text);
}

} // namespace kevo
