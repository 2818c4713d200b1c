#pragma once
// Base64 both ways. Reading comes in two forms: the group scan the three base64 repairs share
// (below), and the reading of MIME bodies (MimeBase64Decoder, further down).
//
// The scan: every CR and every LF is a line break of its own and restarts the grouping; the
// characters of a line are taken four at a time, a character outside the alphabet counting as 0;
// a group ending in "==" gives one byte, one ending in "=" two, every other group three. An
// incomplete group before a line break or at the end is an unpadded last group: two or three
// alphabet characters give one or two bytes, anything else nothing. Line breaks are no part of the
// data: no decoder writes them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a character outside the base64 alphabet ("=" included).
inline constexpr int kBase64Foreign = 100;
// Set in kBase64Foreign and in no value of the alphabet: one test for four characters.
inline constexpr std::uint32_t kBase64ForeignBit = 64;
static_assert((kBase64Foreign & kBase64ForeignBit) != 0);

// Each character's value, kBase64Foreign for those outside the alphabet.
inline constexpr std::array<std::int8_t, 256> kBase64Values = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(static_cast<std::int8_t>(kBase64Foreign));
    for (int i = 0; i < 64; ++i)
        t[static_cast<std::uint8_t>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}();

int Base64Value(std::uint8_t c);

// Always writes all three bytes; a character outside the alphabet counts as 0.
void DecodeBase64Quartet(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3,
                         std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2);

// What a decoder does with the line breaks and bytes it reads.
enum class Base64Output : std::uint8_t {
    EscapedJis, // line breaks dropped; ESC written as "=1B"; zero bytes dropped
    Text,       // line breaks dropped; zero bytes dropped
    Bytes,      // line breaks dropped; every byte kept
};

// Incremental decoder. Feed() takes the input in chunks of any size and appends what is complete
// to `out`; Finish() is told the input has ended and writes what an unpadded last group holds.
// After Finish() the decoder is ready for a new input. `in` must not point into `out`, which Feed()
// resizes.
class Base64Decoder {
public:
    explicit Base64Decoder(Base64Output output) : m_output(output) {}
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

    // Largest number of bytes Feed() can append for `inSize` input bytes.
    static std::size_t MaxOutput(Base64Output output, std::size_t inSize);
    // Raw form of Feed(): writes at `w`, which has room for MaxOutput(), returns the new end.
    std::uint8_t* FeedRaw(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* w);
    // Raw form of Finish(): writes at most kMaxFinishOutput bytes at `w`, returns the new end.
    std::uint8_t* FinishRaw(std::uint8_t* w);
    static constexpr std::size_t kMaxFinishOutput = 6;

private:
    // `grow`, when given, is the string that `w` points into, resized when a group needs room.
    std::uint8_t* Run(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* w,
                      std::string* grow);

    Base64Output m_output;
    std::uint8_t m_group[4]{};
    int m_count = 0;
};

// Base64 that hides JIS mail text -> escaped-JIS text (ESC written as "=1B", base64 line breaks
// dropped, zero bytes dropped).
class Base64ToEscapedJisDecoder : public Base64Decoder {
public:
    Base64ToEscapedJisDecoder() : Base64Decoder(Base64Output::EscapedJis) {}
};

// Base64 that hides Shift-JIS text -> the decoded bytes, line breaks of the base64 dropped, zero
// bytes dropped.
class Base64ToTextDecoder : public Base64Decoder {
public:
    Base64ToTextDecoder() : Base64Decoder(Base64Output::Text) {}
};

// Base64 -> raw bytes, every byte kept (the binary export). `out` receives bytes.
class Base64ToBytesDecoder : public Base64Decoder {
public:
    Base64ToBytesDecoder() : Base64Decoder(Base64Output::Bytes) {}
};

// Base64 as mail readers take it (RFC 2045): characters outside the alphabet are skipped, "="
// ends the data, and an unpadded last group gives what it holds. The decoders above read every
// character into a group, as the repair commands always have.
std::string DecodeMimeBase64(std::string_view body);
// DecodeMimeBase64(body).size(), without decoding.
std::size_t MimeBase64Size(std::string_view body);

// DecodeMimeBase64 a piece at a time: the pieces of a body, however cut, give what the whole
// body gives.
class MimeBase64Decoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

private:
    std::uint32_t m_bits = 0;
    int m_count = 0;      // characters in m_bits
    bool m_ended = false; // "=" read: the rest is not data
};

// Lines of 76 characters, each ended by `lineEnd` (none at all when it is empty: encoded words).
std::string EncodeBase64Lines(std::string_view bytes, std::string_view lineEnd);
void AppendBase64Lines(std::string& out, std::string_view bytes, std::string_view lineEnd);

// Whole-text forms.
std::string DecodeBase64ToEscapedJis(std::string_view text);
std::string DecodeBase64ToText(std::string_view text);
void DecodeBase64ToBytes(std::string_view text, std::vector<std::uint8_t>& bytes);

} // namespace kevo
