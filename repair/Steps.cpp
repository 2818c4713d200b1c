// The steps of a repair chain: what each one does to the text, and its name and description.

#include "Steps.h"

#include "Base64.h"
#include "Charsets.h"
#include "EncodedWord.h"
#include "EscapedJis.h"
#include "ForeignCharset.h"
#include "LostEscJis.h"
#include "Mojibake.h"
#include "QuotedPrintable.h"
#include "StepTexts.h"
#include "Unicode.h"
#include "WholeText.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kevo {
namespace {

// Runs the steps of a repair chain over a text and puts the chain into words. RunChain hands the
// bytes to ApplyStep, which sends each step to its decoder or mojibake reversal, and the output of
// one step is the input of the next. When byte steps alone have run, what is left is read by
// ReadAsItStands. Names and English clauses come from one table searched by step. UndoInPlaces
// works line by line and turns to UndoRuns where no undo suits a whole line.
struct StepInfo {
    Step step;
    const char* name;
    const char* en; // what was done, as a clause (in Japanese: res::StepClauseJa)
};

// Info searches the rows by step, so their order is free but for the first, which also answers for
// a step without a row. Each `en` clause begins with a small ASCII letter and has no full stop,
// because DescribeChainEn raises the letter and adds the stop.
constexpr StepInfo kSteps[] = {
    {Step::Base64, "base64", "decoded base64"},
    {Step::QuotedPrintable, "quoted-printable", "decoded quoted-printable"},
    {Step::EscapedJis, "JIS with ESC written \"=1B\"", "read JIS whose ESC was written \"=1B\""},
    {Step::Iso2022Jp, "ISO-2022-JP", "read it as JIS (ISO-2022-JP)"},
    {Step::LostEscJis, "JIS with lost ESC", "read JIS whose ESC bytes were lost"},
    {Step::EucJp, "EUC-JP", "read it as EUC-JP"},
    {Step::Cp932, "Shift-JIS", "read it as Shift-JIS"},
    {Step::Utf8, "UTF-8", "read it as UTF-8"},
    {Step::Utf16, "UTF-16", "read it as UTF-16"},
    {Step::Utf16Le, "UTF-16LE", "read it as UTF-16 (little-endian)"},
    {Step::Utf16Be, "UTF-16BE", "read it as UTF-16 (big-endian)"},
    {Step::Utf7, "UTF-7", "read it as UTF-7"},
    {Step::EncodedWords, "encoded words", "decoded the encoded words (=?...?=)"},
    {Step::UndoUtf8AsCp932, "\"UTF-8 read as Shift-JIS\" undone",
     "undid UTF-8 that had been read as Shift-JIS"},
    {Step::UndoCp932AsWindows1252, "\"Shift-JIS read as Windows-1252\" undone",
     "undid Shift-JIS that had been read as Windows-1252"},
    {Step::UndoCp932AsLatin1, "\"Shift-JIS read as Latin-1\" undone",
     "undid Shift-JIS that had been read as Latin-1"},
    {Step::UndoUtf8AsWindows1252, "\"UTF-8 read as Windows-1252\" undone",
     "undid UTF-8 that had been read as Windows-1252"},
    {Step::UndoUtf8AsLatin1, "\"UTF-8 read as Latin-1\" undone",
     "undid UTF-8 that had been read as Latin-1"},
    {Step::UndoMojibakeInPlaces, "mojibake undone where it stands",
     "undid the mojibake in the lines and words that held it, leaving the rest as it was"},
    {Step::UndoEucAsCp932, "\"EUC-JP read as Shift-JIS\" undone",
     "undid EUC-JP that had been read as Shift-JIS"},
};

const StepInfo& Info(Step step) {
    for (const auto& info : kSteps) {
        if (info.step == step)
            return info;
    }
    return kSteps[0];
}

Mojibake MojibakeOf(Step step) {
    switch (step) {
    case Step::UndoCp932AsWindows1252:
        return Mojibake::Cp932AsWindows1252;
    case Step::UndoCp932AsLatin1:
        return Mojibake::Cp932AsLatin1;
    case Step::UndoUtf8AsWindows1252:
        return Mojibake::Utf8AsWindows1252;
    case Step::UndoUtf8AsLatin1:
        return Mojibake::Utf8AsLatin1;
    case Step::UndoEucAsCp932:
        return Mojibake::EucAsCp932;
    // From ApplyStep only UndoUtf8AsCp932 arrives here. A new undo step needs its own case, or it
    // would be reversed as this misreading.
    default:
        return Mojibake::Utf8AsCp932;
    }
}

} // namespace

const char* StepName(Step step) { return Info(step).name; }

