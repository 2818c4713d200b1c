// How much a text reads like Japanese or plain text.
//
// Each character that is not white space earns a value (kana and common kanji high, ASCII in
// words fair, noise negative), and the score is their mean. The values of kana and kanji come
// from how often they occur in real Japanese text (CharStats.inc). The marks that a garble
// leaves behind lower the value of the characters that make them up: base64 runs, "=XX"
// escapes, "=1B", "$B...(B" without its ESC, encoded words left as they stand, and half-width
// kana next to kanji (UTF-8 read as code page 932 gives exactly that mix).
//
// Text in other languages is not noise: a letter of an alphabet (Latin with its diacritics,
// Greek, Cyrillic, Hebrew, Arabic, Thai, Hangul and the like) next to a letter of the same script
// is part of a word and earns a word's value. What marks mojibake of UTF-8 read as Windows-1252
// or Latin-1 is not the accented letters but their order: a letter that would be a UTF-8 lead
// byte followed by the characters of continuation bytes ("Ã©", "â€™"), which no language writes.

#include "Diagnose.h"
#include "Steps.h"
#include "Cp932.h"
#include "Mojibake.h"
#include "Unicode.h"

#include <array>
#include <cstdint>

namespace kevo {
namespace {

struct CharClass {
    std::uint32_t code;
    std::uint8_t cls;
};

constexpr CharClass kCharStats[] = {
#include "CharStats.inc"
};

// Value table for U+3000..U+9FFF and U+FF00..U+FFFF, built from kCharStats on first use.
constexpr char32_t kCjkBegin = 0x3000, kCjkEnd = 0xA000;

struct Values {
    std::array<float, kCjkEnd - kCjkBegin> cjk{};
    std::array<float, 0x100> fullwidth{};
    Values() {
        for (char32_t c = kCjkBegin; c < kCjkEnd; ++c) {
            float v = 0;
            if (c >= 0x3041 && c <= 0x309F)
                v = 0.8f; // hiragana
            else if (c >= 0x30A1 && c <= 0x30FE)
                v = 0.7f; // katakana
            else if (c >= 0x4E00)
                v = -0.15f; // a kanji outside JIS level 1 that the texts never use
            else if (c < 0x3040)
                v = 0.1f; // CJK marks
            else
                v = -0.5f; // Hangul compatibility letters, CJK extension blocks and the like
            cjk[c - kCjkBegin] = v;
        }
        for (const auto& e : kCharStats) {
            // Class 0 is an unused level 1 kanji; 1..9 grow with how common the character is.
            float v = e.cls == 0 ? 0.45f : 0.5f + 0.06f * static_cast<float>(e.cls);
            if (e.code >= kCjkBegin && e.code < kCjkEnd) {
                float& slot = cjk[e.code - kCjkBegin];
                slot = slot > v ? slot : v;
            } else if (e.code >= 0xFF00 && e.code <= 0xFFFF) {
                fullwidth[e.code - 0xFF00] = v;
            }
        }
        for (char32_t c = 0xFF01; c <= 0xFF5E; ++c) // full-width ASCII
            fullwidth[c - 0xFF00] = fullwidth[c - 0xFF00] > 0.6f ? fullwidth[c - 0xFF00] : 0.6f;
        for (char32_t c = 0xFF61; c <= 0xFF9F; ++c) // half-width kana: see the neighbour rule
            fullwidth[c - 0xFF00] = 0.2f;
    }
};

const Values& Table() {
    static const Values values;
    return values;
}

bool IsKanji(char32_t c) { return c >= 0x4E00 && c < 0xA000; }
bool IsHalfKana(char32_t c) { return c >= 0xFF61 && c <= 0xFF9F; }
bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool IsB64(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/';
}

// U+FFFD: what a reading could not read.
constexpr float kReplacementValue = -3.0f;

float LatinValue(char32_t c) {
    if (c < 0x20 || c == 0x7F)
        return -2.0f; // control (tab and line breaks are skipped before)
    if (c < 0x80) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            return 0.55f;
        return 0.35f;
    }
    if (c < 0xA0)
        return -2.0f; // C1 control
    switch (c) {
    case 0xA7: case 0xA8: case 0xB0: case 0xB1: case 0xB4: case 0xB6: case 0xD7: case 0xF7:
        return 0.2f; // signs code page 932 holds too
    default:
        break;
    }
    if (c < 0x100)
        return -0.4f; // Latin-1 letters and signs: what mojibake of Japanese is made of
    if (c < 0x250)
        return -0.4f;
    if (c >= 0x391 && c <= 0x3C9)
        return 0.1f; // Greek: JIS row 6
    if (c >= 0x401 && c <= 0x451)
        return 0.1f; // Cyrillic: JIS row 7
    if (c >= 0x2000 && c <= 0x206F) {
        switch (c) {
        case 0x2010: case 0x2015: case 0x2018: case 0x2019: case 0x201C: case 0x201D:
        case 0x2020: case 0x2021: case 0x2025: case 0x2026: case 0x2030: case 0x2032:
        case 0x2033: case 0x203B:
            return 0.4f; // punctuation code page 932 holds
        default:
            return -0.4f; // the rest of Windows-1252's specials (‚ „ ˆ ‹ ...) and spaces
        }
    }
    if (c >= 0xE000 && c <= 0xF8FF)
        return -1.5f; // private use
    if (c == 0xFFFD)
        return kReplacementValue;
    if (c >= 0x2100 && c <= 0x27FF)
        return 0.2f; // arrows, maths, circled numbers, boxes
    if (c >= 0x1F000)
        return 0.1f; // emoji
    return -0.3f;
}

// The characters Windows-1252 gives for the bytes 0x80-0x9F.
bool IsCp1252Special(char32_t c) {
    switch (c) {
    case 0x20AC: case 0x201A: case 0x0192: case 0x201E: case 0x2026: case 0x2020: case 0x2021:
    case 0x02C6: case 0x2030: case 0x0160: case 0x2039: case 0x0152: case 0x017D: case 0x2018:
    case 0x2019: case 0x201C: case 0x201D: case 0x2022: case 0x2013: case 0x2014: case 0x02DC:
    case 0x2122: case 0x0161: case 0x203A: case 0x0153: case 0x017E: case 0x0178:
        return true;
    default:
        return false;
    }
}

// A UTF-8 continuation byte as Windows-1252 or Latin-1 shows it.
bool IsContinuationChar(char32_t c) { return (c >= 0x80 && c <= 0xBF) || IsCp1252Special(c); }

// How many continuation bytes follow the UTF-8 lead byte that Latin-1 shows as `c`; 0 for none.
int ContinuationsAfter(char32_t c) {
    if (c >= 0xC2 && c <= 0xDF)
        return 1;
    if (c >= 0xE0 && c <= 0xEF)
        return 2;
    if (c >= 0xF0 && c <= 0xF4)
        return 3;
    return 0;
}

// The script of an alphabetic letter beyond ASCII, 0 for none. ASCII letters are Latin.
int ScriptOf(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return 1;
    if (c < 0xC0)
        return 0;
    // Kana, kanji and the forms above them, most of what is scored: no script of words but
    // Hangul lies there.
    if (c >= 0x3000)
        return c >= 0xAC00 && c <= 0xD7A3 ? 42 : 0;
    if (c < 0x250) {
        // The letters Windows-1252 puts among its signs are what its mojibake is made of.
        if (c == 0xD7 || c == 0xF7 || IsCp1252Special(c))
            return 0;
        return 1;
    }
    if (c >= 0x1E00 && c <= 0x1EFF)
        return 1; // Vietnamese and other Latin letters with two marks
    if (c >= 0x370 && c <= 0x3FF)
        return 2;
    if (c >= 0x400 && c <= 0x52F)
        return 3;
    if (c >= 0x530 && c <= 0x58F)
        return 4; // Armenian
    if (c >= 0x590 && c <= 0x5FF)
        return 5;
    if (c >= 0x600 && c <= 0x6FF)
        return 6;
    if (c >= 0x900 && c <= 0xDFF)
        return 7 + static_cast<int>((c - 0x900) >> 7); // the Indic scripts, one block each
    if (c >= 0xE00 && c <= 0xE7F)
        return 40; // Thai
    if (c >= 0x10A0 && c <= 0x10FF)
        return 41; // Georgian
    if (c >= 0xAC00 && c <= 0xD7A3)
        return 42; // Hangul syllables
    return 0;
}

// A letter inside a word of its own script.
constexpr float kWordLetter = 0.5f;

bool IsAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
// What LatinValue gives an ASCII letter or digit.
constexpr float kAsciiWordValue = 0.55f;

} // namespace

