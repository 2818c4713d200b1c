#pragma once
// Base64 reading shared by the three base64 repairs: the value of one character, one group of
// four characters, and the group scan that cuts a text into groups and line breaks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

// Value of a character outside the base64 alphabet ("=" included).
inline constexpr int kBase64Foreign = 100;

int Base64Value(std::uint8_t c);

// Always writes all three bytes; a character outside the alphabet counts as 0.
void DecodeBase64Quartet(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3,
                         std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2);

// Incremental decoders. Feed() takes the input in chunks of any size and appends what is complete
// to `out`; Finish() is told the input has ended and flushes what is left. After Finish() the
// decoder is ready for a new input.

// Base64 that hides JIS mail text -> escaped-JIS text (ESC written as "=1B", base64 line breaks
// copied, zero bytes dropped).
class Base64ToEscapedJisDecoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

private:
    std::uint8_t m_group[4]{};
    int m_count = 0;
};

// Base64 that hides Shift-JIS text -> the decoded bytes, line breaks of the base64 dropped, zero
// bytes dropped.
class Base64ToTextDecoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

private:
    std::uint8_t m_group[4]{};
    int m_count = 0;
};

// Base64 -> raw bytes, every byte kept (the binary export). `out` receives bytes.
class Base64ToBytesDecoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

private:
    std::uint8_t m_group[4]{};
    int m_count = 0;
};

// Whole-text forms.
std::string DecodeBase64ToEscapedJis(std::string_view text);
std::string DecodeBase64ToText(std::string_view text);
void DecodeBase64ToBytes(std::string_view text, std::vector<std::uint8_t>& bytes);

} // namespace kevo
