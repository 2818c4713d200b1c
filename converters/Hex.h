#pragma once
// Hexadecimal digits, for every escape the program reads or writes ("=XX", "%XX").

#include <array>
#include <cstdint>

namespace kevo {

// Digits as escapes are written: upper case.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of a digit of either case, -1 for any other byte.
inline constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        t[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = static_cast<std::int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] = static_cast<std::int8_t>(c - 'a' + 10);
    return t;
}();

inline int HexValue(char c) {
    return kHexValues[static_cast<std::uint8_t>(c)];
}

} // namespace kevo