// {Base64, Iso2022Jp} gives "base64 -> ISO-2022-JP".
std::string ChainName(const std::vector<Step>& chain) {
    if (chain.empty())
        return "nothing to repair";
    std::string name;
    for (Step s : chain) {
        if (!name.empty())
            name += " -> ";
        name += StepName(s);
    }
    return name;
}

std::string DescribeChainEn(const std::vector<Step>& chain) {
    if (chain.empty())
        return "Nothing to repair.";
    std::string text;
    for (Step s : chain) {
        if (!text.empty())
            text += ", then ";
        text += Info(s).en;
    }
    // 'd' - 'a' + 'A' is 100 - 97 + 65 = 68, which is 'D'. This holds only for a small ASCII
    // letter, and text[0] exists because an empty chain has already returned.
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
}

std::string DescribeChainJa(const std::vector<Step>& chain) {
    if (chain.empty())
        return std::string(res::kNothingToRepairJa);
    std::string text;
    for (Step s : chain) {
        if (!text.empty())
            text += res::kClauseSeparatorJa;
        text += res::StepClauseJa(s);
    }
    return text += res::kClauseEndJa;
}

// RunChain asks this whether a chain has turned its bytes into text. A step not listed counts as
// Decode, so a new byte-to-byte step must join the first group, or RunChain would take its output
// for finished text.
StepKind KindOf(Step step) {
    switch (step) {
    case Step::Base64:
    case Step::QuotedPrintable:
        return StepKind::Bytes;
    case Step::UndoUtf8AsCp932:
    case Step::UndoCp932AsWindows1252:
    case Step::UndoCp932AsLatin1:
    case Step::UndoUtf8AsWindows1252:
    case Step::UndoUtf8AsLatin1:
    case Step::UndoMojibakeInPlaces:
    case Step::UndoEucAsCp932:
        return StepKind::Undo;
    default:
        return StepKind::Decode;
    }
}

Charset CharsetOf(Step step) {
    switch (step) {
    case Step::Iso2022Jp:
        return Charset::Iso2022Jp;
    case Step::EucJp:
        return Charset::EucJp;
    case Step::Cp932:
        return Charset::Cp932;
    case Step::Utf8:
        return Charset::Utf8;
    case Step::Utf16:
        return Charset::Utf16;
    case Step::Utf16Le:
        return Charset::Utf16Le;
    case Step::Utf16Be:
        return Charset::Utf16Be;
    case Step::Utf7:
        return Charset::Utf7;
    // EscapedJis, LostEscJis and EncodedWords end here too: ApplyStep has cases of its own for
    // them and does not ask for their charset.
    default:
        return Charset::Unknown;
    }
}

// A line is taken as mojibake only when undone it reads this much better; a run of Windows-1252
// characters inside a line, by this much.
constexpr double kLineGain = 0.3;

// "é" is byte 0xE9 and "…" is 0x85, so both belong to a run; ASCII and characters without a
// Windows-1252 byte, such as "あ", end it.
bool InWindows1252Run(char32_t u) { return u >= 0x80 && Windows1252ByteOf(u) >= 0x80; }

