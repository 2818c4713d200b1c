// Candidates: each reading of a part weighed against the text as it stands (and against clean
// European text in a single-byte set), the best run over the whole part.

#include "DiagnoseParts.h"

#include "ForeignCharset.h"
#include "Languages.h"
#include "Mojibake.h"
#include "StepTexts.h"
#include "Steps.h"
#include "Unicode.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace kevo::diagnosis {

// The text as it stands: each line UTF-8 when it is valid, else Shift-JIS.
Trial AsItStands(std::string_view bytes, std::string_view singleByte) {
    Trial t;
    t.unchanged = true;
    t.singleByte = singleByte;
    ReadAsItStands(bytes, t.text, t.invalid, singleByte);
    return t;
}

void Rate(Trial& t, std::size_t lost) {
    t.plain = ScoreText(t.text);
    // (Whether it reads as text at all is for the text as it is, gaps and all.)
    t.score = (lost > 0 ? ScoreText(t.text, lost) : t.plain) -
              kStepCost * static_cast<double>(t.chain.size()) + t.bonus;
    if (t.unchanged)
        t.score += kKeepBonus;
}

// Full-width kana take lead bytes (0x82, 0x83 in Shift-JIS; 0xA4, 0xA5 in EUC-JP) that text in a
// single-byte set seldom holds, so no misreading of such text gives them.
bool PlainlyJapanese(std::string_view utf8) {
    std::size_t kana = 0, high = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const char32_t c = NextUtf8(p, end);
        ++high;
        kana += (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) ? 1 : 0;
    }
    return kana >= 8 && kana * 4 >= high;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Whether `a` and `b` are the same text once every U+FFFD is taken out of both; read only as far
// as the first difference.
bool SameWithoutLost(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        while (a.substr(i, kReplacement.size()) == kReplacement)
            i += kReplacement.size();
        while (b.substr(j, kReplacement.size()) == kReplacement)
            j += kReplacement.size();
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i++] != b[j++])
            return false;
    }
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
// `headings`: whether text mostly in capitals counts too.
double CaseBreaks(std::string_view utf8, bool headings = true) {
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
    if (headings && upperHigh > 2 * lowerHigh)
        breaks += (upperHigh - 2 * lowerHigh) / 4;
    // A share of the letters beyond ASCII, which are the set's: ASCII words do not dilute it.
    const std::size_t high = upperHigh + lowerHigh;
    (void)letters;
    return high == 0 ? 0.0 : std::min(1.0, static_cast<double>(breaks) / static_cast<double>(high));
}

bool IsQuoteOrApostrophe(UChar32 c) {
    return c == 0xB4 || u_charType(c) == U_INITIAL_PUNCTUATION ||
           u_charType(c) == U_FINAL_PUNCTUATION;
}

// The dashes, the ellipsis and the euro sign that the Windows sets added: text writes them
// between words ("gut – sehr gut", "[…]", "10€") as it writes quotation marks.
char WindowsPunctuation(UChar32 c) {
    switch (c) {
    case 0x2013:
    case 0x2014:
        return '-';
    case 0x2026:
        return '.';
    case 0x20AC:
        return '$';
    default:
        return 0;
    }
}

// `utf8` with its quotation marks, apostrophes and Windows punctuation as ASCII's: the scorer
// takes "«", "´" and "…" for the stuff of mojibake, which in text of a single-byte set they are
// not.
std::string QuotesAsAscii(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto n = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c >= 0x80 && IsQuoteOrApostrophe(c))
            out += '"';
        else if (const char ascii = WindowsPunctuation(c))
            out += ascii;
        else
            out.append(utf8.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    }
    return out;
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
        UChar32 first = 0, last = 0;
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
        // An apostrophe ("it’s", "programma´s") belongs between letters.
        if (c == 0x2019 || c == 0xB4) {
            signBefore = false;
            end();
            continue;
        }
        // A sign beyond ASCII against a letter ("ksi±żka", "¬ródło") is a letter of another set.
        // (An ellipsis ends a word: "wait…".)
        const bool sign = c >= 0x80 && c != 0x2026 && !u_isalpha(c) && [&] {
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
        if (w.letters == 0)
            w.first = c;
        w.last = c;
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
        // A Latin letter with a mark alone is a word only where a language writes one ("à",
        // "è", "å"); a word between the capital and the small form of one letter with a mark,
        // and none between, is quoted ("Ťsetť": guillemets in the wrong set).
        const bool lone = word.script == USCRIPT_LATIN && word.letters == 1 && word.first >= 0x80 &&
                          std::u32string_view(U"àáèéìòóùåäøöü").find(static_cast<char32_t>(
                              u_tolower(word.first))) == std::u32string_view::npos;
        const bool quoted = word.script == USCRIPT_LATIN && word.letters >= 2 &&
                            word.highLetters == 2 && word.first >= 0x80 && word.last >= 0x80 &&
                            u_isupper(word.first) && u_tolower(word.first) == word.last;
        bad += word.mixed || marksOnly || lone || quoted ||
                       (loneLetters && word.letters == 1 && word.script != main)
                   ? 1
                   : 0;
    }
    return seen == 0 ? 0.0 : static_cast<double>(bad) / static_cast<double>(seen);
}

