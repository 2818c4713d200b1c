#pragma once
// Quoted-printable -> bytes, leniently, as mail arrives in practice.
//
// "=" and two hex digits (either case) is the byte they spell; "=" at the end of a line is a soft
// break and joins the lines, also with blanks (space, tab) between it and the line break, which
// transport may have added; a line break is CR LF or LF; "=" at the very end of the input (blanks
// after it allowed) is a soft break too. Any other "=" starts no escape and is kept as it stands,
// with what follows it read afresh. Everything else, hard line breaks included, is copied.
//
// More than kMaxSoftBreakBlanks blanks after "=" cannot be padding of a mail line (RFC 5322 caps a
// line at 998 characters), so such an "=" is kept with its blanks; this also bounds what the
// decoder holds while it waits for the line's end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

inline constexpr std::size_t kMaxSoftBreakBlanks = 998;

// What the decoder writes for the bytes it decodes.
enum class QuotedPrintableOutput : std::uint8_t {
    Bytes,      // every byte as it is
    EscapedJis, // every ESC, decoded or standing in the text, written as "=1B", so that the
                // escaped-JIS rules read it
};

// Incremental decoder. Feed() takes the input in chunks of any size and appends what is decided
// to `out`; Finish() is told the input has ended. After Finish() the decoder is ready for a new
// input. `in` must not point into `out`, which Feed() resizes.
class QuotedPrintableDecoder {
public:
    QuotedPrintableDecoder() = default;
    explicit QuotedPrintableDecoder(QuotedPrintableOutput output) : m_output(output) {}
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

    enum class State : std::uint8_t {
        Text,     // outside any escape
        Equals,   // "=" read
        Hex,      // "=" and one hex digit (m_digit) read
        Blanks,   // "=" and blanks (m_blanks) read: a soft break if the line ends here
        BlanksCr, // "=", blanks and CR read: a soft break if LF follows
    };

private:
    // Writes the held "=" and what followed it as text; the byte that showed it to be no escape
    // is then read again in the Text state.
    void Release(char*& w);

    QuotedPrintableOutput m_output = QuotedPrintableOutput::Bytes;
    State m_state = State::Text;
    char m_digit = 0;
    std::string m_blanks;
};

std::string DecodeQuotedPrintable(std::string_view text);

// Whether b is a hex digit of an escape ("0"-"9", "A"-"F", "a"-"f"), and its value.
bool IsQuotedPrintableHex(std::uint8_t b);
int QuotedPrintableHexValue(std::uint8_t b);

} // namespace kevo
