#include "Unicode.h"

#include <cstdint>
#include <cstring>

namespace kevo {

void AppendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(WriteUtf8(bytes, c) - bytes));
}

std::size_t ReadUtf8(std::string_view s, std::size_t pos, char32_t& c) {
    const auto* const start = reinterpret_cast<const std::uint8_t*>(s.data()) + pos;
    const auto* p = start;
    c = NextUtf8(p, reinterpret_cast<const std::uint8_t*>(s.data()) + s.size());
    return static_cast<std::size_t>(p - start);
}

std::size_t CountHighBytes(std::string_view s) {
    // Eight bytes at a time: each high bit moved to the bottom of its byte, the eight summed by
    // one multiplication into the top byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    std::size_t count = 0, pos = 0;
    for (; pos + 8 <= s.size(); pos += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + pos, 8);
        count += static_cast<std::size_t>((((word >> 7) & kOnes) * kOnes) >> 56);
    }
    for (; pos < s.size(); ++pos)
        count += static_cast<std::uint8_t>(s[pos]) >> 7;
    return count;
}

bool IsValidUtf8(std::string_view s) {
    std::size_t pos = 0;
    const std::size_t n = s.size();
    while (pos < n) {
        // ASCII, most of most text, eight bytes at a time.
        while (pos + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + pos, 8); // one load, in whatever byte order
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