// The runs of Windows-1252 characters beyond ASCII in `line` that are UTF-8 read as
// Windows-1252 or Latin-1, undone. UTF-8 of anything beyond ASCII is bytes 0x80 and up only, so
// a run holds whole characters; a run of two bytes, or one whose bytes had to be guessed, is
// no evidence for a single character ("é…" in "café…").
std::string UndoRuns(std::string_view line, std::size_t& invalid, bool& changed) {
    std::string out;
    out.reserve(line.size());
    std::size_t pos = 0;
    while (pos < line.size()) {
        char32_t u;
        std::size_t len = ReadUtf8(line, pos, u);
        if (!InWindows1252Run(u)) {
            out.append(line.substr(pos, len));
            pos += len;
            continue;
        }
        std::size_t end = pos;
        while (end < line.size()) {
            const std::size_t l = ReadUtf8(line, end, u);
            if (!InWindows1252Run(u))
                break;
            end += l;
        }
        const std::string_view run = line.substr(pos, end - pos);
        std::string fixed;
        DecodeStats stats;
        bool done = false;
        // The first reading that passes is kept: once `done` is set the other is skipped, so
        // `fixed` and `stats` still belong to the accepted one.
        for (Mojibake kind : {Mojibake::Utf8AsWindows1252, Mojibake::Utf8AsLatin1}) {
            if (done || !UndoMojibake(kind, run, fixed, &stats))
                continue;
            // Characters beyond ASCII are counted by their lead bytes: 0xE3 & 0xC0 is 0xC0, while
            // a continuation byte such as 0x81 gives 0x80.
            std::size_t chars = 0;
            for (std::size_t i = 0; i < fixed.size(); ++i)
                chars += (static_cast<unsigned char>(fixed[i]) & 0xC0) == 0xC0;
            // One character is evidence when three bytes show it ("ã¨" is と) and none of
            // them had to be guessed.
            std::string restored;
            const bool one = chars == 1 && static_cast<unsigned char>(fixed[0]) >= 0xE0 &&
                             stats.invalid == 0 && !RestoreDroppedHoles(run, restored);
            // Fewer than half as many bad spots as characters are allowed: none with two
            // characters, one with three (1 * 2 < 3). The score must rise as well, since accented
            // text can form valid UTF-8 by chance.
            done = (chars >= 2 || one) && stats.invalid * 2 < chars &&
                   ScoreText(fixed) >= ScoreText(run) + kLineGain;
        }
        if (done) {
            out += fixed;
            invalid += stats.invalid;
            changed = true;
            pos = end;
            continue;
        }
        // A sign that only continues a UTF-8 character ("°" is 0xB0) can stand just before the
        // mojibake ("315°æ–¹å‘"): the run is tried once more from its first possible lead.
        std::size_t lead = 0;
        while (lead < run.size()) {
            const std::size_t l = ReadUtf8(run, lead, u);
            const int b = Windows1252ByteOf(u);
            if (b < 0x80 || b > 0xBF)
                break;
            lead += l;
        }
        // The signs before the lead are copied and the rest becomes the next run. That run begins
        // with a byte of 0xC0 or above, so `lead` is then 0 and the retry happens once at most. A
        // run of continuation signs alone is copied whole below.
        if (lead > 0 && lead < run.size()) {
            out.append(run.substr(0, lead));
            pos += lead;
            continue;
        }
        out.append(run);
        pos = end;
    }
    return out;
}

