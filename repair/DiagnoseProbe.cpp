// Probing: what the bytes could be, and every reading of them worth trying.

#include "DiagnoseParts.h"

#include "Charsets.h"
#include "EncodedWord.h"
#include "LostEscJis.h"
#include "Mojibake.h"
#include "Steps.h"
#include "Unicode.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kevo::diagnosis {

bool HasNonAscii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

namespace {

int HexValue(unsigned char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What the bytes show at a glance: which chains are worth trying.
struct Probe {
    bool high = false, esc = false, escapedJis = false, qp = false, utf7 = false;
    std::size_t highBytes = 0; // bytes over 0x7F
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
            ++p.highBytes;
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

constexpr Step kUndoSteps[] = {Step::UndoUtf8AsCp932, Step::UndoCp932AsWindows1252,
                               Step::UndoCp932AsLatin1, Step::UndoUtf8AsWindows1252,
                               Step::UndoUtf8AsLatin1, Step::UndoEucAsCp932};

// Whether the U+FFFD of `text` stand where a misreading as code page 932 loses a byte, beside
// most of its other characters beyond ASCII: what is left of a short Japanese text so misread
// ("Subversion 繝�", "Groups: ﾊ菴�").
bool LostAfterLeads(std::string_view text) {
    const LostMarks lost = CountLostAfterLead(text);
    return lost.marks >= 1 && lost.marks * 2 >= lost.others;
}

// Whether `text` shows hiragana in UTF-8 read as Windows-1252 that lost its middle byte 0x81 on
// the way ("close(2)  ã¯" is は, "ã¨" と: a browser copy drops the five bytes the set leaves
// undefined): "ã" (the lead 0xE3) then one sign or letter of a continuation byte, which no
// language writes after "ã". Quotation marks, dashes and the ellipsis are left out: "então…".
bool ShowsDroppedHiragana(std::string_view text) {
    static constexpr std::u32string_view kThirds =
        U"\u201A\u0192\u201E\u2020\u2021\u02C6\u2030\u0160\u0152\u017D\u02DC\u2122\u0161"
        U"\u0153\u017E\u0178\u00A1\u00A2\u00A3\u00A4\u00A5\u00A6\u00A7\u00A8\u00A9\u00AA"
        U"\u00AC\u00AE\u00AF\u00B0\u00B1\u00B2\u00B3\u00B5\u00B6\u00B7\u00B8\u00B9\u00BA"
        U"\u00BC\u00BD\u00BE\u00BF";
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* const end = p + text.size();
    char32_t before = 0, last = 0;
    while (p < end) {
        const char32_t c = *p < 0x80 ? *p++ : NextUtf8(p, end);
        // (The character after it is no third byte of the same sequence: ASCII, or a lead.)
        if (before == 0xE3 && kThirds.find(last) != std::u32string_view::npos &&
            (c < 0x80 || (c >= 0xC0 && c <= 0xFF)))
            return true;
        before = last;
        last = c;
    }
    return before == 0xE3 && kThirds.find(last) != std::u32string_view::npos;
}

// Whether `euc`, the EUC-JP reading of `sjis` (half-width kana saved as UTF-8), reads as plain
// Japanese where `sjis` shows no mark of the misreading: six or more half-width kana whose
// reading is common kanji and kana. Half-width words read so give rarer kanji ("ｲﾝｽﾄｰﾙ" 課縦為,
// "ﾌｧｲﾙ" 箕荷); fewer kana than six give a common one too often.
bool ReadsPlainlyAsEuc(std::string_view sjis, std::string_view euc) {
    return CountEucMarks(sjis).halfKana >= 6 && ScoreText(WordsBeyondAscii(euc)) >= 0.75;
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
           (marks.pairs >= 1 && sjis.find("\xEF\xBF\xBD") != std::string_view::npos) ||
           LostAfterLeads(sjis);
}

void AddUndos(const Trial& base, std::vector<Trial>& out) {
    if (base.chain.size() >= 3 || !HasNonAscii(base.text))
        return;
    for (Step u : kUndoSteps) {
        Trial t;
        t.invalid = base.invalid;
        if (!ApplyStep(u, base.text, t.text, t.invalid) || t.text == base.text)
            continue;
        if ((u == Step::UndoCp932AsWindows1252 || u == Step::UndoCp932AsLatin1) &&
            ShowsMoreShiftJisMarks(base.text, t.text))
            continue;
        t.chain = base.chain;
        t.chain.push_back(u);
        // Every character beyond ASCII part of a UTF-8 sequence shown as Windows-1252 is
        // evidence enough (as in "JÃ¤mfÃ¶r"), more so when several are and none was guessed.
        if (u == Step::UndoUtf8AsWindows1252 || u == Step::UndoUtf8AsLatin1) {
            const std::size_t seen = CountMojibakeSequences(base.text);
            std::string restored;
            t.mojibake = seen >= 3 || (seen >= 1 && !RestoreDroppedHoles(base.text, restored)) ||
                         (u == Step::UndoUtf8AsWindows1252 && ShowsDroppedHiragana(base.text));
        } else if (u == Step::UndoEucAsCp932) {
            const bool utf8 = base.chain.back() == Step::Utf8;
            t.mojibake = ShowsEucAsCp932(base.text, utf8) ||
                         (utf8 && t.invalid == base.invalid && ReadsPlainlyAsEuc(base.text, t.text));
            if (!t.mojibake)
                continue;
        } else if (u == Step::UndoUtf8AsCp932 || u == Step::UndoCp932AsWindows1252) {
            // (Lost bytes are no counter-evidence where the text already marks some lost.)
            t.mojibake = (t.invalid == base.invalid ||
                          base.text.find("\xEF\xBF\xBD") != std::string::npos) &&
                         (CountShiftJisMarks(base.text) >= 1 ||
                          (u == Step::UndoUtf8AsCp932 && LostAfterLeads(base.text)));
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

// Whether `bytes`, read as JIS whose ESC bytes were lost, holds only runs closed by their end
// mark. ("(B)" is a letter in brackets, as in "echo $B$C(B)".)
bool AllRunsClosed(std::string_view bytes) {
    if (bytes.find("(B)") != std::string_view::npos || bytes.find("(J)") != std::string_view::npos)
        return false;
    LostEscJisDecoder decoder;
    std::string scratch;
    decoder.Feed(bytes, scratch);
    decoder.Finish(scratch);
    const auto& f = decoder.Found();
    return f.lostEscapes != 0 && f.pairs >= 1 && f.closedPairs == f.pairs;
}

} // namespace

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

// Every decode of `bytes` worth trying, after the byte steps `before`. `top`: the bytes are the
// input itself (so its own reading is the "as it stands" trial, and header words may occur).
// Quoted-printable is tried only where it escapes something or breaks more than one line: one
// "=" before a line end is a sign or padding as often ("Total: 100=", "SGVsbG8="), and read as a
// soft break it takes the line end away. `base64Block`: the bytes were cut as a block of base64,
// whose "=" before a line end is padding unless the text escapes something too.
void AddDecodes(std::string_view bytes, const std::vector<Step>& before, bool top,
                std::vector<Trial>& out, bool base64Block) {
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
    std::vector<Trial> readings;
    readings.reserve(decodes.size());
    for (Step d : decodes) {
        Trial t;
        t.chain = before;
        t.chain.push_back(d);
        if (!ApplyStep(d, bytes, t.text, t.invalid))
            continue;
        // Every run framed by its "$B" and "(B" with whole characters between: JIS whose ESC
        // bytes were lost, as plainly as the marks of mojibake are (a subject line's "$B$O(B" is
        // too short to read as noise).
        if (d == Step::LostEscJis && AllRunsClosed(bytes))
            t.bonus = kKeepBonus + kStepCost * static_cast<double>(t.chain.size());
        // Base64 whose bytes switch to JIS X 0208 or half-width katakana by escape and read
        // cleanly is ISO-2022-JP, however little they hold: half-width kana alone ("ｶﾞｲﾄﾞ")
        // scores too low to be taken for text.
        if (d == Step::Iso2022Jp && !before.empty() && before.front() == Step::Base64 &&
            t.invalid == 0 &&
            (bytes.find("\x1B$B") != std::string_view::npos ||
             bytes.find("\x1B$@") != std::string_view::npos ||
             bytes.find("\x1B(I") != std::string_view::npos))
            t.bonus = std::max(t.bonus, kKeepBonus + 0.3);
        readings.push_back(std::move(t));
    }
    // One reading that loses no byte and is plainly Japanese (EUC-JP under a wrong label, say)
    // tells what the bytes are: the others are no text, and their undos would only read again
    // what the bytes were never meant to be.
    const auto cleanJapanese = std::find_if(readings.begin(), readings.end(), [](const Trial& t) {
        return t.invalid == 0 && PlainlyJapanese(t.text);
    });
    for (auto it = readings.begin(); it != readings.end(); ++it) {
        const Step d = it->chain.back();
        // The input's own reading is the "as it stands" trial; only its undos are new.
        bool own = top && ((d == Step::Utf8 && valid8) || (d == Step::Cp932 && !valid8));
        // A reading that lost most of what lies beyond ASCII (UTF-8 of EUC-JP bytes, say) holds
        // no mojibake worth undoing: the undos would only weigh its U+FFFD again.
        if ((d == Step::Utf8 || d == Step::Cp932) && it->invalid * 2 <= p.highBytes &&
            (cleanJapanese == readings.end() || cleanJapanese == it))
            AddUndos(*it, out);
        if (!own)
            out.push_back(std::move(*it));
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

} // namespace kevo::diagnosis
