// Diagnosis: cut the text into parts, try every chain that could apply to each part on a
// sample, keep the one that reads best, then run it over the whole part.

#include "Diagnose.h"

#include "Base64.h"
#include "Charsets.h"
#include "EncodedWord.h"
#include "ForeignCharset.h"
#include "LostEscJis.h"
#include "Mojibake.h"
#include "StepTexts.h"
#include "Steps.h"
#include "Unicode.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kevo {
namespace {

// Chains are compared on this much of each part, cut at a line end; only the winner reads all.
constexpr std::size_t kSample = 24 * 1024;
// Doing nothing is preferred unless a repair reads at least this much better...
constexpr double kKeepBonus = 0.06;
// ...and a repair that does not read as text at all is no repair.
constexpr double kMinRepairScore = 0.2;
// Fewer steps is the likelier story when two chains read alike.
constexpr double kStepCost = 0.01;
// Valid UTF-8 beyond ASCII is rarely anything else: other encodings' bytes seldom happen to form
// it. Re-reading it (undoing a misreading) must read far better than the text as it stands.
constexpr double kValidUtf8Bonus = 0.2;
// Bytes that are not UTF-8 may be clean text in a European single-byte charset as well as
// Japanese. Such a reading that reads as text at least this well is believed...
constexpr double kMinSingleByteScore = 0.3;
// ...unless a Japanese reading reads this much better still.
constexpr double kJapaneseMargin = 0.25;
// The single-byte charsets clean European text comes in, most used first (ties go to the first).
constexpr std::string_view kSingleByteCharsets[] = {"windows-1252", "windows-1250", "ISO-8859-2",
                                                    "windows-1251", "KOI8-R",       "ISO-8859-7"};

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

bool IsB64(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/';
}
int HexValue(unsigned char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What the bytes show at a glance: which chains are worth trying.
struct Probe {
    bool high = false, esc = false, escapedJis = false, qp = false, utf7 = false;
    // Every "=" starts an escape or a soft break, and some escape is not "=1B": the text is
    // quoted-printable throughout, so its "=1B" are bytes of it, not escaped JIS.
    bool onlyQp = false;
    std::size_t qpMarks = 0; // escapes other than "=1B", and soft breaks
    std::size_t qpEscapes = 0; // escapes ("=1B" included), not soft breaks
    std::size_t softBreaks = 0;
    bool bom16 = false;
    std::size_t zeros = 0;
};

// What the "=" at b[i] is, read as quoted-printable.
enum class Equals : std::uint8_t {
    Esc,         // "=1B": ESC, which quoted-printable and escaped JIS both write
    Escape,      // an escape of another byte
    StrayEscape, // hex digits no encoder writes so: "=10" in "price=100"
    SoftBreak,
    Stray, // starts no escape
};

Equals ReadEquals(const unsigned char* b, std::size_t i, std::size_t n) {
    if (i + 2 < n && IsHexDigit(b[i + 1]) && IsHexDigit(b[i + 2])) {
        int value = HexValue(b[i + 1]) << 4 | HexValue(b[i + 2]);
        if (value == 0x1B)
            return Equals::Esc;
        // No encoder escapes a letter, a digit or a control other than the line ends and ESC.
        bool control = value < 0x20 && value != 0x09 && value != 0x0A && value != 0x0D;
        bool alnum = std::isalnum(value) != 0;
        return control || alnum ? Equals::StrayEscape : Equals::Escape;
    }
    if (i + 1 == n || b[i + 1] == '\n' || b[i + 1] == '\r' ||
        ((b[i + 1] == ' ' || b[i + 1] == '\t') &&
         (i + 2 == n || b[i + 2] == '\n' || b[i + 2] == '\r')))
        return Equals::SoftBreak;
    return Equals::Stray;
}

Probe Look(std::string_view s) {
    Probe p;
    std::size_t qpEscapes = 0, otherEscapes = 0, stray = 0, utf7Bytes = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = b[i];
        if (c >= 0x80) {
            p.high = true;
        } else if (c == 0x1B) {
            p.esc = true;
        } else if (c == 0) {
            ++p.zeros;
        } else if (c == '=') {
            const Equals value = ReadEquals(b, i, n);
            switch (value) {
            case Equals::Esc:
                ++qpEscapes;
                ++p.qpEscapes;
                if (i + 3 < n && (b[i + 3] == '$' || b[i + 3] == '('))
                    p.escapedJis = true;
                break;
            case Equals::Escape:
            case Equals::SoftBreak:
                ++(value == Equals::Escape ? p.qpEscapes : p.softBreaks);
                ++qpEscapes;
                ++otherEscapes;
                break;
            case Equals::StrayEscape:
                ++qpEscapes;
                ++stray;
                break;
            case Equals::Stray:
                ++stray;
                break;
            }
        } else if (c == '+' && i + 1 < n && IsB64(b[i + 1])) {
            // "+" then base64 of UTF-16: "+MEIwRA-"; at least two characters' worth.
            std::size_t j = i + 1;
            while (j < n && IsB64(b[j]))
                ++j;
            if (j - i > 6)
                utf7Bytes += j - i;
            i = j - 1;
        }
    }
    // UTF-7 of Japanese is mostly such runs; a "+" now and then in ASCII text is no sign of it.
    p.utf7 = utf7Bytes * 5 >= n;
    // Quoted-printable, unless most "=" start no escape (prose and code use "=" on its own).
    p.qp = qpEscapes > 0 && qpEscapes >= 2 * stray;
    p.onlyQp = stray == 0 && otherEscapes > 0;
    p.qpMarks = otherEscapes;
    p.bom16 = n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
    return p;
}

// Look(s).onlyQp && Look(s).qpMarks >= 2, read only as far as the answer needs: the whole text
// is looked at this way, and most texts give their answer at the first "=" that starts no escape.
bool QuotedPrintableThroughout(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t marks = 0;
    for (const void* at = std::memchr(b, '=', n); at != nullptr;) {
        const std::size_t i = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - b);
        switch (ReadEquals(b, i, n)) {
        case Equals::Esc:
            break;
        case Equals::Escape:
        case Equals::SoftBreak:
            ++marks;
            break;
        case Equals::StrayEscape:
        case Equals::Stray:
            return false;
        }
        at = i + 1 < n ? std::memchr(b + i + 1, '=', n - i - 1) : nullptr;
    }
    return marks >= 2;
}

