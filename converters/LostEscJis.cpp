#include "LostEscJis.h"
#include "Cp932.h"
#include "EscapedJis.h"
#include "Unicode.h"

#include <algorithm>
#include <array>
#include <limits>

// Every decision looks at most four bytes ahead ("$B" and the pair after it); Step() says how many
// bytes it took, or kNeedMore when the bytes it has cannot decide yet. Only those few bytes are
// held between chunks.

namespace kevo {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kNeedMore = std::numeric_limits<std::size_t>::max();

bool IsJisByte(std::uint8_t c) {
    return c >= 0x21 && c <= 0x7E;
}

std::uint8_t At(std::string_view b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]);
}

bool IsDesignation(std::uint8_t c1, std::uint8_t c2) {
    return c1 == '$' && (c2 == 'B' || c2 == '@');
}

bool IsAsciiReturn(std::uint8_t c1, std::uint8_t c2) {
    return c1 == '(' && (c2 == 'B' || c2 == 'J');
}

// Whether `b`, shorter than the sequence its first byte announces, is the start of a valid one.
bool IsUtf8Start(std::string_view b) {
    const auto lead = static_cast<std::uint8_t>(b[0]);
    for (std::size_t i = 1; i < b.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(b[i]);
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (i == 1) {
            lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            hi = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        }
        if (c < lo || c > hi)
            return false;
    }
    return true;
}

} // namespace

void LostEscJisDecoder::EndRun(bool closed) {
    if (closed)
        m_found.closedPairs += m_runPairs;
    else if (m_runLost)
        ++m_found.lostEscapes; // a run its real ESC started ends where its set has no character
    m_runPairs = 0;
    m_runLost = false;
    m_mode = Mode::Ascii;
}

