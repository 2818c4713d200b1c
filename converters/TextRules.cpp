#include "TextRules.h"
#include "WholeText.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kevo {
namespace {

// Bytes that end a plain run while reading a file: CR, LF, 0x1A and NUL.
constexpr std::array<bool, 256> kReadStops = [] {
    std::array<bool, 256> t{};
    t['\r'] = t['\n'] = t[0x1A] = t[0] = true;
    return t;
}();

// Whether one of the eight bytes at p is a stop. Only "whether": the byte loop finds which.
inline bool HasReadStop(const std::uint8_t* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    auto zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    return (zero(v) | zero(v ^ kOnes * '\r') | zero(v ^ kOnes * '\n') | zero(v ^ kOnes * 0x1A)) !=
           0;
}

} // namespace

void TextFileReader::Feed(std::string_view in, std::string& out) {
    if (m_stopped || in.empty())
        return;
    // Every input byte becomes at most two output bytes (LF -> CR LF), plus a CR held over.
    const std::size_t base = out.size();
    out.resize(base + 2 * in.size() + 2);
    char* w = out.data() + base;
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* const end = p + in.size();

    while (p < end) {
        if (m_pendingCr) {
            if (*p == 0) { // a zero byte is not there at all, also between CR and LF
                ++p;
                continue;
            }
            m_pendingCr = false;
            if (*p == '\n') {
                *w++ = '\r';
                *w++ = '\n';
                m_lineOpen = false;
                ++p;
                continue;
            }
            *w++ = '\r'; // a CR not followed by LF is a byte of its line
            m_lineOpen = true;
        }
        const auto* run = p;
        while (end - p >= 8 && !HasReadStop(p))
            p += 8;
        while (p < end && !kReadStops[*p])
            ++p;
        if (p != run) {
            std::memcpy(w, run, static_cast<std::size_t>(p - run));
            w += p - run;
            m_lineOpen = true;
        }
        if (p == end)
            break;
        const std::uint8_t c = *p++;
        if (c == '\r') {
            if (p < end && *p == '\n') { // the usual CR LF, without a round through the loop
                *w++ = '\r';
                *w++ = '\n';
                m_lineOpen = false;
                ++p;
                continue;
            }
            m_pendingCr = true;
        } else if (c == '\n') {
            *w++ = '\r';
            *w++ = '\n';
            m_lineOpen = false;
        } else if (c == 0x1A) {
            m_stopped = true;
            break;
        }
        // NUL: dropped.
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

void TextFileReader::Finish(std::string& out) {
    if (m_pendingCr) {
        out.push_back('\r');
        m_lineOpen = true;
    }
    if (m_lineOpen)
        out.append("\r\n");
    *this = TextFileReader{};
}

void TextFileWriter::Feed(std::string_view in, std::string& out) {
    if (in.empty())
        return;
    const std::size_t base = out.size();
    out.resize(base + 2 * in.size());
    char* w = out.data() + base;
    const char* p = in.data();
    const char* const end = p + in.size();
    bool lastWasCr = m_lastWasCr;
    while (p < end) {
        const char* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf : end;
        if (stop != p) {
            std::memcpy(w, p, static_cast<std::size_t>(stop - p));
            w += stop - p;
            lastWasCr = stop[-1] == '\r';
        }
        if (!lf)
            break;
        if (!lastWasCr)
            *w++ = '\r';
        *w++ = '\n';
        lastWasCr = false;
        p = lf + 1;
    }
    m_lastWasCr = lastWasCr;
    out.resize(static_cast<std::size_t>(w - out.data()));
}

void TextFileWriter::Finish(std::string& /*out*/) {
    m_lastWasCr = false;
}

// No byte of a multi-byte code is CR or LF, in code page 932 or in UTF-8, so line breaks can be
// joined in decoded text.
void CrLfToLfConverter::Convert(std::string& text, std::size_t from) {
    if (m_pendingCr && text.size() > from) {
        m_pendingCr = false;
        if (text[from] != '\n')
            text.insert(from, 1, '\r');
    }
    char* const base = text.data();
    char* r = base + from;
    char* const end = base + text.size();
    char* w = r;
    while (r < end) {
        const auto* cr =
            static_cast<char*>(std::memchr(r, '\r', static_cast<std::size_t>(end - r)));
        const std::size_t run = static_cast<std::size_t>((cr ? cr : end) - r);
        if (w != r)
            std::memmove(w, r, run);
        w += run;
        r += run;
        if (!cr)
            break;
        if (cr + 1 == end) {
            m_pendingCr = true; // whether LF follows is not known yet
            ++r;
            break;
        }
        if (cr[1] != '\n')
            *w++ = '\r';
        ++r;
    }
    text.resize(static_cast<std::size_t>(w - base));
}

void CrLfToLfConverter::Finish(std::string& out) {
    if (m_pendingCr)
        out.push_back('\r');
    m_pendingCr = false;
}

std::string CrLfToLf(std::string_view text) {
    std::string out(text);
    CrLfToLfConverter converter;
    converter.Convert(out, 0);
    converter.Finish(out);
    return out;
}

std::size_t CountLineFeeds(std::string_view bytes) {
    // Eight bytes a step: lines are short, so a memchr per line (or a byte loop) was most of
    // what Shift-JIS output of a long input spent.
    constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t kLf = 0x0A0A0A0A0A0A0A0Au;
    std::size_t n = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        const std::uint64_t x = v ^ kLf;
        // 0x80 exactly where a byte of x is zero (no borrow between bytes).
        const std::uint64_t zero = ~(((x & kLows) + kLows) | x | kLows);
        n += static_cast<std::size_t>(((zero >> 7) * 0x0101010101010101u) >> 56);
    }
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

std::string ReadTextFile(std::string_view raw) {
    return ConvertWhole<TextFileReader>(raw);
}

std::string WriteTextFile(std::string_view text) {
    return ConvertWhole<TextFileWriter>(text);
}

} // namespace kevo