// The text as it stands: each line UTF-8 when it is valid, else Shift-JIS.
Trial AsItStands(std::string_view bytes, std::string_view singleByte = {}) {
    Trial t;
    t.unchanged = true;
    t.singleByte = singleByte;
    ReadAsItStands(bytes, t.text, t.invalid, singleByte);
    return t;
}

void Rate(Trial& t) {
    t.plain = ScoreText(t.text);
    t.score = t.plain - kStepCost * static_cast<double>(t.chain.size()) + t.bonus;
    if (t.unchanged)
        t.score += kKeepBonus;
}

constexpr Step kUndoSteps[] = {Step::UndoUtf8AsCp932, Step::UndoCp932AsWindows1252,
                               Step::UndoCp932AsLatin1, Step::UndoUtf8AsWindows1252,
                               Step::UndoUtf8AsLatin1, Step::UndoEucAsCp932};

bool HasNonAscii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether `sjis`, text as code page 932 reads it, plainly is EUC-JP so read. Any text of
// half-width kana reads as EUC-JP kanji of some sort: only the marks of EUC-JP kana, often
// enough, or of the misreading's kanji tell; so does half-width kana that half-width text never
// holds. A text of half-width kana alone (commas and all), saved as UTF-8, must show more: the
// misreading seldom leaves no kanji or lost byte behind, and valid UTF-8 is text as it stands.
bool ShowsEucAsCp932(std::string_view sjis, bool utf8) {
    const EucMarks marks = CountEucMarks(sjis);
    const bool often = marks.pairs >= 1 && marks.pairs * 6 >= marks.halfKana;
    const bool kanaRun = often && (marks.broken >= 1 || marks.chained >= 1);
    if (marks.others == 0 && utf8)
        return (marks.pairs >= 2 && marks.pairs * 3 >= marks.halfKana) || kanaRun;
    if (marks.others == 0)
        return (marks.pairs >= 1 && marks.pairs * 3 >= marks.halfKana) || marks.broken >= 1 ||
               kanaRun;
    return CountShiftJisMarks(sjis) >= 1 ||
           (marks.pairs >= 2 && marks.pairs * 6 >= marks.halfKana) ||
           (marks.pairs >= 1 && sjis.find("\xEF\xBF\xBD") != std::string_view::npos);
}

void AddUndos(const Trial& base, std::vector<Trial>& out) {
    if (base.chain.size() >= 3 || !HasNonAscii(base.text))
        return;
    for (Step u : kUndoSteps) {
        Trial t;
        t.invalid = base.invalid;
        if (!ApplyStep(u, base.text, t.text, t.invalid) || t.text == base.text)
            continue;
        t.chain = base.chain;
        t.chain.push_back(u);
        // Every character beyond ASCII part of a UTF-8 sequence shown as Windows-1252 is
        // evidence enough (as in "JÃ¤mfÃ¶r"), more so when several are and none was guessed.
        if (u == Step::UndoUtf8AsWindows1252 || u == Step::UndoUtf8AsLatin1) {
            const std::size_t seen = CountMojibakeSequences(base.text);
            std::string restored;
            t.mojibake = seen >= 3 || (seen >= 1 && !RestoreDroppedHoles(base.text, restored));
        } else if (u == Step::UndoEucAsCp932) {
            t.mojibake = ShowsEucAsCp932(base.text, base.chain.back() == Step::Utf8);
            if (!t.mojibake)
                continue;
        } else if (u == Step::UndoUtf8AsCp932 || u == Step::UndoCp932AsWindows1252) {
            // (Lost bytes are no counter-evidence where the text already marks some lost.)
            t.mojibake = (t.invalid == base.invalid ||
                          base.text.find("\xEF\xBF\xBD") != std::string::npos) &&
                         CountShiftJisMarks(base.text) >= 1;
        }
        // Mojibake saved and misread once more: undone twice.
        if ((u == Step::UndoUtf8AsWindows1252 || u == Step::UndoUtf8AsLatin1) &&
            t.chain.size() < 3 && HasNonAscii(t.text)) {
            Trial twice;
            twice.invalid = t.invalid;
            if (ApplyStep(u, t.text, twice.text, twice.invalid) && twice.text != t.text) {
                twice.chain = t.chain;
                twice.chain.push_back(u);
                twice.mojibake = t.mojibake;
                out.push_back(std::move(twice));
            }
        }
        out.push_back(std::move(t));
    }
    // Mojibake in some lines or words of a text that is clean elsewhere. Its choices are made
    // line by line on clear evidence, so it competes with the text as it stands on equal terms
    // (unless a misreading with plain marks explains the text whole: see TrialsFor).
    Trial t;
    t.invalid = base.invalid;
    if (ApplyStep(Step::UndoMojibakeInPlaces, base.text, t.text, t.invalid) &&
        t.text != base.text &&
        std::none_of(out.begin(), out.end(), [&](const Trial& o) { return o.text == t.text; })) {
        t.chain = base.chain;
        t.chain.push_back(Step::UndoMojibakeInPlaces);
        t.inPlaces = true;
        out.push_back(std::move(t));
    }
}