// False means that no line changed; `out` is then the same text as `in`. `invalid` grows only by
// the counts of the repairs that were kept.
bool UndoInPlaces(std::string_view in, std::string& out, std::size_t& invalid) {
    out.clear();
    out.reserve(in.size());
    bool changed = false;
    for (std::size_t pos = 0; pos < in.size();) {
        const std::size_t lf = in.find('\n', pos);
        const std::size_t next = lf == std::string_view::npos ? in.size() : lf + 1;
        std::size_t bodyEnd = lf == std::string_view::npos ? in.size() : lf;
        // The CR stays with the LF in `ending`, out of reach of the undoing and the scoring:
        // "abc\r\n" splits into "abc" and "\r\n".
        if (bodyEnd > pos && in[bodyEnd - 1] == '\r')
            --bodyEnd;
        const std::string_view body = in.substr(pos, bodyEnd - pos);
        const std::string_view ending = in.substr(bodyEnd, next - bodyEnd);
        pos = next;
        if (std::all_of(body.begin(), body.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            out.append(body);
            out.append(ending);
            continue;
        }
        std::string best, fixed;
        std::size_t bestInvalid = 0;
        // The line's own score, worked out once some undo reads it at all (most lines none).
        std::optional<double> bestScore;
        for (Mojibake kind : {Mojibake::Utf8AsCp932, Mojibake::Cp932AsWindows1252,
                              Mojibake::Cp932AsLatin1, Mojibake::Utf8AsWindows1252,
                              Mojibake::Utf8AsLatin1}) {
            DecodeStats stats;
            if (!UndoMojibake(kind, body, fixed, &stats) || fixed == body)
                continue;
            if ((kind == Mojibake::Cp932AsWindows1252 || kind == Mojibake::Cp932AsLatin1) &&
                ShowsMoreShiftJisMarks(body, fixed))
                continue;
            if (!bestScore)
                bestScore = ScoreText(body) + kLineGain;
            const double score = ScoreText(fixed);
            // The bar starts at the line's own score plus 0.3 and rises with each winner: a line
            // of 1.0 needs more than 1.3, and after a reading of 1.5 a later one of 1.4 loses. On
            // a tie the earlier kind stays.
            if (score > *bestScore) {
                bestScore = score;
                best = fixed;
                bestInvalid = stats.invalid;
            }
        }
        if (!best.empty()) {
            out += best;
            invalid += bestInvalid;
            changed = true;
        } else {
            out += UndoRuns(body, invalid, changed);
        }
        out.append(ending);
    }
    return changed;
}

// `in` must not lie inside `out`, which is written while `in` is still being read. An undo that is
// refused returns before `invalid` is touched.
bool ApplyStep(Step step, std::string_view in, std::string& out, std::size_t& invalid) {
    DecodeStats stats;
    switch (step) {
    case Step::Base64:
        out = ConvertWhole<Base64ToBytesDecoder>(in);
        return true;
    case Step::QuotedPrintable:
        out = DecodeQuotedPrintable(in);
        return true;
    case Step::EscapedJis:
        out = DecodeToUtf8(Charset::Cp932, DecodeEscapedJis(in), &stats);
        break;
    case Step::LostEscJis:
        out = DecodeLostEscJis(in, &stats);
        break;
    case Step::EncodedWords: {
        // Text outside the words stays as it stood: UTF-8 when it is, else Shift-JIS.
        std::string decoded = DecodeEncodedWords(in, &stats);
        if (IsValidUtf8(decoded))
            out = std::move(decoded);
        else
            out = DecodeToUtf8(Charset::Cp932, decoded, &stats);
        break;
    }
    case Step::UndoUtf8AsCp932:
    case Step::UndoCp932AsWindows1252:
    case Step::UndoCp932AsLatin1:
    case Step::UndoUtf8AsWindows1252:
    case Step::UndoUtf8AsLatin1:
    case Step::UndoEucAsCp932:
        if (!UndoMojibake(MojibakeOf(step), in, out, &stats, CharRarity))
            return false;
        break;
    case Step::UndoMojibakeInPlaces:
        // UndoInPlaces adds to `invalid` itself, so the shared addition at the end is passed by.
        return UndoInPlaces(in, out, invalid);
    default:
        // The steps that CharsetOf knows are decoded here. A new step needs a case in one of the
        // two switches, or it would be decoded as Charset::Unknown.
        out = DecodeToUtf8(CharsetOf(step), in, &stats);
        break;
    }
    invalid += stats.invalid;
    return true;
}

void ReadAsItStands(std::string_view bytes, std::string& out, std::size_t& invalid,
                    std::string_view singleByte) {
    // The text is appended to what `out` holds. Half as much again suits Shift-JIS kanji, whose
    // two bytes become three: 1000 bytes make 1500.
    out.reserve(out.size() + bytes.size() + bytes.size() / 2);
    if (IsValidUtf8(bytes)) {
        out.append(bytes);
        return;
    }
    if (!singleByte.empty()) {
        std::string line8;
        for (std::size_t pos = 0; pos < bytes.size();) {
            const std::size_t lf = bytes.find('\n', pos);
            const std::size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
            const std::string_view line = bytes.substr(pos, next - pos);
            line8.clear();
            DecodeStats stats;
            // A line the decoder refuses is kept byte for byte, like one that is UTF-8 already.
            // Decoding into `line8` first keeps a refused attempt out of `out`.
            if (IsValidUtf8(line) || !DecodeForeign(singleByte, line, line8, &stats)) {
                out.append(line);
            } else {
                out += line8;
                invalid += stats.invalid;
            }
            pos = next;
        }
        return;
    }
    Cp932ToUtf8Decoder sjis;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t lf = bytes.find('\n', pos);
        const std::size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
        const std::string_view line = bytes.substr(pos, next - pos);
        if (IsValidUtf8(line)) {
            out.append(line);
        } else {
            sjis.Feed(line, out);
            // Finishing at each line keeps a lead byte cut off at the end of one line from pairing
            // with the start of a later one.
            sjis.Finish(out);
        }
        pos = next;
    }
    invalid += sjis.Stats().invalid;
}

// On failure `utf8` and `*invalid` keep their old values, because the work is done in locals and
// handed over only at the end. `invalid` may be null.
bool RunChain(const std::vector<Step>& chain, std::string_view bytes, std::string& utf8,
              std::size_t* invalid) {
    std::size_t bad = 0;
    std::string a, b;
    bool text = false;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // The first step reads the input where it lies: no copy of a text of megabytes.
        if (!ApplyStep(chain[i], i == 0 ? bytes : std::string_view(a), b, bad))
            return false;
        // `a` holds the latest result and `b` takes the next one, so a step never writes into the
        // buffer it reads.
        a.swap(b);
        text = text || KindOf(chain[i]) != StepKind::Bytes;
    }
    if (chain.empty())
        a.assign(bytes);
    // A chain of byte steps alone (or none) leaves bytes: read them as the text they are.
    if (!text && !IsValidUtf8(a)) {
        // {Base64} over "gqA=" leaves the bytes 82 A0, which are not UTF-8, and they are read here
        // as the Shift-JIS "あ". The separate string is needed because ReadAsItStands writes its
        // output while it reads `a`.
        std::string read;
        ReadAsItStands(a, read, bad);
        a.swap(read);
    }
    utf8 = std::move(a);
    if (invalid)
        *invalid = bad;
    return true;
}

} // namespace kevo
