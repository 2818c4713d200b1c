#pragma once
// Escaped-JIS mail text (ISO-2022-JP with every ESC written as "=1B") -> Shift-JIS text.
//
// Single-byte text is copied; "=1B$B" and "=1B$@" start double-byte mode, where every two bytes
// are one JIS X 0208 character written as its Shift-JIS code; "=1B(J" and "=1B(B" return to
// single-byte mode; "=1B(I" selects half-width katakana (JIS X 0201), where bytes 0x21 to 0x5F
// are written as 0xA1 to 0xDF and other bytes as they are. CR LF, a lone CR and a lone LF are each
// one line break, written as CR LF; a line break between the two bytes of a pair is written where
// it stands. An escape is recognised only when complete: one that breaks off is ordinary text of
// the current mode, so nothing of the input is lost. Zero bytes are never written.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

// High byte: Shift-JIS lead byte; low byte: trail byte. Plain arithmetic for every byte value,
// so bytes outside 0x21..0x7E map somewhere too (the excess of the trail carries into the lead).
std::uint16_t JisPairToSjis(std::uint8_t first, std::uint8_t second);

// The characters of the JIS X 0208 pairs as code page 932 has them, by row and cell (each byte
// less 0x21), 0 for none; made once, since every pair of a JIS or EUC-JP text is looked up.
using JisPairTable = std::array<std::array<char16_t, 94>, 94>;
const JisPairTable& JisPairs();
// One pair's character from that table; 0 for none, or for a byte outside 0x21..0x7E.
char32_t JisPairChar(std::uint8_t first, std::uint8_t second);
// The same characters as UTF-8 for the decoders' runs of pairs: the bytes, then in the last of the
// four their count (0 for none), so that a writer copies four and moves on by the count.
using JisPairUtf8Table = std::array<std::array<std::array<char, 4>, 94>, 94>;
const JisPairUtf8Table& JisPairsUtf8();

// Incremental decoder. Feed() takes the input in chunks of any size and appends what is decided
// to `out`; Finish() is told the input has ended, writes a broken-off escape as text and drops a
// lone last byte of a pair. After Finish() the decoder is ready for a new input. `in` must not
// point into `out`, which Feed() resizes.
//
// What an undecided escape holds is kept as counts of its runs, so a long run of "=" or of line
// breaks inside an escape takes no memory. Resolving such an escape can write as much text as it
// held; a streaming caller that must bound its memory sets an output limit, and then calls
// Continue() while HasMore() says part of the result is still to come (Feed() and Finish() stop
// early instead of writing it). Without a limit every call writes all it can.
class EscapedJisDecoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

    // Whether a real ESC byte counts as "=1B" (default: it is a byte of text like any other).
    void SetRawEscapes(bool on) { m_rawEscapes = on; }

    // Roughly how many bytes one call writes, at most, of a resolved escape; 0: no limit.
    void SetOutputLimit(std::size_t bytes) { m_limit = bytes; }
    bool HasMore() const { return !m_replay.Empty() || !m_queued.empty() || m_finishing; }
    void Continue(std::string& out);

    enum class State : std::uint8_t {
        SingleByte, // plain text
        Kana,       // half-width katakana
        DoubleByte, // at a pair boundary
        PairHalf,   // first byte of a pair read (m_lead)
        Equals,     // "=" read, in any mode (m_escMode says which)
        Equals1,    // "=1", then any number of "="
        Esc,        // "=1B" (in double-byte mode then any number of "=")
        EscDollar,  // "=1B$"
        EscParen,   // "=1B(", then any number of "="
    };

    // A stack of bytes whose runs of one byte are stored as counts.
    class Held {
    public:
        bool Empty() const { return m_buf.empty(); }
        std::uint8_t Top() const;
        std::uint64_t TopCount() const;
        void Push(std::uint8_t c, std::uint64_t n = 1);
        void Pop(std::uint64_t n = 1); // n at most TopCount()
        void Clear() { m_buf.clear(); }

    private:
        std::string m_buf;
    };

private:
    void FeedBlock(std::string_view in, std::string& out);
    void Scan(std::string_view in, std::uint8_t*& w);
    void Work(std::string& out);
    void Byte(std::uint8_t c, std::uint8_t*& w);
    void Break(std::uint8_t*& w);
    void Hold(std::uint8_t c, State next, std::uint64_t n = 1);
    void Complete(State mode);
    void Fail(int c, std::uint8_t*& w);
    void Drain(std::uint8_t*& w);
    bool DrainRun(std::uint8_t c, std::uint64_t n, std::uint8_t*& w);
    void Grow(std::uint8_t*& w, std::size_t extra);
    std::size_t Room(const std::uint8_t* w) const;
    bool InEscape() const;
    bool PassesEquals() const;
    void Reset();

    State m_state = State::SingleByte;
    State m_escMode = State::SingleByte; // the mode the escape being read began in
    bool m_pendingCr = false; // a CR ended the last chunk: whether LF follows is not known yet
    bool m_finishing = false; // Finish() was called and is not done
    bool m_rawEscapes = false;
    std::uint8_t m_lead = 0;
    // Bytes of the escape being read, "\n" standing for one line break; the first at the bottom.
    Held m_pending;
    std::uint64_t m_pendingSize = 0;
    std::uint64_t m_pendingBreaks = 0;
    // Bytes to read again before the next input byte, the next one on top ("\n" a line break).
    Held m_replay;
    // Input not yet read because the output limit was reached.
    std::string m_queued;
    std::size_t m_limit = 0;
    // The output of the running call, where this call's output began in it, and the room kept
    // free in it for the rest of that call's input.
    std::string* m_out = nullptr;
    std::size_t m_callBase = 0;
    std::size_t m_reserve = 0;
};

std::string DecodeEscapedJis(std::string_view text);

// JIS mail text with its real ESC bytes (as base64 of JIS decodes to), read by the same rules with
// every ESC counting as "=1B": the result is that of writing each ESC as "=1B" first, without
// writing it and reading it again.
class JisBytesDecoder : public EscapedJisDecoder {
public:
    JisBytesDecoder() { SetRawEscapes(true); }
};

} // namespace kevo