// Whether `s` reads as UTF-16 of Japanese text in the given byte order: nearly every unit is
// ASCII, a line break, Japanese (kana, kanji, full-width forms, CJK marks) or a sign JIS holds,
// and some are Japanese. Without a byte-order mark that is all there is to go by.
bool LooksLikeUtf16(std::string_view s, bool littleEndian) {
    if (s.size() < 4 || s.size() % 2 != 0)
        return false;
    std::size_t fit = 0, japanese = 0;
    const std::size_t units = s.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const auto a = static_cast<unsigned char>(s[2 * i]);
        const auto b = static_cast<unsigned char>(s[2 * i + 1]);
        const unsigned u = littleEndian ? (b << 8 | a) : (a << 8 | b);
        // (With the enclosed and squared forms, ㈱ and ㌔, and the compatibility kanji, 﨑.)
        const bool cjk = (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3200 && u <= 0x33FF) ||
                         (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
                         (u >= 0xFF01 && u <= 0xFFEF);
        japanese += cjk ? 1 : 0;
        fit += cjk || (u >= 0x20 && u < 0x7F) || u == '\n' || u == '\r' || u == '\t' ||
               (u >= 0x2010 && u <= 0x2312) || (u >= 0x391 && u <= 0x451) ||
               (u >= 0x2460 && u <= 0x266F);
    }
    return fit * 10 >= units * 9 && japanese * 4 >= units;
}

// Every decode of `bytes` worth trying, after the byte steps `before`. `top`: the bytes are the
// input itself (so its own reading is the "as it stands" trial, and header words may occur).
// Quoted-printable is tried only where it escapes something or breaks more than one line: one
// "=" before a line end is a sign or padding as often ("Total: 100=", "SGVsbG8="), and read as a
// soft break it takes the line end away. `base64Block`: the bytes were cut as a block of base64,
// whose "=" before a line end is padding unless the text escapes something too.
void AddDecodes(std::string_view bytes, const std::vector<Step>& before, bool top,
                std::vector<Trial>& out, bool base64Block = false) {
    Probe p = Look(bytes);
    std::vector<Step> decodes;
    if (p.bom16) {
        decodes.push_back(Step::Utf16);
    } else if (p.zeros * 8 >= bytes.size() && p.zeros > 0) {
        decodes.insert(decodes.end(), {Step::Utf16Le, Step::Utf16Be});
    } else if (p.high && !IsValidUtf8(bytes)) {
        // Japanese in UTF-16 has few zero bytes: only its ASCII has them.
        if (LooksLikeUtf16(bytes, true))
            decodes.push_back(Step::Utf16Le);
        if (LooksLikeUtf16(bytes, false))
            decodes.push_back(Step::Utf16Be);
    }
    if (p.esc)
        decodes.push_back(Step::Iso2022Jp);
    if (p.escapedJis && !p.onlyQp)
        decodes.push_back(Step::EscapedJis);
    // (Real ESC bytes are read by the ISO-2022-JP decoder, which knows every designation.)
    if (!p.high && !p.esc && LooksLikeLostEscJis(bytes))
        decodes.push_back(Step::LostEscJis);
    if (top && HasEncodedWords(bytes))
        decodes.push_back(Step::EncodedWords);
    if (p.utf7 && !p.high)
        decodes.push_back(Step::Utf7);
    bool valid8 = IsValidUtf8(bytes);
    if (p.high) {
        // Valid UTF-8 is UTF-8: read as Shift-JIS or EUC-JP it gives kanji for "ü" and half-width
        // kana for Cyrillic. Only a misreading of it (mojibake) can be undone.
        if (!valid8) {
            decodes.push_back(Step::Cp932);
            decodes.push_back(Step::EucJp);
        }
        decodes.push_back(Step::Utf8);
    } else if (!top && decodes.empty()) {
        decodes.push_back(Step::Utf8); // plain ASCII
    }
    std::string sjis; // the code page 932 reading, once made
    for (Step d : decodes) {
        Trial t;
        t.chain = before;
        t.chain.push_back(d);
        // Bytes that code page 932 reads as half-width kana alone are that text, unless they
        // show the marks of EUC-JP (its kana rows): other EUC-JP readings of them are kanji of
        // any sort.
        if (d == Step::EucJp) {
            const EucMarks marks = CountEucMarks(sjis);
            if (marks.others == 0 && marks.halfKana > 0 && !ShowsEucAsCp932(sjis, false))
                continue;
        }
        if (!ApplyStep(d, bytes, t.text, t.invalid))
            continue;
        if (d == Step::Cp932)
            sjis = t.text;
        // The input's own reading is the "as it stands" trial; only its undos are new.
        bool own = top && ((d == Step::Utf8 && valid8) || (d == Step::Cp932 && !valid8));
        if (d == Step::Utf8 || d == Step::Cp932)
            AddUndos(t, out);
        if (!own)
            out.push_back(std::move(t));
    }
    // Quoted-printable over encoded words would take their "?=" line ends for soft breaks.
    if (top && p.qp && !p.high && !HasEncodedWords(bytes) &&
        (p.qpEscapes > 0 || (!base64Block && p.softBreaks >= 2))) {
        std::string decoded;
        std::size_t invalid = 0;
        ApplyStep(Step::QuotedPrintable, bytes, decoded, invalid);
        std::size_t from = out.size();
        if (decoded != bytes)
            AddDecodes(decoded, {Step::QuotedPrintable}, false, out);
        // Every "=" an escape or a soft break, and more than one: quoted-printable for sure,
        // even where what it hides is mostly ASCII and reads about as well either way.
        if (p.onlyQp && p.qpMarks >= 2) {
            for (std::size_t i = from; i < out.size(); ++i)
                out[i].bonus = kKeepBonus + 0.1;
        }
    }
}

// ---- Cutting the text into parts ----------------------------------------------------------

enum class PartKind : std::uint8_t { Text, Header, Base64 };

struct Part {
    std::size_t begin = 0, end = 0;
    PartKind kind = PartKind::Text;
    std::string prefix;
};

struct Line {
    std::size_t begin, end, next; // end excludes the line break; next is the following line
};

