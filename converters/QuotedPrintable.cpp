#include "QuotedPrintable.h"
#include "Hex.h"
#include "WholeText.h"

#include <array>
#include <cstring>

namespace kevo {
namespace {

inline bool IsBlank(std::uint8_t c) {
    return c == ' ' || c == '\t';
}

} // namespace

bool IsQuotedPrintableHex(std::uint8_t b) {
    return kHexValues[b] >= 0;
}

int QuotedPrintableHexValue(std::uint8_t b) {
    return kHexValues[b];
}

void QuotedPrintableDecoder::Release(char*& w) {
    *w++ = '=';
    if (m_state == State::Hex)
        *w++ = m_digit;
    if (m_state == State::Blanks || m_state == State::BlanksCr) {
        std::memcpy(w, m_blanks.data(), m_blanks.size());
        w += m_blanks.size();
        m_blanks.clear();
    }
    if (m_state == State::BlanksCr)
        *w++ = '\r';
    m_state = State::Text;
}

void QuotedPrintableDecoder::Feed(std::string_view in, std::string& out) {
    if (in.empty())
        return;
    // An escape of three characters gives at most three ("=1B"), a raw ESC three for JIS; what is
    // held from earlier chunks ("=", a digit or blanks, a CR) may come out in this one.
    const bool jis = m_output == QuotedPrintableOutput::EscapedJis;
    const std::size_t base = out.size();
    out.resize(base + (jis ? 3 : 1) * in.size() + m_blanks.size() + 4);
    char* w = out.data() + base;
    const char* p = in.data();
    const char* const end = p + in.size();

    while (p < end) {
        if (m_state == State::Text) {
            const char* stop = end;
            if (jis) {
                stop = p;
                while (stop < end && *stop != '=' && *stop != '\x1B')
                    ++stop;
            } else if (*p == '=') {
                stop = p;
            } else if (const void* eq = std::memchr(p, '=', static_cast<std::size_t>(end - p))) {
                stop = static_cast<const char*>(eq);
            }
            std::memcpy(w, p, static_cast<std::size_t>(stop - p));
            w += stop - p;
            p = stop;
            if (p == end)
                break;
            if (*p++ == '\x1B') { // the JIS text's own ESC, as a decoded one is written
                std::memcpy(w, "=1B", 3);
                w += 3;
                continue;
            }
            // "=XX" whole in this chunk, most of a quoted-printable Japanese text: read at once,
            // as the states below would read it.
            if (end - p >= 2 && IsQuotedPrintableHex(static_cast<std::uint8_t>(p[0])) &&
                IsQuotedPrintableHex(static_cast<std::uint8_t>(p[1]))) {
                // ...and the escapes that follow it, as they mostly do ("=E3=81=82"); a text that
                // is not JIS has no ESC to spell out, and its loop looks at nothing else.
                if (!jis) {
                    for (;;) {
                        const int hi = kHexValues[static_cast<std::uint8_t>(p[0])];
                        const int lo = kHexValues[static_cast<std::uint8_t>(p[1])];
                        *w++ = static_cast<char>(hi << 4 | lo);
                        p += 2;
                        if (end - p < 3 || p[0] != '=' ||
                            (kHexValues[static_cast<std::uint8_t>(p[1])] |
                             kHexValues[static_cast<std::uint8_t>(p[2])]) < 0)
                            break;
                        ++p;
                    }
                    continue;
                }
                for (;;) {
                    const auto b =
                        static_cast<char>(kHexValues[static_cast<std::uint8_t>(p[0])] * 16 +
                                          kHexValues[static_cast<std::uint8_t>(p[1])]);
                    if (b == '\x1B' && jis) {
                        std::memcpy(w, "=1B", 3);
                        w += 3;
                    } else {
                        *w++ = b;
                    }
                    p += 2;
                    if (end - p < 3 || p[0] != '=' ||
                        !IsQuotedPrintableHex(static_cast<std::uint8_t>(p[1])) ||
                        !IsQuotedPrintableHex(static_cast<std::uint8_t>(p[2])))
                        break;
                    ++p;
                }
                continue;
            }
            m_state = State::Equals;
            continue;
        }
        const auto c = static_cast<std::uint8_t>(*p);
        switch (m_state) {
        case State::Text:
            break;
        case State::Equals:
            if (IsQuotedPrintableHex(c)) {
                m_digit = static_cast<char>(c);
                m_state = State::Hex;
                ++p;
                continue;
            }
            if (c == '\n') { // soft break
                m_state = State::Text;
                ++p;
                continue;
            }
            if (c == '\r' || IsBlank(c)) {
                m_state = State::Blanks;
                continue; // read again in the Blanks state
            }
            break;
        case State::Hex:
            if (IsQuotedPrintableHex(c)) {
                const auto b = static_cast<char>(
                    kHexValues[static_cast<std::uint8_t>(m_digit)] * 16 + kHexValues[c]);
                if (b == '\x1B' && m_output == QuotedPrintableOutput::EscapedJis) {
                    std::memcpy(w, "=1B", 3);
                    w += 3;
                } else {
                    *w++ = b;
                }
                m_state = State::Text;
                ++p;
                continue;
            }
            break;
        case State::Blanks:
            if (IsBlank(c) && m_blanks.size() < kMaxSoftBreakBlanks) {
                m_blanks.push_back(static_cast<char>(c));
                ++p;
                continue;
            }
            if (c == '\n' || c == '\r') {
                if (c == '\n') { // soft break
                    m_blanks.clear();
                    m_state = State::Text;
                } else {
                    m_state = State::BlanksCr;
                }
                ++p;
                continue;
            }
            break;
        case State::BlanksCr:
            if (c == '\n') { // soft break
                m_blanks.clear();
                m_state = State::Text;
                ++p;
                continue;
            }
            break;
        }
        Release(w); // no escape: the byte at p is read again as text
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

void QuotedPrintableDecoder::Finish(std::string& out) {
    // "=" with nothing but blanks after it ends the last line: a soft break, written as nothing.
    if (m_state == State::Hex || m_state == State::BlanksCr) {
        const std::size_t base = out.size();
        out.resize(base + m_blanks.size() + 4);
        char* w = out.data() + base;
        Release(w);
        out.resize(static_cast<std::size_t>(w - out.data()));
    }
    m_state = State::Text;
    m_blanks.clear();
}

std::string DecodeQuotedPrintable(std::string_view text) {
    return ConvertWhole<QuotedPrintableDecoder>(text);
}

} // namespace kevo
