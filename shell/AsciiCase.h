#pragma once
// Names the profile file and the command line compare as the old system did: ASCII letters
// without regard to case, every other byte exactly.

#include <cstddef>
#include <string_view>

namespace kevo {

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace kevo