double ScoreText(std::string_view utf8, std::size_t lost) {
    const Values& t = Table();
    const auto* begin = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = begin + utf8.size();
    double sum = 0;
    std::size_t count = 0;
    char32_t prev = 0;
    bool prevHalfAfterKanji = false;
    bool jisRun = false;
    // A letter beyond ASCII that had no letter of its script before it: it scored its own value,
    // and becomes a word letter when one of its script follows.
    int pendingScript = 0;
    float pendingValue = 0;
    int prevScript = 0;
    // A possible mojibake sequence: the continuations still wanted, and what its characters
    // scored so far (taken back when the sequence completes).
    int wanted = 0;
    double seqSum = 0;
    std::size_t seqCount = 0;
    auto word = [&](int script, float& v) {
        if (script != 0 && script == prevScript) {
            if (pendingScript == script)
                sum += kWordLetter - pendingValue;
            v = script == 1 && v >= kWordLetter ? v : kWordLetter;
        }
        pendingScript = 0;
    };
    // A run of base64 characters in progress: its start and whether it mixes kinds.
    const unsigned char* runStart = nullptr;
    bool runLower = false, runUpper = false, runDigit = false;
    auto endRun = [&](const unsigned char* at) {
        if (!runStart)
            return;
        auto len = static_cast<std::size_t>(at - runStart);
        // A word of twenty or more letters mixing cases and digits (or of thirty-two mixing
        // cases) is not prose: it is what base64 looks like. Its characters move from the ASCII
        // value to a penalty.
        if (len >= 20 && runLower && runUpper && (runDigit || len >= 32))
            sum -= 1.05 * static_cast<double>(len);
        runStart = nullptr;
        runLower = runUpper = runDigit = false;
    };
    for (const unsigned char* p = begin; p < end;) {
        const unsigned char* at = p;
        unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            if (IsB64(b)) {
                if (!runStart)
                    runStart = at;
                runLower |= b >= 'a' && b <= 'z';
                runUpper |= b >= 'A' && b <= 'Z';
                runDigit |= (b >= '0' && b <= '9') || b == '+' || b == '/';
            } else {
                endRun(at);
            }
            wanted = 0;
            if (b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '\f') {
                prev = b;
                prevScript = 0;
                pendingScript = 0;
                prevHalfAfterKanji = false;
                jisRun = jisRun && b != '\n' && b != '\r';
                continue;
            }
            // ISO-2022-JP left undecoded: ESC $ B starts pairs that are no text, ESC ( ends them.
            if (b == 0x1B && p < end)
                jisRun = *p == '$';
            float v = jisRun && b != 0x1B ? -0.5f : LatinValue(b);
            if (b == '=' && end - p >= 2 && IsHex(p[0]) && IsHex(p[1])) {
                // "=XX": a quoted-printable escape, "=1B" a JIS escape left as text.
                v = -0.7f;
                sum += 2 * -0.7 - 2 * 0.55;
                if (p[0] == '1' && p[1] == 'B')
                    sum -= 1.0;
            } else if (b == '=' && (end - p == 0 || p[0] == '\n' || p[0] == '\r')) {
                v = -0.7f; // a soft line break
            } else if (b == '=' && end - p >= 1 && p[0] == '?') {
                // "=?charset?B?...?=" left as it stands.
                const unsigned char* q = p + 1;
                int marks = 0;
                while (q < end && *q > ' ' && *q < 0x7F && marks < 3)
                    marks += *q++ == '?';
                if (marks == 3 && q < end && *q == '=')
                    sum -= 0.7 * static_cast<double>(q - at);
            } else if (b == '$' && end - p >= 1 && (p[0] == 'B' || p[0] == '@') &&
                       (prev == 0 || prev < 0x80)) {
                // "$B" then JIS pairs: ISO-2022-JP without its ESC. Clean text holds "$B" too,
                // so only a long run of pair-like bytes after it counts.
                const unsigned char* q = p + 1;
                while (q < end && *q >= 0x21 && *q <= 0x7E && *q != ' ')
                    ++q;
                if (q - p >= 8)
                    sum -= 0.5 * static_cast<double>(q - at);
            }
            const int script = ScriptOf(b);
            if (script == 1) {
                // An ASCII letter ends a word begun by an accented one; beside half-width kana it
                // is no Japanese (Latin text read as code page 932 gives that mix).
                if (pendingScript == 1)
                    sum += kWordLetter - pendingValue;
                if (IsHalfKana(prev))
                    v = -1.0f;
            }
            pendingScript = 0;
            prevScript = script;
            sum += v;
            ++count;
            prev = b;
            prevHalfAfterKanji = false;
            // The letters and digits after it, most of ASCII text and all of base64, each scored
            // as the steps above would: nothing before them is pending any more.
            if (IsAlnum(b) && !jisRun) {
                const unsigned char* q = p;
                while (q < end && IsAlnum(*q)) {
                    const unsigned char a = *q++;
                    runLower |= a >= 'a' && a <= 'z';
                    runUpper |= a >= 'A' && a <= 'Z';
                    runDigit |= a >= '0' && a <= '9';
                    sum += kAsciiWordValue;
                    ++count;
                }
                if (q != p) {
                    prev = q[-1];
                    prevScript = ScriptOf(q[-1]);
                    p = q;
                }
            }
            continue;
        }
        endRun(at);
        char32_t c = NextUtf8(p, end);
        if (c == 0x3000 || (c == 0xFFFD && lost > 0)) { // ideographic space, or a known gap
            lost -= c == 0xFFFD ? 1 : 0;
            prev = c;
            prevScript = pendingScript = wanted = 0;
            continue;
        }
        float v;
        if (c >= kCjkBegin && c < kCjkEnd)
            v = t.cjk[c - kCjkBegin];
        else if (c >= 0xFF00 && c <= 0xFFFF && c != 0xFFFD)
            v = t.fullwidth[c - 0xFF00];
        else
            v = LatinValue(c);
        const int script = ScriptOf(c);
        word(script, v);
        if (script != 0 && script != prevScript) {
            pendingScript = script;
            pendingValue = v;
        }
        // "Ã©", "â€™": a UTF-8 lead byte's letter and its continuations, read as Windows-1252.
        if (wanted > 0 && IsContinuationChar(c)) {
            seqSum += v;
            ++seqCount;
            if (--wanted == 0) {
                constexpr double kMojibake = -1.2;
                // The characters before this one were counted already; this one is counted now.
                sum += kMojibake * static_cast<double>(seqCount) - (seqSum - v);
                v = 0;
                pendingScript = 0;
            }
        } else if (ContinuationsAfter(c) > 0) {
            wanted = ContinuationsAfter(c);
            seqSum = v;
            seqCount = 1;
        } else {
            wanted = 0;
        }
        if (IsHalfKana(c) && ScriptOf(prev) == 1)
            v = -1.0f;
        // Half-width kana beside a kanji: the mark of UTF-8 read as code page 932.
        if (IsHalfKana(c) && IsKanji(prev)) {
            v = -1.0f;
            prevHalfAfterKanji = true;
        } else if (IsKanji(c) && prevHalfAfterKanji) {
            v = v > 0 ? -0.3f : v;
            prevHalfAfterKanji = false;
        } else {
            prevHalfAfterKanji = false;
        }
        sum += v;
        ++count;
        prev = c;
        prevScript = script;
        // The kana, kanji and full-width forms after it (and U+FFFD that is no known gap), three
        // bytes each, scored as the steps above would: none is a letter of a script, a
        // continuation or half-width kana, so only their values add up.
        if (!prevHalfAfterKanji) {
            const unsigned char* const from = p;
            while (end - p >= 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80) {
                const auto k =
                    static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
                float kv;
                if (k > 0x3000 && k < kCjkEnd)
                    kv = t.cjk[k - kCjkBegin];
                else if (k >= 0xFF00 && k != 0xFFFD && !IsHalfKana(k))
                    kv = t.fullwidth[k - 0xFF00];
                else if (k == 0xFFFD && lost == 0)
                    kv = kReplacementValue;
                else
                    break;
                sum += kv;
                ++count;
                prev = k;
                p += 3;
            }
            if (p != from)
                wanted = pendingScript = prevScript = 0;
        }
    }
    endRun(end);
    return count ? sum / static_cast<double>(count) : 0.0;
}