// Quote marks at the start of a line: ">" then any of ">", " ", tab.
std::size_t QuoteLength(std::string_view s) {
    if (s.empty() || s[0] != '>')
        return 0;
    std::size_t n = 1;
    while (n < s.size() && n < 16 && (s[n] == '>' || s[n] == ' ' || s[n] == '\t'))
        ++n;
    return n;
}

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A line of base64: the alphabet, padding at the end only; at least `least` characters.
bool IsBase64Line(std::string_view s, std::size_t least) {
    if (s.size() < least)
        return false;
    std::size_t n = s.size();
    std::size_t pad = 0;
    while (pad < 2 && n > 0 && s[n - 1] == '=') {
        --n;
        ++pad;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!IsB64(static_cast<unsigned char>(s[i])))
            return false;
    }
    return n > 0;
}

// Whether a line of the alphabet too short to tell by its letters is a line of text encoded
// whole: decoded, it is text (no control byte but tab, ESC and the line breaks; or UTF-16) that
// ends in a line break, which a word that merely looks encoded almost never gives.
bool EncodesALine(std::string_view token) {
    if (token.size() < 4 || token.size() > 80 || !IsBase64Line(token, 4))
        return false;
    std::string bytes;
    Base64Decoder decoder(Base64Output::Bytes);
    decoder.Feed(token, bytes);
    decoder.Finish(bytes);
    const std::size_t n = bytes.size();
    if (n >= 4 && n % 2 == 0 &&
        ((bytes[n - 2] == '\n' && bytes[n - 1] == '\0') ||
         (bytes[n - 2] == '\0' && bytes[n - 1] == '\n')))
        return true; // UTF-16
    if (n < 2 || bytes.back() != '\n')
        return false;
    return std::none_of(bytes.begin(), bytes.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1B;
    });
}

bool IsHeaderLine(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-'))
        ++i;
    return i > 0 && i < s.size() && s[i] == ':';
}

enum class LineKind : std::uint8_t { Ascii, Jis, High };

LineKind KindOfLine(std::string_view s) {
    bool jis = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80)
            return LineKind::High;
        if (c == 0x1B || (c == '=' && (s.substr(i, 4) == "=1B$" || s.substr(i, 4) == "=1B(")))
            jis = true;
    }
    return jis ? LineKind::Jis : LineKind::Ascii;
}

// Whether JIS two-byte codes are still shifted in at the end of `line`, given `open` before it.
bool JisOpenAfter(std::string_view line, bool open) {
    for (std::size_t i = line.find('\x1B'); i != std::string_view::npos && i + 2 < line.size();
         i = line.find('\x1B', i + 1)) {
        if (line[i + 1] == '$')
            open = true;
        else if (line[i + 1] == '(')
            open = false;
    }
    return open;
}

