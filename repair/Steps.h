#pragma once
// The steps of a repair chain, one at a time (inside repair/ only).

#include "Charsets.h"
#include "Diagnose.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

enum class StepKind : std::uint8_t {
    Bytes,  // bytes to bytes (base64, quoted-printable)
    Decode, // bytes to UTF-8 text
    Undo,   // UTF-8 text to UTF-8 text
};

StepKind KindOf(Step step);
// The charset a decode step reads with the charset decoders; Unknown for the others.
Charset CharsetOf(Step step);

// One step over a whole text; `invalid` grows by what it could not read. False when the step
// cannot apply (a mojibake reversal of text that is not that misreading).
bool ApplyStep(Step step, std::string_view in, std::string& out, std::size_t& invalid);

// Bytes no step reads, as they stand: each line as UTF-8 when it is valid UTF-8, else as
// Shift-JIS. Line by line, so that a text that holds both (a UTF-8 note above a Shift-JIS
// quote, a long file whose Shift-JIS starts past its first megabyte) reads right in every line,
// and a stream decides each line as the whole text does.
// `singleByte`, when given, names the charset (an ICU label: "windows-1251", "KOI8-R"...) the
// lines that are not UTF-8 are in, in place of Shift-JIS: clean text of a European language.
void ReadAsItStands(std::string_view bytes, std::string& out, std::size_t& invalid,
                    std::string_view singleByte = {});

// How many characters of UTF-8 read as Windows-1252 or Latin-1 `utf8` shows: a letter of a
// UTF-8 lead byte followed by the characters of its continuation bytes ("Ã©", "â€™").
std::size_t CountMojibakeSequences(std::string_view utf8);

// How many marks of Shift-JIS mojibake `utf8` shows: a kanji followed by half-width kana (UTF-8
// read as code page 932), "‚" or "ƒ" followed by a Latin-1 character, or "ƒ" beginning a word
// followed by ASCII (Shift-JIS kana read as Windows-1252).
std::size_t CountShiftJisMarks(std::string_view utf8);

// Whether `after`, a reading of `before` as Shift-JIS, shows more such marks than `before` did,
// or kanji that are mostly UTF-8's lead bytes as code page 932 reads them: bytes that were UTF-8
// read as Shift-JIS make mojibake of their own, and repair nothing.
bool ShowsMoreShiftJisMarks(std::string_view before, std::string_view after);

// How rare `c` is in Japanese text: 0 for kana and the commonest kanji, up to 4 for a kanji the
// texts never use.
int CharRarity(char32_t c);

// Marks of EUC-JP read as code page 932 in `utf8`: the kana of EUC-JP come out as "､" or "･"
// followed by half-width kana, and its commonest signs as "｡" followed by "｢", "｣" or "ｼ"; and
// half-width kana that breaks the rules of half-width text.
struct EucMarks {
    std::size_t pairs = 0;    // such pairs
    std::size_t halfKana = 0; // half-width kana in all
    std::size_t others = 0;   // other characters beyond ASCII
    std::size_t broken = 0;   // half-width kana where half-width text puts none ("ｰ", "､" first)
    std::size_t chained = 0;  // pairs right after a pair
};
EucMarks CountEucMarks(std::string_view utf8);

// Lost bytes where a misreading as code page 932 loses them: a U+FFFD right after a half-width
// kana or after a kanji whose code page 932 lead byte is 0xE0 or above (a lead byte of UTF-8 or
// EUC-JP read as one, whose partner is gone). Text copied whole has no U+FFFD, and other
// garbles leave theirs beside other characters.
struct LostMarks {
    std::size_t marks = 0;  // such U+FFFD
    std::size_t others = 0; // characters beyond ASCII that are no U+FFFD
};
LostMarks CountLostAfterLead(std::string_view utf8);

std::string DescribeChainEn(const std::vector<Step>& chain);
std::string DescribeChainJa(const std::vector<Step>& chain);

} // namespace kevo