std::size_t CountShiftJisMarks(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    std::size_t found = 0;
    char32_t prev = 0;
    bool katakanaBefore = false; // the characters before were such a pair
    bool wordBefore = false;     // the character before "ƒ" belongs to a word
    while (p < end) {
        const char32_t c = *p < 0x80 ? *p++ : NextUtf8(p, end);
        // UTF-8 read as code page 932: a kanji of a lead byte, then half-width kana.
        if (IsHalfKana(c) && IsKanji(prev))
            ++found;
        // Shift-JIS read as Windows-1252: the lead byte of kana (0x82, 0x83) as "‚" or "ƒ",
        // then a character beyond ASCII.
        if ((prev == 0x201A || prev == 0x0192) && c >= 0xA0 && c < 0x100)
            ++found;
        // ...and katakana as "ƒ" then the character of a byte 0x40-0x96 ("ƒX", "ƒ}ƒEƒ“ƒg"),
        // where "ƒ" begins a word or follows such a pair: the florin sign stands before figures.
        if (prev == 0x0192 && (katakanaBefore || !wordBefore)) {
            const int b = c < 0x80 ? static_cast<int>(c) : Windows1252ByteOf(c);
            if (b >= 0x40 && b <= 0x96 && c != 0x0192) {
                ++found;
                katakanaBefore = true;
                prev = 0;
                wordBefore = true;
                continue;
            }
        }
        katakanaBefore = katakanaBefore && c == 0x0192;
        wordBefore = c == 0x0192 ? wordBefore : c > ' ' && c != '(' && c != '"' && c != '\'';
        prev = c;
    }
    return found;
}