// `qp`: the text is quoted-printable throughout, so a line of the alphabet that ends in "=" is
// one cut by a soft break, not a base64 block of its own.
std::vector<Part> Cut(std::string_view s, bool qp) {
    // Lines are read where they lie: a list of every line of a text of megabytes would cost more
    // than the cutting.
    auto lineAt = [s](std::size_t pos) -> Line {
        std::size_t lf = s.find('\n', pos);
        if (lf == std::string_view::npos)
            return {pos, s.size(), s.size()};
        return {pos, lf, lf + 1};
    };
    auto text = [s](const Line& l) { return s.substr(l.begin, l.end - l.begin); };
    std::vector<Part> parts;
    auto addText = [&](std::size_t from, std::size_t to) {
        if (from >= to)
            return;
        if (!parts.empty() && parts.back().kind == PartKind::Text)
            parts.back().end = to;
        else
            parts.push_back({from, to, PartKind::Text, {}});
    };
    std::size_t pos = 0;
    // A header block first: header lines and their continuations, up to a blank line; not when
    // the text is that one line.
    if (!s.empty() && IsHeaderLine(text(lineAt(0))) && lineAt(0).next < s.size()) {
        std::size_t j = lineAt(0).next;
        while (j < s.size()) {
            const Line l = lineAt(j);
            std::string_view v = text(l);
            if (TrimEnd(v).empty()) {
                j = l.next;
                break;
            }
            if (!(v[0] == ' ' || v[0] == '\t' || IsHeaderLine(v)))
                break;
            j = l.next;
        }
        parts.push_back({0, j, PartKind::Header, {}});
        pos = j;
    }
    std::size_t textFrom = pos;
    // Inside JIS that an escape opened on an earlier line, a line of two-byte codes can be all
    // letters and digits: it continues the run, and starts no block. A blank line ends the run
    // (a writer that lost its closing escape must not hide a block further down).
    bool jisOpen = false;
    while (pos < s.size()) {
        const Line first = lineAt(pos);
        std::string_view l = text(first);
        if (jisOpen || l.find('\x1B') != std::string_view::npos) {
            jisOpen = !TrimEnd(l).empty() && JisOpenAfter(l, jisOpen);
            pos = first.next;
            continue;
        }
        std::size_t q = QuoteLength(l);
        std::string_view prefix = l.substr(0, q);
        // A base64 block: lines of the alphabet with the same quote marks, all as long as the
        // first but the last, which may be shorter. (UTF-7 is of the alphabet too, but its lines
        // are as long as the text makes them.)
        std::size_t j = pos, count = 0, chars = 0, width = 0, lastLine = pos;
        bool lower = false, upper = false, digit = false, ended = false, padded = false;
        while (j < s.size() && !ended) {
            const Line line = lineAt(j);
            std::string_view m = text(line);
            if (count > 0 && TrimEnd(m) == TrimEnd(prefix)) {
                // Blank lines inside a block whose lines so far are all full: when a full line,
                // or a last one that is plainly base64, follows, they are part of it. Cut there,
                // each half would lose the character its seam goes through.
                std::size_t k = line.next;
                while (k < s.size() && TrimEnd(text(lineAt(k))) == TrimEnd(prefix))
                    k = lineAt(k).next;
                if (k >= s.size())
                    break;
                std::string_view after = text(lineAt(k));
                if (after.substr(0, q) != prefix || QuoteLength(after) != q)
                    break;
                std::string_view next = TrimEnd(after.substr(q));
                // A shorter last line must show it is base64 (padding, or whole groups with a
                // digit or a capital inside), not be a word such as "Thanks" below the block.
                const bool coded =
                    next.size() < width && !next.empty() &&
                    (next.back() == '=' ||
                     (next.size() % 4 == 0 &&
                      next.find_first_of("0123456789+/ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1) !=
                          std::string_view::npos));
                if (!IsBase64Line(next, 4) || !(next.size() == width || coded))
                    break;
                j = k;
                continue;
            }
            if (m.substr(0, q) != prefix || QuoteLength(m) != q)
                break;
            std::string_view body = TrimEnd(m.substr(q));
            // (The last line of a block may hold a single group that lost its padding.)
            if (!IsBase64Line(body, count > 0 ? 2 : 4) || (count > 0 && body.size() > width))
                break;
            if (count == 0)
                width = body.size();
            for (std::size_t k = 0; k < body.size() && !(lower && upper && digit); ++k) {
                const char c = body[k];
                lower |= c >= 'a' && c <= 'z';
                upper |= c >= 'A' && c <= 'Z';
                digit |= (c >= '0' && c <= '9') || c == '+' || c == '/';
            }
            chars += body.size();
            ++count;
            lastLine = j;
            j = line.next;
            padded = body.back() == '=';
            ended = padded || body.size() < width || width % 4 != 0;
        }
        // Digits are the surest sign; a long block, or one that is the whole text, needs none.
        bool whole = pos == 0 && s.substr(j).find_first_not_of(" \t\r\n") == std::string_view::npos;
        // A line whose length is no multiple of four is a block's last, or one whose writer left
        // off the padding: alone, only when it is the whole text.
        bool shaped = width % 4 == 0 ? count == 1 || width >= 16 : count == 1 && (padded || whole);
        if (qp && count == 1 && padded)
            shaped = false;
        // A line too short to tell by its letters tells by what it decodes to.
        const bool encodedLine = count == 1 && !qp && EncodesALine(TrimEnd(l.substr(q)));
        if (count > 0 &&
            ((chars >= 16 && lower && upper && (digit || chars >= 32 || whole) && shaped) ||
             encodedLine)) {
            addText(textFrom, pos);
            parts.push_back({pos, j, PartKind::Base64, std::string(prefix)});
            pos = j;
            textFrom = pos;
            continue;
        }
        // Lines of the alphabet that make no block (hex digests, xxd dumps): a block starting on
        // any line but the run's last would end where this one did, with fewer characters and no
        // letter this one lacked, so it is no block either. Only the last line, which may be
        // shorter and so start a narrower block, is looked at again: one pass, not one per line.
        pos = count > 1 ? lastLine : first.next;
    }
    addText(textFrom, s.size());

    // Blank lines around a block are no part of their own: they go with the part before (or,
    // at the start, the part after).
    std::vector<Part> merged;
    for (const Part& p : parts) {
        bool blank = p.kind == PartKind::Text &&
                     s.substr(p.begin, p.end - p.begin).find_first_not_of(" \t\r\n") ==
                         std::string_view::npos;
        if (blank && !merged.empty()) {
            merged.back().end = p.end;
        } else if (!merged.empty() && merged.back().kind == PartKind::Text &&
                   merged.back().begin == 0 && merged.size() == 1 &&
                   s.substr(0, merged.back().end).find_first_not_of(" \t\r\n") ==
                       std::string_view::npos) {
            Part q = p;
            q.begin = 0;
            merged.back() = q;
        } else {
            merged.push_back(p);
        }
    }
    parts.swap(merged);

    // A text part that holds both JIS lines and 8-bit lines is two garbles: cut it where the
    // kind changes (ASCII lines go with the lines before them).
    std::vector<Part> out;
    for (const Part& p : parts) {
        if (p.kind != PartKind::Text) {
            out.push_back(p);
            continue;
        }
        std::vector<Part> pieces;
        LineKind current = LineKind::Ascii;
        for (std::size_t pos = p.begin; pos < p.end;) {
            std::size_t lf = s.find('\n', pos);
            std::size_t next = lf == std::string_view::npos || lf >= p.end ? p.end : lf + 1;
            LineKind k = KindOfLine(s.substr(pos, next - pos));
            if (pieces.empty()) {
                pieces.push_back({pos, next, PartKind::Text, {}});
            } else if (k != LineKind::Ascii && current != LineKind::Ascii && k != current) {
                pieces.push_back({pos, next, PartKind::Text, {}});
            } else {
                pieces.back().end = next;
            }
            if (k != LineKind::Ascii)
                current = k;
            pos = next;
        }
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

// The head of `s` to compare chains on: whole lines up to kSample bytes.
std::string_view Sample(std::string_view s) {
    if (s.size() <= kSample)
        return s;
    std::size_t cut = s.rfind('\n', kSample);
    if (cut == std::string_view::npos || cut < kSample / 2)
        cut = kSample - 1;
    return s.substr(0, cut + 1);
}

// Quote marks off every line of a quoted block, and back on.
std::string Unquote(std::string_view s, std::size_t q) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t lf = s.find('\n', pos);
        std::size_t next = lf == std::string_view::npos ? s.size() : lf + 1;
        std::string_view line = s.substr(pos, next - pos);
        out += line.substr(std::min(q, line.size()));
        pos = next;
    }
    return out;
}

std::string Requote(std::string_view text, const std::string& prefix) {
    std::string out;
    out.reserve(text.size() + text.size() / 32 * prefix.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t lf = text.find('\n', pos);
        std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        out += prefix;
        out += text.substr(pos, next - pos);
        pos = next;
    }
    return out;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

std::string WithoutLost(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t at = s.find(kReplacement, pos);
        out += s.substr(pos, at == std::string_view::npos ? s.size() - pos : at - pos);
        pos = at == std::string_view::npos ? s.size() : at + kReplacement.size();
    }
    return out;
}

// Whether a line beyond ASCII is UTF-8: then the text is not of a single-byte set (and the lines
// that are not UTF-8 are read as Shift-JIS whole and streamed alike).
bool HasUtf8Line(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t lf = bytes.find('\n', pos);
        const std::size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
        const std::string_view line = bytes.substr(pos, next - pos);
        if (HasNonAscii(line) && IsValidUtf8(line))
            return true;
        pos = next;
    }
    return false;
}