// Whether `utf8` holds a C1 control (U+0080-U+009F, 0xC2 then 0x80-0x9F).
bool HasC1Control(std::string_view utf8) {
    for (std::size_t at = utf8.find('\xC2'); at != std::string_view::npos && at + 1 < utf8.size();
         at = utf8.find('\xC2', at + 1)) {
        const auto next = static_cast<unsigned char>(utf8[at + 1]);
        if (next >= 0x80 && next <= 0x9F)
            return true;
    }
    return false;
}

// What a bit a letter worse in its best language costs a reading's rank between the sets, and
// the most it can cost.
constexpr double kBitsWeight = 0.1;
constexpr double kMostBits = 10;

struct Alphabet {
    const char* language;
    std::u32string_view letters; // beyond ASCII, small
};
constexpr Alphabet kAlphabets[] = {
#include "Alphabets.inc"
};

// The share of the Latin letters beyond ASCII that the language holding most of them lacks: a
// reading in the wrong one of the sister sets gives letters no one language writes together
// ("Poøadí èlenù" for Czech, "Větąí" for "Větší").
double AlphabetMisfit(std::string_view utf8) {
    std::vector<std::pair<char32_t, std::size_t>> seen;
    std::size_t total = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto n = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0x80 || !u_isalpha(c))
            continue;
        UErrorCode err = U_ZERO_ERROR;
        if (uscript_getScript(c, &err) != USCRIPT_LATIN)
            continue;
        const auto small = static_cast<char32_t>(u_tolower(c));
        auto at = std::find_if(seen.begin(), seen.end(),
                               [&](const auto& e) { return e.first == small; });
        if (at == seen.end())
            seen.emplace_back(small, 1);
        else
            ++at->second;
        ++total;
    }
    if (total == 0)
        return 0.0;
    std::size_t best = 0;
    for (const Alphabet& a : kAlphabets) {
        std::size_t held = 0;
        for (const auto& [letter, count] : seen)
            held += a.letters.find(letter) != std::u32string_view::npos ? count : 0;
        best = std::max(best, held);
    }
    return static_cast<double>(total - best) / static_cast<double>(total);
}

struct Reading {
    Trial trial;
    double rank; // between the sets
    LanguageFit fit;
    bool fitted; // whether `fit` is known yet
};

// Whether the letters and signs beyond ASCII read as some language: a few bits a pair where a
// wrong set, or Japanese read in one, gives six or more; and enough of them to tell.
bool ReadsAsLanguage(const LanguageFit& fit) {
    return fit.pairs >= 6 && fit.pairBits <= 4.5;
}

// Readings in sets that differ give different letters: each loses rank by how much worse than
// the best it reads in its best language, per letter or sign beyond ASCII (a few bits a letter
// where a language writes the one and no language the other beside its neighbours).
void RankByLanguage(std::vector<Reading>& readings) {
    if (readings.size() < 2)
        return;
    for (Reading& r : readings) {
        if (!r.fitted)
            r.fit = FitLanguage(r.trial.text);
        r.fitted = true;
    }
    double least = readings.front().fit.bits;
    for (const Reading& r : readings)
        least = std::min(least, r.fit.bits);
    for (Reading& r : readings) {
        const double worse =
            (r.fit.bits - least) / static_cast<double>(std::max<std::size_t>(1, r.fit.high));
        r.rank -= kBitsWeight * std::min(worse, kMostBits);
    }
}

// How well such words of a Japanese reading must read: kana and common kanji, not the odd
// half-width kana or rare kanji that any bytes give.
constexpr double kPlainWords = 0.5;

} // namespace

