#include "Unicode.h"

#include <cstdint>

namespace kevo {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = kReplacementChar;
    char bytes[4];
    std::size_t n;
    if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | c >> 6);
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | c >> 12);
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | c >> 18);
        bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    out.append(bytes, n);
}

std::size_t ReadUtf8(std::string_view s, std::size_t pos, char32_t& c) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data()) + pos;
    const std::size_t left = s.size() - pos;
    const std::uint8_t b = p[0];
    c = kReplacementChar;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    std::size_t need;
    char32_t value;
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        value = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        value = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 1;
    }
    if (left <= need)
        return 1;
    for (std::size_t i = 1; i <= need; ++i) {
        const std::uint8_t t = p[i];
        if (t < lo || t > hi)
            return 1;
        lo = 0x80;
        hi = 0xBF;
        value = value << 6 | (t & 0x3F);
    }
    c = value;
    return need + 1;
}

bool IsValidUtf8(std::string_view s) {
    std::size_t pos = 0;
    const std::size_t n = s.size();
    while (pos < n) {
        // ASCII, most of most text, eight bytes at a time.
        while (pos + 8 <= n) {
            std::uint64_t word = 0;
            for (int i = 0; i < 8; ++i)
                word |= std::uint64_t{static_cast<std::uint8_t>(s[pos + i])} << (8 * i);
            if (word & 0x8080808080808080ull)
                break;
            pos += 8;
        }
        if (pos >= n)
            break;
        if (static_cast<std::uint8_t>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t c;
        const std::size_t len = ReadUtf8(s, pos, c);
        if (c == kReplacementChar && len == 1)
            return false;
        pos += len;
    }
    return true;
}

} // namespace kevo