std::size_t LostEscJisDecoder::Step(std::string_view b, bool atEnd, std::string& out) {
    const std::uint8_t c = At(b, 0);
    const std::size_t n = b.size();
    if (c == kEsc) {
        if (n < 3 && !atEnd)
            return kNeedMore;
        if (n >= 3) {
            const std::uint8_t c1 = At(b, 1), c2 = At(b, 2);
            if (IsDesignation(c1, c2)) {
                m_mode = Mode::Jis;
                m_runLost = false;
                return 3;
            }
            if (IsAsciiReturn(c1, c2)) {
                if (m_mode != Mode::Ascii)
                    EndRun(true);
                return 3;
            }
            if (c1 == '(' && c2 == 'I') {
                m_mode = Mode::Kana;
                return 3;
            }
        }
        if (m_mode != Mode::Ascii) {
            EndRun(false);
            return 0;
        }
        out += static_cast<char>(c);
        return 1;
    }

    switch (m_mode) {
    case Mode::Ascii:
        if (c == '$') {
            if (n < 4 && !atEnd)
                return kNeedMore;
            if (n >= 4 && IsDesignation(c, At(b, 1)) && JisPairChar(At(b, 2), At(b, 3)) != 0) {
                ++m_found.lostEscapes;
                m_mode = Mode::Jis;
                m_runLost = true;
                return 2;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            return 1;
        }
        {
            const std::size_t want = Utf8Length(c);
            // Wait for the rest only while what is here can still start a sequence.
            if (want != 0 && n < want && !atEnd && IsUtf8Start(b))
                return kNeedMore;
            char32_t u;
            std::size_t used = ReadUtf8(b, 0, u);
            if (used > 1) {
                out.append(b.substr(0, used));
                return used;
            }
            // One U+FFFD for the longest start of a sequence, as ICU and Python count them.
            while (used < want && used < n && IsUtf8Start(b.substr(0, used + 1)))
                ++used;
            AppendUtf8(out, kReplacementChar);
            ++m_stats.invalid;
            return used;
        }
    case Mode::Jis: {
        if (!IsJisByte(c)) {
            EndRun(false);
            return 0;
        }
        if (n < 2) {
            if (!atEnd)
                return kNeedMore;
            EndRun(false);
            return 0;
        }
        const std::uint8_t c2 = At(b, 1);
        if (IsAsciiReturn(c, c2)) {
            ++m_found.lostEscapes;
            EndRun(true);
            return 2;
        }
        if (c == '(' && c2 == 'I') {
            ++m_found.lostEscapes;
            m_mode = Mode::Kana;
            return 2;
        }
        const char32_t u = JisPairChar(c, c2);
        if (u == 0) {
            EndRun(false);
            return 0;
        }
        AppendUtf8(out, u);
        ++m_runPairs;
        ++m_found.pairs;
        if (c == 0x21 || c == 0x24 || c == 0x25)
            ++m_found.kanaPairs;
        return 2;
    }
    case Mode::Kana:
        if (c == '(' || c == '$') {
            const std::size_t need = c == '$' ? 4 : 2;
            if (n < need && !atEnd)
                return kNeedMore;
            if (n >= 2 && IsAsciiReturn(c, At(b, 1))) {
                ++m_found.lostEscapes;
                EndRun(true);
                return 2;
            }
            if (n >= 4 && IsDesignation(c, At(b, 1)) && JisPairChar(At(b, 2), At(b, 3)) != 0) {
                ++m_found.lostEscapes;
                m_mode = Mode::Jis;
                m_runLost = true;
                return 2;
            }
        }
        if (c >= 0x21 && c <= 0x5F) {
            AppendUtf8(out, 0xFF61 + (c - 0x21));
            return 1;
        }
        EndRun(false);
        return 0;
    }
    return 1;
}

std::size_t LostEscJisDecoder::Process(std::string_view b, bool atEnd, std::string& out) {
    std::size_t pos = 0;
    while (pos < b.size()) {
        if (m_mode == Mode::Ascii) {
            // Plain ASCII is copied as a run; only "$", ESC and 8-bit bytes need a decision.
            std::size_t end = pos;
            while (end < b.size() && At(b, end) < 0x80 && b[end] != '$' && At(b, end) != kEsc)
                ++end;
            out.append(b.substr(pos, end - pos));
            pos = end;
            if (pos == b.size())
                break;
        }
        if (m_mode == Mode::Jis) {
            // Pairs that are characters, until something that needs a decision.
            while (pos + 1 < b.size()) {
                const std::uint8_t c1 = At(b, pos), c2 = At(b, pos + 1);
                if (c1 == '(')
                    break;
                const char32_t u = JisPairChar(c1, c2);
                if (u == 0)
                    break;
                AppendUtf8(out, u);
                ++m_runPairs;
                ++m_found.pairs;
                if (c1 == 0x21 || c1 == 0x24 || c1 == 0x25)
                    ++m_found.kanaPairs;
                pos += 2;
            }
            if (pos == b.size())
                break;
        }
        const std::size_t used = Step(b.substr(pos), atEnd, out);
        if (used == kNeedMore)
            break;
        pos += used;
    }
    return pos;
}

void LostEscJisDecoder::Feed(std::string_view in, std::string& out) {
    if (m_held.empty()) {
        const std::size_t used = Process(in, false, out);
        m_held.assign(in.substr(used));
        return;
    }
    // Only the held bytes and the few after them need joining; then back to the chunk itself.
    const std::size_t heldSize = m_held.size();
    m_held.append(in.substr(0, std::min<std::size_t>(in.size(), 8)));
    const std::size_t used = Process(m_held, false, out);
    if (used < heldSize) {
        // Still undecided with eight more bytes: then the chunk was shorter than that and is all
        // in m_held already.
        m_held.erase(0, used);
        return;
    }
    const std::size_t skip = used - heldSize;
    m_held.clear();
    const std::size_t rest = Process(in.substr(skip), false, out);
    m_held.assign(in.substr(skip + rest));
}

void LostEscJisDecoder::Finish(std::string& out) {
    Process(m_held, true, out);
    m_held.clear();
    if (m_mode != Mode::Ascii)
        EndRun(false);
}

std::string DecodeLostEscJis(std::string_view text, DecodeStats* stats) {
    LostEscJisDecoder decoder;
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    decoder.Feed(text, out);
    decoder.Finish(out);
    if (stats != nullptr)
        *stats = decoder.Stats();
    return out;
}

bool LooksLikeLostEscJis(std::string_view text) {
    // ESC written as "=1B" is not lost: that is escaped JIS, which has a repair of its own.
    for (const std::string_view escaped : {"=1B$B", "=1B$@", "=1b$B", "=1b$@"})
        if (text.find(escaped) != std::string_view::npos)
            return false;
    LostEscJisDecoder decoder;
    std::string scratch;
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
        decoder.Feed(text.substr(at, kChunk), scratch);
        scratch.clear();
        // Settled once an escape was lost and closed runs held two characters.
        const auto& f = decoder.Found();
        if (f.lostEscapes != 0 && f.closedPairs >= 2)
            return true;
    }
    decoder.Finish(scratch);
    const auto& f = decoder.Found();
    if (f.lostEscapes == 0)
        return false;
    // A kana or sign between "$B" and "(B", or among a few pairs, is Japanese too: a subject line
    // may hold no more.
    return f.closedPairs >= 2 || (f.closedPairs >= 1 && f.kanaPairs >= 1) ||
           (f.pairs >= 2 && f.kanaPairs >= 1 && f.kanaPairs * 4 >= f.pairs);
}

} // namespace kevo
