#pragma once
// Escaped-JIS mail text (ISO-2022-JP with every ESC written as "=1B") -> Shift-JIS text.

#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

// High byte: Shift-JIS lead byte; low byte: trail byte.
std::uint16_t JisPairToSjis(std::uint8_t first, std::uint8_t second);

class EscapedJisDecoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    // Implementation state is private and chosen by the implementation.
private:
    struct State;
    // (the implementer replaces this with the real members)
};

std::string DecodeEscapedJis(std::string_view text);

} // namespace kevo