// Bytes that are not UTF-8 read as Shift-JIS as they stand. When a single-byte charset reads
// them as plausible text and no Japanese reading reads far better, they are that text, left as
// it is: a Latin-1 "schön" is not two Shift-JIS characters, nor Cyrillic EUC-JP kanji.
// The share of letters that are capitals after a small letter ("рТЙЧЕФ"): the single-byte
// Cyrillic and Greek sets put the same letters at other codes and in other cases, so a reading
// in the wrong one of them has its cases mixed up where the text has none.
double CaseBreaks(std::string_view utf8) {
    std::size_t letters = 0, breaks = 0, upperHigh = 0, lowerHigh = 0, capitals = 0;
    bool lowerBefore = false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto n = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0 || !u_isalpha(c)) {
            lowerBefore = false;
            capitals = 0;
            continue;
        }
        ++letters;
        if (c >= 0x80 && lowerBefore && u_isupper(c))
            ++breaks;
        // ...or a small one after capitals ("ҐХҐй").
        if (c >= 0x80 && capitals >= 2 && u_islower(c))
            ++breaks;
        capitals = u_isupper(c) ? capitals + 1 : 0;
        if (c >= 0x80) {
            upperHigh += u_isupper(c) ? 1 : 0;
            lowerHigh += u_islower(c) ? 1 : 0;
        }
        lowerBefore = u_islower(c);
    }
    // Text is mostly small letters: the wrong Cyrillic set makes them capitals ("НПЦЕФ"), but
    // a heading is capitals too, so this weighs less than a capital inside a word.
    if (upperHigh > 2 * lowerHigh)
        breaks += (upperHigh - 2 * lowerHigh) / 4;
    // A share of the letters beyond ASCII, which are the set's: ASCII words do not dilute it.
    const std::size_t high = upperHigh + lowerHigh;
    (void)letters;
    return high == 0 ? 0.0 : std::min(1.0, static_cast<double>(breaks) / static_cast<double>(high));
}

// What tells the single-byte sets apart where their letters all read as text: the wrong set
// gives a word of the text's own script a letter of another ("nйlkьl"), a lone letter of another
// script ("Se и usata"), or box drawing for quotation marks ("╚-t x2╩"). A share of the words
// and signs beyond ASCII.
double ForeignMarks(std::string_view utf8, bool loneLetters) {
    struct Word {
        std::size_t letters = 0, highLetters = 0;
        bool high = false, mixed = false;
        UScriptCode script = USCRIPT_COMMON;
    };
    std::vector<Word> words;
    std::size_t boxes = 0, counts[3] = {0, 0, 0}; // Latin, Cyrillic, Greek
    Word w;
    bool signBefore = false;
    const auto end = [&] {
        if (w.letters > 0)
            words.push_back(w);
        w = Word{};
    };
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto n = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if ((c >= 0x2500 && c <= 0x25A0) || c == 0x2320 || c == 0x2321) {
            ++boxes;
            end();
            continue;
        }
        // A sign beyond ASCII against a letter ("ksi±żka", "¬ródło") is a letter of another set.
        const bool sign = c >= 0x80 && !u_isalpha(c) && [&] {
            const auto type = u_charType(c);
            return type == U_MATH_SYMBOL || type == U_OTHER_SYMBOL ||
                   type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL ||
                   type == U_OTHER_PUNCTUATION || type == U_OTHER_NUMBER;
        }();
        if (sign) {
            boxes += w.letters > 0 ? 1 : 0;
            signBefore = w.letters == 0;
            end();
            continue;
        }
        // Quotation marks stand against letters, but not between two ("Ś»Ť").
        if (c >= 0x80 && (u_charType(c) == U_INITIAL_PUNCTUATION ||
                          u_charType(c) == U_FINAL_PUNCTUATION)) {
            signBefore = w.letters > 0;
            end();
            continue;
        }
        if (c < 0 || !u_isalpha(c)) {
            signBefore = false;
            end();
            continue;
        }
        if (signBefore) {
            ++boxes;
            signBefore = false;
        }
        UErrorCode err = U_ZERO_ERROR;
        const UScriptCode sc = uscript_getScript(c, &err);
        counts[sc == USCRIPT_CYRILLIC ? 1 : sc == USCRIPT_GREEK ? 2 : 0] += 1;
        if (w.letters > 0 && sc != w.script)
            w.mixed = true;
        w.script = sc;
        w.high = w.high || c >= 0x80;
        w.highLetters += c >= 0x80 ? 1 : 0;
        ++w.letters;
    }
    end();
    // Hungarian's ő and ű are õ and û in Windows-1252, letters of languages without ö and ü.
    const bool umlauts = utf8.find("\xC3\xB6") != std::string_view::npos ||
                         utf8.find("\xC3\xBC") != std::string_view::npos;
    if (umlauts) {
        for (const std::string_view tilde : {"\xC3\xB5", "\xC3\xBB", "\xC3\x95", "\xC3\x9B"})
            for (std::size_t at = utf8.find(tilde); at != std::string_view::npos;
                 at = utf8.find(tilde, at + 2))
                ++boxes;
    }
    const UScriptCode main = counts[1] > counts[0] && counts[1] >= counts[2] ? USCRIPT_CYRILLIC
                             : counts[2] > counts[0]                          ? USCRIPT_GREEK
                                                                              : USCRIPT_LATIN;
    std::size_t bad = boxes, seen = boxes;
    for (const Word& word : words) {
        if (!word.high)
            continue;
        ++seen;
        // A Latin word of letters with marks alone ("ñèñòåì") is Cyrillic in the wrong set.
        const bool marksOnly = word.script == USCRIPT_LATIN && word.letters >= 3 &&
                               word.highLetters == word.letters;
        bad += word.mixed || marksOnly || (loneLetters && word.letters == 1 && word.script != main)
                   ? 1
                   : 0;
    }
    return seen == 0 ? 0.0 : static_cast<double>(bad) / static_cast<double>(seen);
}

