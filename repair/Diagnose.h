#pragma once
// Finding out what happened to a garbled Japanese mail text, and undoing it.
//
// Every way of reading the bytes that could apply (base64, quoted-printable, the JIS forms,
// EUC-JP, code page 932, UTF-8, UTF-16, UTF-7, encoded words, the mojibake reversals) is tried
// on a sample, and each result is scored by how much it reads like Japanese or plain text; the
// best one is then run over the whole text. Doing nothing is always a candidate and is kept
// unless a repair reads clearly better, so clean text is left alone.
//
// A text can hold more than one garble (a header block above a base64 body, a quoted base64
// block inside plain text): it is cut into parts (header block, base64 blocks, runs of JIS or
// of 8-bit text) and each part is repaired by its own chain.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

enum class Step : std::uint8_t {
    // Bytes to bytes.
    Base64,
    QuotedPrintable,
    // Bytes to text.
    EscapedJis, // ISO-2022-JP with every ESC written "=1B"
    Iso2022Jp,
    LostEscJis, // ISO-2022-JP whose ESC bytes were lost
    EucJp,
    Cp932,
    Utf8,
    Utf16, // with a byte-order mark
    Utf16Le,
    Utf16Be,
    Utf7,
    EncodedWords, // RFC 2047 words in header lines
    // Text to text: a misreading undone.
    UndoUtf8AsCp932,
    UndoCp932AsWindows1252,
    UndoCp932AsLatin1,
    UndoUtf8AsWindows1252,
    UndoUtf8AsLatin1,
    // Mojibake undone where it stands in otherwise clean text: each line one misreading explains
    // and reads far better undone, and each run of Windows-1252 characters that is UTF-8.
    UndoMojibakeInPlaces,
    UndoEucAsCp932, // EUC-JP read as code page 932: what code page 932 could not read is lost
};

// Short English name of a step ("base64", "ISO-2022-JP", "UTF-8 read as code page 932 undone").
const char* StepName(Step step);
// The steps joined by " -> "; "nothing to repair" for none.
std::string ChainName(const std::vector<Step>& chain);

// One stretch of the input repaired by one chain.
struct RepairPart {
    std::size_t inBegin = 0, inEnd = 0;   // byte range in the input
    std::size_t outBegin = 0, outEnd = 0; // byte range in Candidate::text
    std::vector<Step> chain;              // empty: left as it stands
    std::string prefix;                   // quote marks ("> ") taken off each line and put back
    std::string singleByte;               // left as it stands: see Candidate::singleByte
};

struct Candidate {
    std::vector<Step> chain; // at most three steps; empty = nothing to repair (or see `parts`)
    std::string text;        // the repaired text, UTF-8
    double score = 0;
    std::string whatJa, whatEn; // one line: what happened, in words a user understands
    bool unchanged = false;     // "nothing to repair": callers write the input bytes as they are
    // How the input was cut. One part covering everything for a single chain; more when parts of
    // the text were garbled differently (then `chain` is that of the largest repaired part).
    std::vector<RepairPart> parts;
    std::size_t invalid = 0; // byte sequences the chain could not read, written as U+FFFD
    // The text reads as text in some language, not as noise: only such readings are worth
    // offering a user to choose from (beside leaving the input as it is).
    bool plausible = false;
    // Left as it is, read as clean text of this European single-byte set (an ICU label), not as
    // Shift-JIS: what `text` holds.
    std::string singleByte;
};

struct DiagnoseOptions {
    // `bytes` is only the head of a longer input: the last part may go on past its end.
    bool truncated = false;
    // Fill `text` whole for the candidates that score within this much of the best (those a user
    // is asked to choose among); the others hold the repair of a sample when the input is longer
    // than the sample. A negative value asks for none.
    double textsWithin = -1;
    // False: the caller reads the last part itself, past the end of `bytes` (the head of a longer
    // input), and needs no text of it: the best candidate's `text` then ends where that part
    // begins, and its `invalid` leaves that part out.
    bool lastPartText = true;
};

// Best first; never empty. The best candidate's `text` is the whole repair.
std::vector<Candidate> Diagnose(std::string_view bytes, const DiagnoseOptions& options = {});

// The repair of the whole of `bytes` by `candidate`, one of Diagnose(bytes)'s: what `text` holds
// for the best candidate and for those within textsWithin, made for another when a caller needs it.
// `invalid` gets the count that goes with that text.
std::string WholeText(const Candidate& candidate, std::string_view bytes, std::size_t& invalid);

// Repairs `bytes` the way the best candidate says: what kevo-repair auto and the editor call.
Candidate Repair(std::string_view bytes);

// Plausibility as Japanese or plain text, about -3 (noise) to 1 (ordinary Japanese prose).
// `lost`: that many U+FFFD are gaps, not noise (the input came with them: every reading of it
// keeps them in some form, and a reading that drops the garbage beside them must not pay for
// them more).
double ScoreText(std::string_view utf8, std::size_t lost = 0);

// Runs `chain` over `bytes` (the whole text, one part), as a chosen candidate is run.
// `invalid` counts the byte sequences no step could read. False when a step does not apply.
bool RunChain(const std::vector<Step>& chain, std::string_view bytes, std::string& utf8,
              std::size_t* invalid = nullptr);

} // namespace kevo