std::string WordsBeyondAscii(std::string_view utf8) {
    std::string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t end = utf8.find_first_of(" \t\r\n", pos);
        const std::string_view word =
            utf8.substr(pos, (end == std::string_view::npos ? utf8.size() : end) - pos);
        if (HasNonAscii(word)) {
            if (!out.empty())
                out += ' ';
            out += word;
        }
        pos = end == std::string_view::npos ? utf8.size() : end + 1;
    }
    return out;
}

namespace {

void WeighSingleByte(std::string_view bytes, std::vector<Trial>& trials) {
    // Reading the text in each single-byte set costs several passes over it: not worth it where
    // a reading without a lost byte is plainly Japanese.
    if (std::any_of(trials.begin(), trials.end(),
                    [](const Trial& t) { return t.invalid == 0 && PlainlyJapanese(t.text); }))
        return;
    const auto lettersOverSigns = [](std::string_view utf8) {
        long n = 0;
        const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
        const auto size = static_cast<std::int32_t>(utf8.size());
        for (std::int32_t i = 0; i < size;) {
            UChar32 c;
            U8_NEXT(s, i, size, c);
            // (Quotation marks and apostrophes are the text's as much as its letters: German
            // puts »« round a name, Swedish ”” and Dutch writes "programma´s"; so are dashes.)
            if (c >= 0x80)
                n += u_isalpha(c)                                             ? 2
                     : IsQuoteOrApostrophe(c) || WindowsPunctuation(c) != 0 ? 1
                                                                              : -1;
        }
        return n;
    };
    std::vector<Reading> readings;
    double plausible = -1;
    for (std::string_view label : kSingleByteCharsets) {
        Reading r{AsItStands(bytes, label), 0, {}, false};
        Trial& t = r.trial;
        // A reading that gives more signs than letters for the bytes beyond ASCII is no text of
        // the set (nor one with none).
        // Nor is one that gives C1 controls: ISO-8859 text holds none, and they stand for the
        // codes a Windows set leaves undefined ("ƒJ\u0081[" is Shift-JIS's "カー").
        if (t.invalid > 0 || HasC1Control(t.text) || lettersOverSigns(t.text) <= 0)
            continue;
        // Letters in mixed cases, box drawing, signs inside words are no text; a lone letter of
        // another script only tells the sets apart. Capitals are, where their letters read as a
        // language ("--bytes=ОГРАНИЧЕЊ", "EXPRESIÓN").
        double breaks = CaseBreaks(t.text);
        const double inWords = CaseBreaks(t.text, false);
        if (breaks > inWords) {
            r.fit = FitLanguage(t.text);
            r.fitted = true;
            if (ReadsAsLanguage(r.fit))
                breaks = inWords;
        }
        t.plain = ScoreText(QuotesAsAscii(t.text)) - 2 * breaks - ForeignMarks(t.text, false);
        plausible = std::max(plausible, t.plain);
        // Between the sets, capitals are no mark of the wrong one ("ΑΡΧΕΙΟ" in KOI8-R is
        // "аявеио"): the letter pairs tell where a wrong set made them.
        r.rank = t.plain + 2 * (breaks - inWords) -
                 0.5 * ForeignMarks(t.text, true) - 0.5 * AlphabetMisfit(t.text);
        readings.push_back(std::move(r));
    }
    if (readings.empty() || plausible < kMinSingleByteScore)
        return;
    RankByLanguage(readings);
    Trial best = std::move(std::max_element(readings.begin(), readings.end(),
                                            [](const Reading& a, const Reading& b) {
                                                return a.rank < b.rank;
                                            })
                               ->trial);
    best.plain = plausible;
    // Also weighed on the words that hold something beyond ASCII, where a Japanese reading loses
    // no byte and reads well there: both readings share the rest, and a line of ASCII around one
    // word would hide that "‚Í" is no word where "は" is one.
    double japanese = -1, japaneseWords = -1;
    for (const Trial& t : trials) {
        japanese = std::max(japanese, ScoreText(t.text));
        if (t.invalid == 0)
            japaneseWords = std::max(japaneseWords, ScoreText(WordsBeyondAscii(t.text)));
    }
    const std::string words = WordsBeyondAscii(best.text);
    if (japanese >= best.plain + kJapaneseMargin ||
        (japaneseWords >= kPlainWords &&
         japaneseWords >= ScoreText(words) - 2 * CaseBreaks(words) - ForeignMarks(words, false) +
                              kJapaneseMargin))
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
        const std::string_view kept = trials.front().text;
        trials.erase(std::remove_if(trials.begin() + 1, trials.end(),
                                    [&](const Trial& t) { return SameWithoutLost(t.text, kept); }),
                     trials.end());
    }
    if (kind == PartKind::Text && HasNonAscii(bytes) && !IsValidUtf8(bytes) && !HasUtf8Line(bytes))
        WeighSingleByte(bytes, trials);
    const bool explained =
        std::any_of(trials.begin(), trials.end(), [](const Trial& t) { return t.mojibake; });
    // UTF-8 that holds U+FFFD lost characters before it came: those are weighed as gaps in every
    // reading, or an undo that takes away the garbage beside them would read worse for its
    // being shorter. (Not so where the bytes are no UTF-8: there U+FFFD is what a reading lost.)
    std::size_t lost = 0;
    if (valid8) {
        for (std::size_t at = trials.front().text.find(kReplacement); at != std::string::npos;
             at = trials.front().text.find(kReplacement, at + kReplacement.size()))
            ++lost;
    }
    for (Trial& t : trials) {
        // Undoing mojibake whose marks the text shows is no guess: it wins whenever it reads
        // better at all.
        if (((t.inPlaces && !explained) || t.mojibake) && valid8)
            t.bonus = kValidUtf8Bonus + kKeepBonus +
                      kStepCost * static_cast<double>(t.chain.size());
        Rate(t, lost);
    }
    std::stable_sort(trials.begin(), trials.end(),
                     [](const Trial& a, const Trial& b) { return a.score > b.score; });
    // Decoding base64 or quoted-printable that reads as no text at all (an attachment, a
    // word that merely looks encoded) loses to leaving the text alone; so does UTF-16 without a
    // byte-order mark, a guess that a few bytes of any text can pass ("hi \x9D!\n" reads as a
    // kanji and two signs).
    const auto guess = [](Step s) {
        return KindOf(s) == StepKind::Bytes || s == Step::Utf16Le || s == Step::Utf16Be;
    };
    if (!trials.front().unchanged && guess(trials.front().chain.front()) &&
        trials.front().score < kMinRepairScore) {
        auto keep = std::find_if(trials.begin(), trials.end(),
                                 [](const Trial& t) { return t.unchanged; });
        std::rotate(trials.begin(), keep, keep + 1);
    }
    return trials;
}

} // namespace

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The whole lines of nothing but blanks at the start of `bytes`, and at its end.
std::size_t BlankLinesBefore(std::string_view bytes) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < bytes.size() && IsBlank(bytes[i]); ++i) {
        if (bytes[i] == '\n')
            end = i + 1;
    }
    return end;
}

