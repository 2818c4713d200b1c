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

} // namespace kevo