bool ShowsMoreShiftJisMarks(std::string_view before, std::string_view after) {
    const std::size_t marks = CountShiftJisMarks(after);
    if (marks >= 2 && marks > CountShiftJisMarks(before))
        return true;
    // Kanji whose code page 932 bytes are a UTF-8 lead and continuation (繧, 繝: the kana of
    // UTF-8), most of the kanji there are: the bytes were UTF-8, whatever the kana after them.
    const auto* p = reinterpret_cast<const unsigned char*>(after.data());
    const auto* end = p + after.size();
    std::size_t kanji = 0, leads = 0;
    while (p < end) {
        const char32_t c = *p < 0x80 ? *p++ : NextUtf8(p, end);
        if (!IsKanji(c))
            continue;
        ++kanji;
        const int code = UnicodeToCp932(c);
        leads += code >= 0xE000 && code < 0xF000 && (code & 0xFF) >= 0x80 && (code & 0xFF) <= 0xBF;
    }
    return leads >= 2 && leads * 2 >= kanji;
}

int CharRarity(char32_t c) {
    if ((c >= 0x3041 && c <= 0x309F) || (c >= 0x30A1 && c <= 0x30FE))
        return 0;
    float v;
    if (c >= kCjkBegin && c < kCjkEnd)
        v = Table().cjk[c - kCjkBegin];
    else if (c >= 0xFF00 && c <= 0xFFFF)
        v = Table().fullwidth[c - 0xFF00];
    else
        return 2; // letters and signs of JIS X 0208's other rows
    // The classes of CharStats.inc: 0.5 + 0.06 per class, 0.45 for an unused level 1 kanji.
    return v >= 0.79f ? 0 : v >= 0.67f ? 1 : v >= 0.55f ? 2 : v >= 0.4f ? 3 : 4;
}

