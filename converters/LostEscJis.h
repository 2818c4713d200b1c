#pragma once
// ISO-2022-JP whose ESC bytes were lost on the way (a terminal or a converter dropped them) ->
// UTF-8.
//
// What is left reads "$B" (or "$@") where a JIS X 0208 run began, pairs of bytes for the
// characters, and "(B" (or "(J") where it ended; a terminal that swallowed the whole "ESC ( B"
// leaves no end mark at all. So:
//   - outside a run, "$B" or "$@" starts one when the two bytes after it are a JIS X 0208
//     character (NEC and IBM rows as code page 932 has them); otherwise "$" is text;
//   - inside a run, "(B" or "(J" at a pair boundary ends it ("(I" switches to half-width
//     katakana, 0x21-0x5F), and so does the point where the text stops reading as pairs: a byte
//     outside 0x21-0x7E (a blank, a line break, a control or 8-bit byte) or a pair that is no
//     JIS X 0208 character. From there on the text is read as ASCII again.
// Escapes that survived with their ESC are honoured the same way. Outside runs, valid UTF-8 is
// copied and every other byte 0x80-0xFF is one U+FFFD, counted as invalid; line breaks are
// copied as they are.

#include "Charsets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

// Incremental decoder. Feed() takes the input in chunks of any size and appends what is decided
// to `out`; Finish() is told the input has ended. After Finish() the decoder is ready for a new
// input; Stats() and Found() keep adding up. `in` must not point into `out`. Never writes more
// than three bytes per input byte.
class LostEscJisDecoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    const DecodeStats& Stats() const { return m_stats; }

    // What the text held, for telling lost-ESC JIS from text that merely holds "$B".
    struct Findings {
        std::size_t lostEscapes = 0; // a run started by a bare "$B", ended by a bare "(B",
                                     // or started so and ended by nothing at all
        std::size_t pairs = 0;       // JIS X 0208 characters read
        std::size_t kanaPairs = 0;   // of those, punctuation and kana (rows 1, 4 and 5)
        std::size_t closedPairs = 0; // of those, in runs that an end mark closed
    };
    const Findings& Found() const { return m_found; }

    enum class Mode : std::uint8_t {
        Ascii, // outside runs
        Jis,   // in a run, at a pair boundary
        Kana,  // in a run of half-width katakana
    };

private:
    std::size_t Step(std::string_view b, bool atEnd, std::string& out);
    std::size_t Process(std::string_view b, bool atEnd, std::string& out);
    void EndRun(bool closed);

    Mode m_mode = Mode::Ascii;
    std::size_t m_runPairs = 0;
    bool m_runLost = false; // the run began with a bare "$B"
    std::string m_held;     // input that needs more after it to be decided (a few bytes)
    DecodeStats m_stats;
    Findings m_found;
};

std::string DecodeLostEscJis(std::string_view text, DecodeStats* stats = nullptr);

// Whether `text` reads as ISO-2022-JP with escapes lost: at least one escape without its ESC
// (a run that ends where its pairs stop counts only when a bare "$B" began it: after a real ESC
// that is a character the set lacks, such as a carrier's emoji), and runs that are Japanese
// rather than chance ("$BASE" is a shell variable, not a run): two or more characters in runs
// closed by an end mark, or one kana or sign so closed, or two or more of which a quarter (and at
// least one) are kana or punctuation. Text with
// escapes written "=1B" is escaped JIS, not this.
bool LooksLikeLostEscJis(std::string_view text);

} // namespace kevo
