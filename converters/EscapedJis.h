#pragma once
// Escaped-JIS mail text (ISO-2022-JP with every ESC written as "=1B") -> Shift-JIS text.
//
// Single-byte text is copied; "=1B$B" and "=1B$@" start double-byte mode, where every two bytes
// are one JIS X 0208 character written as its Shift-JIS code; "=1B(J" and "=1B(B" return to
// single-byte mode. CR LF, a lone CR and a lone LF are each one line break, written as CR LF;
// a line break between the two bytes of a pair is written where it stands. An escape is
// recognised only when complete: one that breaks off is ordinary text of the current mode, so
// nothing of the input is lost. Zero bytes are never written.

#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

// High byte: Shift-JIS lead byte; low byte: trail byte. Plain arithmetic for every byte value,
// so bytes outside 0x21..0x7E map somewhere too (the excess of the trail carries into the lead).
std::uint16_t JisPairToSjis(std::uint8_t first, std::uint8_t second);

// Incremental decoder. Feed() takes the input in chunks of any size and appends what is decided
// to `out`; Finish() is told the input has ended, writes a broken-off escape as text and drops a
// lone last byte of a pair. After Finish() the decoder is ready for a new input. `in` must not
// point into `out`, which Feed() resizes.
class EscapedJisDecoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

    enum class State : std::uint8_t {
        SingleByte, // plain text
        DoubleByte, // at a pair boundary
        PairHalf,   // first byte of a pair read (m_lead)
        Equals,     // "=" read, in either mode (m_escInDouble says which)
        Equals1,    // "=1", then any number of "="
        Esc,        // "=1B" (in double-byte mode then any number of "=")
        EscDollar,  // "=1B$"
        EscParen,   // "=1B(", then any number of "="
    };

private:
    void Byte(std::uint8_t c, std::uint8_t*& w);
    void Break(std::uint8_t*& w);
    void Hold(std::uint8_t c, State next);
    void Complete(State mode, std::uint8_t*& w);
    void Fail(int c, std::uint8_t*& w);
    void Drain(std::uint8_t*& w);
    void Grow(std::uint8_t*& w, std::size_t extra);

    State m_state = State::SingleByte;
    bool m_escInDouble = false; // the escape being read began in double-byte mode
    bool m_pendingCr = false;   // a CR ended the last chunk: whether LF follows is not known yet
    std::uint8_t m_lead = 0;
    // Bytes of the escape being read, "\n" standing for one line break.
    std::string m_pending;
    // Bytes to read again before the next input byte, last one first ("\n" a line break).
    std::string m_replay;
    // The output of the running Feed() or Finish(), and the room kept free in it for the rest of
    // that call's input.
    std::string* m_out = nullptr;
    std::size_t m_reserve = 0;
};

std::string DecodeEscapedJis(std::string_view text);

} // namespace kevo