std::size_t BlankLinesAfter(std::string_view bytes) {
    std::size_t start = bytes.size();
    while (start > 0 && IsBlank(bytes[start - 1]))
        --start;
    // From the start of the line after the last one that holds anything.
    const std::size_t lf = bytes.find('\n', start);
    return lf == std::string_view::npos ? 0 : bytes.size() - (lf + 1);
}

} // namespace

// The chain's repair of a whole part, quote marks handled; the line break that ended a base64
// block is kept after its text.
std::string RunPart(const Trial& t, std::string_view bytes, const Part& part, std::size_t& invalid) {
    if (t.unchanged)
        return AsItStands(bytes, t.singleByte).text;
    // Blank lines before and after a base64 block went with it when the text was cut: base64
    // would skip them, so they are kept as they came, around its text.
    if (!t.chain.empty() && t.chain.front() == Step::Base64) {
        const std::size_t before = BlankLinesBefore(bytes);
        const std::size_t after = BlankLinesAfter(bytes.substr(before));
        if (before + after > 0 && before + after < bytes.size()) {
            std::string text(bytes.substr(0, before));
            text += RunPart(t, bytes.substr(before, bytes.size() - before - after), part, invalid);
            text += bytes.substr(bytes.size() - after);
            return text;
        }
    }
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

PartResult DiagnosePart(std::string_view all, const Part& part, bool text) {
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
    if (!text)
        return r;
    if (sample.size() == bytes.size() && part.kind != PartKind::Base64) {
        r.text = best.text;
        r.invalid = best.invalid;
    } else {
        r.text = RunPart(best, bytes, part, r.invalid);
    }
    return r;
}

} // namespace kevo::diagnosis