EucMarks CountEucMarks(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    EucMarks marks;
    char32_t prev = 0;
    // Half-width kana in a row, and whether the run began after ASCII: then the pairs of EUC-JP
    // begin at its even places, and a "､" elsewhere is a comma.
    std::size_t run = 0;
    bool aligned = true;
    bool markBefore = false;
    // The run began a word: at the start of a line or after white space.
    bool wordStart = true;
    while (p < end) {
        const char32_t c = *p < 0x80 ? *p++ : NextUtf8(p, end);
        if (!IsHalfKana(c)) {
            wordStart = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x3000;
            markBefore = false;
            marks.others += c >= 0x80 ? 1 : 0;
            aligned = c < 0x80;
            run = 0;
            prev = c;
            continue;
        }
        ++marks.halfKana;
        // Half-width kana has rules of its own: "ｰ" and the small kana follow a kana, "ﾞ" only
        // the kana that take it, "ﾟ" only ﾊ to ﾎ. EUC-JP bytes read so break them.
        const bool afterLetter = prev >= 0xFF66 && prev <= 0xFF9D && prev != 0xFF70;
        const bool hRow = prev >= 0xFF8A && prev <= 0xFF8E;
        if (((c == 0xFF70 || (c >= 0xFF67 && c <= 0xFF6F)) && !afterLetter) ||
            (c == 0xFF9E && !(prev == 0xFF73 || (prev >= 0xFF76 && prev <= 0xFF84) || hRow)) ||
            (c == 0xFF9F && !hRow))
            ++marks.broken;
        // Hiragana and katakana are 0xA4 and 0xA5 then a byte that code page 932 reads as a
        // half-width kana too; "、", "。" and "ー" are 0xA1 then 0xA2, 0xA3 and 0xBC.
        // Kana after kana ("については": ､ﾄ､､､ﾆ､ﾏ) chains them, which commas between words of
        // half-width text never do.
        if ((c == 0xFF64 || c == 0xFF65) && markBefore)
            ++marks.chained;
        markBefore = false;
        // No word of half-width text begins with "｡", "､", "･" or "｣"; the signs and kana of
        // EUC-JP begin with those bytes ("｡ｽ" is "―", "･ﾕ" is "フ").
        const bool signFirst =
            wordStart && run == 1 &&
            (prev == 0xFF61 || prev == 0xFF63 || prev == 0xFF64 || prev == 0xFF65);
        marks.broken += signFirst ? 1 : 0;
        if ((((prev == 0xFF64 || prev == 0xFF65) ||
              (prev == 0xFF61 && (c == 0xFF62 || c == 0xFF63 || c == 0xFF7C))) &&
             (!aligned || run % 2 == 1)) ||
            (signFirst && prev == 0xFF61)) {
            ++marks.pairs;
            markBefore = true;
        }
        ++run;
        prev = c;
    }
    return marks;
}

LostMarks CountLostAfterLead(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    LostMarks lost;
    bool lead = false; // the character before was a lead byte's as code page 932 reads it
    while (p < end) {
        const char32_t c = *p < 0x80 ? *p++ : NextUtf8(p, end);
        if (c == 0xFFFD) {
            lost.marks += lead ? 1 : 0;
            lead = false;
            continue;
        }
        lost.others += c >= 0x80 ? 1 : 0;
        lead = IsHalfKana(c) || (IsKanji(c) && UnicodeToCp932(c) >= 0xE000);
    }
    return lost;
}

std::size_t CountMojibakeSequences(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    std::size_t found = 0;
    int wanted = 0;
    while (p < end) {
        const char32_t c = *p < 0x80 ? *p++ : NextUtf8(p, end);
        if (wanted > 0 && IsContinuationChar(c)) {
            found += --wanted == 0 ? 1 : 0;
        } else {
            wanted = ContinuationsAfter(c);
        }
    }
    return found;
}

} // namespace kevo
