#pragma once
// The diagnosis' parts, shared by its files (inside repair/ only): probing what the bytes could be
// (DiagnoseProbe.cpp), cutting a text into parts (DiagnoseCut.cpp), and weighing each part's
// candidates (DiagnoseCandidates.cpp); Diagnose.cpp puts them together.

#include "Diagnose.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kevo::diagnosis {

// Chains are compared on this much of each part, cut at a line end; only the winner reads all.
inline constexpr std::size_t kSample = 24 * 1024;
// Doing nothing is preferred unless a repair reads at least this much better...
inline constexpr double kKeepBonus = 0.06;
// ...and a repair that does not read as text at all is no repair.
inline constexpr double kMinRepairScore = 0.2;
// Fewer steps is the likelier story when two chains read alike.
inline constexpr double kStepCost = 0.01;
// Valid UTF-8 beyond ASCII is rarely anything else: other encodings' bytes seldom happen to form
// it. Re-reading it (undoing a misreading) must read far better than the text as it stands.
inline constexpr double kValidUtf8Bonus = 0.2;
// Bytes that are not UTF-8 may be clean text in a European single-byte charset as well as
// Japanese. Such a reading that reads as text at least this well is believed...
inline constexpr double kMinSingleByteScore = 0.3;
// ...unless a Japanese reading reads this much better still.
inline constexpr double kJapaneseMargin = 0.25;
// The single-byte charsets clean European text comes in, most used first (ties go to the first).
inline constexpr std::string_view kSingleByteCharsets[] = {
    "windows-1252", "windows-1250", "ISO-8859-2", "windows-1251", "KOI8-R", "ISO-8859-7"};

struct Trial {
    std::vector<Step> chain;
    std::string text;
    double score = 0;
    double plain = 0; // ScoreText of `text` alone, without the costs and bonuses
    std::size_t invalid = 0;
    bool unchanged = false;
    double bonus = 0; // the bytes plainly are what the chain's first step undoes
    bool inPlaces = false; // ends in UndoMojibakeInPlaces
    bool mojibake = false; // undoes mojibake of UTF-8 whose marks the text plainly shows
    std::string singleByte; // as it stands, the lines that are not UTF-8 read in this charset
};

// ---- Probing ----------------------------------------------------------------------------------

// A letter of the base64 alphabet. (Inline: the cutting asks it of every byte of a text.)
inline bool IsB64(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/';
}
bool HasNonAscii(std::string_view s);
// Whether every "=" of `s` is a quoted-printable escape or soft break, and there are two or more.
bool QuotedPrintableThroughout(std::string_view s);
// Every decode of `bytes` worth trying, after the byte steps `before` (see DiagnoseProbe.cpp).
void AddDecodes(std::string_view bytes, const std::vector<Step>& before, bool top,
                std::vector<Trial>& out, bool base64Block = false);

// The words of `utf8` (between white space) that hold a character beyond ASCII, one space
// between each: where two readings of the same bytes differ.
std::string WordsBeyondAscii(std::string_view utf8);

// ---- Cutting into parts -----------------------------------------------------------------------

enum class PartKind : std::uint8_t { Text, Header, Base64 };

struct Part {
    std::size_t begin = 0, end = 0;
    PartKind kind = PartKind::Text;
    std::string prefix;
};

std::vector<Part> Cut(std::string_view s, bool qp);
// The head of `s` to compare chains on: whole lines up to kSample bytes.
std::string_view Sample(std::string_view s);
std::string Unquote(std::string_view s, std::size_t q);
std::string Requote(std::string_view text, const std::string& prefix);

// ---- Candidates -------------------------------------------------------------------------------

// The text as it stands: each line UTF-8 when it is valid, else Shift-JIS (or `singleByte`).
Trial AsItStands(std::string_view bytes, std::string_view singleByte = {});
// `lost`: the U+FFFD the input came with (see ScoreText).
void Rate(Trial& t, std::size_t lost = 0);
// Whether `utf8` is plainly Japanese: a fair share of its characters beyond ASCII are kana.
bool PlainlyJapanese(std::string_view utf8);

struct PartResult {
    Part part;
    std::vector<Trial> trials;
    std::string text;
    std::size_t invalid = 0;
};

// `text`: also run the best chain over the whole part (`text`, `invalid`); else only the trials.
PartResult DiagnosePart(std::string_view all, const Part& part, bool text = true);
std::string RunPart(const Trial& t, std::string_view bytes, const Part& part, std::size_t& invalid);
Candidate ToCandidate(const Trial& t);
void SayLeftAsItIs(Candidate& keep, const Trial& kept, const Trial& closest);

} // namespace kevo::diagnosis
