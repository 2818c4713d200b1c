#pragma once
// UTF-8, the program's internal form of text: writing and reading one code point, and checking a
// whole string.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Appends `c` as UTF-8. A surrogate or a value above U+10FFFF is written as U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

// Reads one code point at s[pos] (pos < s.size()); returns the bytes consumed (>= 1). An invalid
// byte (a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a
// sequence cut short) gives c = U+FFFD and consumes that 1 byte, so a caller walking the string
// sees each byte of a broken sequence once.
std::size_t ReadUtf8(std::string_view s, std::size_t pos, char32_t& c);

bool IsValidUtf8(std::string_view s);

// The bytes of s over 0x7F; a mail writer picks its transfer encoding by their share.
std::size_t CountHighBytes(std::string_view s);

// Bytes of the UTF-8 sequence its first byte announces; 0 for a byte that starts none.
inline constexpr std::size_t Utf8Length(std::uint8_t lead) {
    return lead >= 0xC2 && lead <= 0xDF   ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
}

// ReadUtf8 for loops over raw bytes: the code point at p (p < end), p moved past it.
[[gnu::always_inline]] inline char32_t NextUtf8(const std::uint8_t*& p, const std::uint8_t* end) {
    const std::uint8_t b = *p++;
    if (b < 0x80)
        return b;
    // Three bytes whole, most of Japanese text, read at once; anything else below.
    if (b >= 0xE0 && b <= 0xEF && end - p >= 2 && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80) {
        const char32_t c =
            static_cast<char32_t>((b & 0x0F) << 12 | (p[0] & 0x3F) << 6 | (p[1] & 0x3F));
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            return kReplacementChar;
        p += 2;
        return c;
    }
    const int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
    if (n < 0 || b > 0xF4 || end - p < n)
        return kReplacementChar;
    char32_t c = b & (0x3F >> n);
    for (int i = 0; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return kReplacementChar;
        c = c << 6 | (p[i] & 0x3F);
    }
    if ((n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return kReplacementChar;
    p += n;
    return c;
}

// AppendUtf8 into a buffer with room for four bytes; returns the new end.
inline char* WriteUtf8(char* w, char32_t c) {
    if (c < 0x80) {
        *w++ = static_cast<char>(c);
        return w;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = kReplacementChar;
    if (c < 0x800) {
        *w++ = static_cast<char>(0xC0 | c >> 6);
    } else if (c < 0x10000) {
        *w++ = static_cast<char>(0xE0 | c >> 12);
        *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | c >> 18);
        *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
    return w;
}

} // namespace kevo