void WeighSingleByte(std::string_view bytes, std::vector<Trial>& trials) {
    const auto lettersOverSigns = [](std::string_view utf8) {
        long n = 0;
        const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
        const auto size = static_cast<std::int32_t>(utf8.size());
        for (std::int32_t i = 0; i < size;) {
            UChar32 c;
            U8_NEXT(s, i, size, c);
            if (c >= 0x80)
                n += u_isalpha(c) ? 2 : -1;
        }
        return n;
    };
    Trial best;
    double bestRank = 0, plausible = -1;
    for (std::string_view label : kSingleByteCharsets) {
        Trial t = AsItStands(bytes, label);
        // A reading that gives more signs than letters for the bytes beyond ASCII is no text of
        // the set (nor one with none).
        if (t.invalid > 0 || lettersOverSigns(t.text) <= 0)
            continue;
        // Letters in mixed cases, box drawing, signs inside words are no text; a lone letter of
        // another script only tells the sets apart.
        t.plain = ScoreText(t.text) - 2 * CaseBreaks(t.text) - ForeignMarks(t.text, false);
        plausible = std::max(plausible, t.plain);
        const double rank = t.plain - 0.5 * ForeignMarks(t.text, true);
        if (best.singleByte.empty() || rank > bestRank) {
            best = std::move(t);
            bestRank = rank;
        }
    }
    if (best.singleByte.empty() || plausible < kMinSingleByteScore)
        return;
    best.plain = plausible;
    double japanese = -1;
    for (const Trial& t : trials)
        japanese = std::max(japanese, ScoreText(t.text));
    if (japanese >= best.plain + kJapaneseMargin)
        return;
    // The Shift-JIS reading stays a candidate of its own.
    Trial sjis = std::move(trials.front());
    sjis.unchanged = false;
    sjis.chain = {Step::Cp932};
    sjis.bonus = 0;
    best.bonus = kJapaneseMargin;
    trials.front() = std::move(best);
    trials.push_back(std::move(sjis));
}

std::vector<Trial> TrialsFor(std::string_view bytes, PartKind kind) {
    std::vector<Trial> trials;
    trials.push_back(AsItStands(bytes));
    const bool valid8 = HasNonAscii(bytes) && trials.front().invalid == 0;
    if (valid8)
        trials.front().bonus = kValidUtf8Bonus;
    if (kind == PartKind::Base64) {
        // Cut as a base64 block: as it stands it is no text, whatever its letters score.
        trials.front().bonus = -0.3;
        std::string decoded;
        std::size_t invalid = 0;
        ApplyStep(Step::Base64, bytes, decoded, invalid);
        AddDecodes(decoded, {Step::Base64}, false, trials);
    }
    // A block that looks like base64 may be UTF-7 or a lost-ESC JIS line just as well.
    AddDecodes(bytes, {}, true, trials, kind == PartKind::Base64);
    // An undo that only writes the lost characters of text already destroyed in another number
    // of U+FFFD repairs nothing.
    if (trials.front().text.find(kReplacement) != std::string::npos) {
        const std::string kept = WithoutLost(trials.front().text);
        trials.erase(std::remove_if(trials.begin() + 1, trials.end(),
                                    [&](const Trial& t) { return WithoutLost(t.text) == kept; }),
                     trials.end());
    }
    if (kind == PartKind::Text && HasNonAscii(bytes) && !IsValidUtf8(bytes) && !HasUtf8Line(bytes))
        WeighSingleByte(bytes, trials);
    const bool explained =
        std::any_of(trials.begin(), trials.end(), [](const Trial& t) { return t.mojibake; });
    for (Trial& t : trials) {
        // Undoing mojibake whose marks the text shows is no guess: it wins whenever it reads
        // better at all.
        if (((t.inPlaces && !explained) || t.mojibake) && valid8)
            t.bonus = kValidUtf8Bonus + kKeepBonus +
                      kStepCost * static_cast<double>(t.chain.size());
        Rate(t);
    }
    std::stable_sort(trials.begin(), trials.end(),
                     [](const Trial& a, const Trial& b) { return a.score > b.score; });
    // Decoding base64 or quoted-printable that reads as no text at all (an attachment, a
    // word that merely looks encoded) loses to leaving the text alone.
    if (!trials.front().unchanged && KindOf(trials.front().chain.front()) == StepKind::Bytes &&
        trials.front().score < kMinRepairScore) {
        auto keep = std::find_if(trials.begin(), trials.end(),
                                 [](const Trial& t) { return t.unchanged; });
        std::rotate(trials.begin(), keep, keep + 1);
    }
    return trials;
}

// The chain's repair of a whole part, quote marks handled; the line break that ended a base64
// block is kept after its text.
std::string RunPart(const Trial& t, std::string_view bytes, const Part& part, std::size_t& invalid) {
    if (t.unchanged)
        return AsItStands(bytes, t.singleByte).text;
    std::string unquoted;
    std::string_view in = bytes;
    if (!part.prefix.empty()) {
        unquoted = Unquote(bytes, part.prefix.size());
        in = unquoted;
    }
    std::string text;
    if (!RunChain(t.chain, in, text, &invalid))
        return AsItStands(bytes).text;
    // By the chain, not by how the part was cut: a block of the base64 alphabet read as
    // quoted-printable ends where its soft break says, as it does when streamed.
    if (!t.chain.empty() && t.chain.front() == Step::Base64) {
        if (!text.empty() && text.back() != '\n' && !bytes.empty() && bytes.back() == '\n')
            text += bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' ? "\r\n" : "\n";
    }
    // Whatever read the quoted block, its quote marks go back on.
    if (!part.prefix.empty())
        text = Requote(text, part.prefix);
    return text;
}

Candidate ToCandidate(const Trial& t) {
    Candidate c;
    c.chain = t.chain;
    c.score = t.score;
    c.unchanged = t.unchanged;
    c.invalid = t.invalid;
    c.plausible = t.plain >= kMinRepairScore;
    c.singleByte = t.singleByte;
    c.whatEn = DescribeChainEn(t.chain);
    c.whatJa = DescribeChainJa(t.chain);
    return c;
}

// Why the text was left as it is although readings of it were weighed: `closest` is the best of
// them.
void SayLeftAsItIs(Candidate& keep, const Trial& kept, const Trial& closest) {
    if (!kept.singleByte.empty()) {
        keep.whatEn = "Left as it is: reads as " + kept.singleByte +
                      " text, and no Japanese reading reads clearly better (the closest was " +
                      ChainName(closest.chain) + ").";
        keep.whatJa = res::LeftAsItIsJa(kept.singleByte, ChainName(closest.chain));
        return;
    }
    keep.whatEn = "Left as it is: no reading reads clearly better than the text as it stands "
                  "(the closest was " +
                  ChainName(closest.chain) + ").";
    keep.whatJa = res::LeftAsItIsJa({}, ChainName(closest.chain));
}

struct PartResult {
    Part part;
    std::vector<Trial> trials;
    std::string text;
    std::size_t invalid = 0;
};

PartResult DiagnosePart(std::string_view all, const Part& part) {
    PartResult r;
    r.part = part;
    std::string_view bytes = all.substr(part.begin, part.end - part.begin);
    std::string unquoted;
    std::string_view view = bytes;
    if (!part.prefix.empty()) {
        unquoted = Unquote(Sample(bytes), part.prefix.size());
        view = unquoted;
    }
    std::string_view sample = Sample(view);
    r.trials = TrialsFor(sample, part.kind);
    const Trial& best = r.trials.front();
    if (sample.size() == bytes.size() && part.kind != PartKind::Base64) {
        r.text = best.text;
        r.invalid = best.invalid;
    } else {
        r.text = RunPart(best, bytes, part, r.invalid);
    }
    return r;
}

} // namespace

std::vector<Candidate> Diagnose(std::string_view bytes, const DiagnoseOptions& options) {
    std::vector<Part> parts = Cut(bytes, QuotedPrintableThroughout(bytes));
    std::vector<Candidate> out;
    if (parts.size() <= 1) {
        Part whole{0, bytes.size(), parts.empty() ? PartKind::Text : parts[0].kind,
                   parts.empty() ? std::string() : parts[0].prefix};
        PartResult r = DiagnosePart(bytes, whole);
        for (std::size_t i = 0; i < r.trials.size(); ++i) {
            Candidate c = ToCandidate(r.trials[i]);
            if (i == 0) {
                c.text = std::move(r.text);
                c.invalid = r.invalid;
                if (c.unchanged && r.trials.size() > 1)
                    SayLeftAsItIs(c, r.trials[0], r.trials[1]);
            } else if (options.textsWithin >= 0 &&
                       r.trials[i].score >= r.trials.front().score - options.textsWithin) {
                c.text = RunPart(r.trials[i], bytes, whole, c.invalid);
            } else {
                c.text = std::move(r.trials[i].text);
            }
            c.parts.push_back(
                {0, bytes.size(), 0, c.text.size(), c.chain, whole.prefix, c.singleByte});
            out.push_back(std::move(c));
        }
        return out;
    }

    // Several parts: each repaired by its own best chain.
    Candidate joined;
    double weighted = 0;
    std::size_t largest = 0;
    std::string en, ja;
    for (const Part& part : parts) {
        PartResult r = DiagnosePart(bytes, part);
        const Trial& best = r.trials.front();
        RepairPart rp{part.begin, part.end, joined.text.size(), 0,
                      best.unchanged ? std::vector<Step>{} : best.chain, part.prefix,
                      best.unchanged ? best.singleByte : std::string()};
        joined.text += r.text;
        rp.outEnd = joined.text.size();
        joined.invalid += r.invalid;
        weighted += best.score * static_cast<double>(part.end - part.begin);
        if (!best.unchanged) {
            joined.unchanged = false;
            if (part.end - part.begin > largest) {
                largest = part.end - part.begin;
                joined.chain = best.chain;
            }
            if (!en.empty()) {
                en += "; ";
                ja += res::kSentenceEndJa;
            }
            en += DescribeChainEn(best.chain);
            en.pop_back();
            ja += DescribeChainJa(best.chain);
            ja.resize(ja.size() - res::kSentenceEndJa.size());
        }
        joined.parts.push_back(std::move(rp));
    }
    Trial whole = AsItStands(bytes);
    Rate(whole);
    Candidate keep = ToCandidate(whole);
    keep.text = std::move(whole.text);
    keep.parts.push_back({0, bytes.size(), 0, keep.text.size(), {}, {}, {}});
    if (largest == 0) {
        // Every part as it stands, each read as it reads best (a European set, say).
        keep.text = std::move(joined.text);
        keep.parts.back().outEnd = keep.text.size();
        // A part read in a European set says so, so that a stream past the head reads the same.
        if (std::any_of(joined.parts.begin(), joined.parts.end(),
                        [](const RepairPart& p) { return !p.singleByte.empty(); }))
            keep.parts = std::move(joined.parts);
        out.push_back(std::move(keep));
        return out;
    }
    joined.score = weighted / static_cast<double>(bytes.size());
    joined.plausible = ScoreText(joined.text) >= kMinRepairScore;
    std::size_t repaired = 0;
    for (const auto& p : joined.parts)
        repaired += p.chain.empty() ? 0 : 1;
    joined.whatEn = "Repaired " + std::to_string(repaired) + " of " +
                    std::to_string(joined.parts.size()) + " parts separately: " + en + ".";
    joined.whatJa = res::PartsRepairedJa(joined.parts.size(), repaired, ja);
    out.push_back(std::move(joined));
    out.push_back(std::move(keep));
    (void)options;
    return out;
}

Candidate Repair(std::string_view bytes) { return std::move(Diagnose(bytes).front()); }

} // namespace kevo
