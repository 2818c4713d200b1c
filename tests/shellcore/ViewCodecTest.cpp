#include "ViewCodec.h"
#include "Unicode.h"
#include "ViewCodecUtf8.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace kevo;

namespace {

std::string Hex(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

std::string RoundTrip(std::string_view bytes) {
    LineBreakStyle style;
    const QString text = SjisToDisplay(bytes, &style);
    return DisplayToSjis(text, style);
}

QString Mark(unsigned char b) {
    return QString(QChar(char16_t(kByteMarkBase + b)));
}

// ICU's own reading of one two-byte code, independent of the codec's tables: 0 when invalid.
char16_t IcuChar(unsigned lead, unsigned trail) {
    static UConverter* cnv = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open("windows-31j", &status);
        ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        return c;
    }();
    const char in[2] = {char(lead), char(trail)};
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(cnv);
    const int n = ucnv_toUChars(cnv, out, 4, in, 2, &status);
    return U_SUCCESS(status) && n == 1 ? out[0] : 0;
}

struct Case {
    const char* description;
    std::string bytes;
    QString display;
};

} // namespace

TEST(ViewCodec, ShowsBytesAsCharacters) {
    const std::vector<Case> cases = {
        {"ASCII kept, backslash and tilde included", "a\\~", u"a\\~"_qs},
        {"control bytes ICU would swap stay themselves", "\x1A\x1C\x7F\t", u"\x1A\x1C\x7F\t"_qs},
        {"halfwidth katakana", "\xB1\xDF", u"\uFF71\uFF9F"_qs},
        {"hiragana", "\x82\xA0", u"\u3042"_qs},
        {"wave dash is the fullwidth tilde", "\x81\x60", u"\uFF5E"_qs},
        {"NEC special character", "\x87\x40", u"\u2460"_qs},
        {"IBM extension kanji", "\xFA\x5C", u"\u7E8A"_qs},
        {"zero byte", std::string("\0", 1), Mark(0x00)},
        {"single bytes that are not characters", "\x80\xA0\xFD\xFE\xFF",
         Mark(0x80) + Mark(0xA0) + Mark(0xFD) + Mark(0xFE) + Mark(0xFF)},
        {"lead byte at the end", "a\x82", u"a"_qs + Mark(0x82)},
        {"lead byte before a byte that cannot trail", "\x82 \x82\x7F",
         Mark(0x82) + u" "_qs + Mark(0x82) + u"\x7F"_qs},
        {"unassigned code: the lead is a mark, the trail read again", "\x85\x40",
         Mark(0x85) + u"@"_qs},
        {"a mark does not swallow the next character", "\x85\x82\xA0", Mark(0x85) + u"\u3042"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(SjisToDisplay(c.bytes), c.display);
        EXPECT_EQ(Hex(RoundTrip(c.bytes)), Hex(c.bytes));
    }
}

TEST(ViewCodec, EveryTwoByteCodeComesBack) {
    int valid = 0;
    int alternatives = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead <= 0xDF)
            continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string code = {char(lead), char(trail)};
            SCOPED_TRACE(Hex(code));
            const char16_t icu = IcuChar(lead, trail);
            const QString text = SjisToDisplay(code);
            if (!icu) {
                EXPECT_TRUE(IsByteMark(text[0]));
                continue;
            }
            ++valid;
            ASSERT_GE(text.size(), 1);
            EXPECT_EQ(text[0].unicode(), icu);
            if (text.size() == 2) {
                ++alternatives;
                EXPECT_TRUE(text[1] == QChar(kAltFormSelector1) ||
                            text[1] == QChar(kAltFormSelector2));
            } else {
                EXPECT_EQ(text.size(), 1);
            }
            // Alone and between neighbours that could pair with its bytes.
            EXPECT_EQ(Hex(RoundTrip(code)), Hex(code));
            const std::string framed = "\x82" + code + "\x81";
            EXPECT_EQ(Hex(RoundTrip(framed)), Hex(framed));
        }
    }
    // The two-byte codes of the windows-31j table: JIS X 0208, NEC row 13, the NEC-selected and
    // the IBM extensions, and the user-defined area 0xF040-0xF9FC.
    EXPECT_EQ(valid, 9604);
    // Codes that are not the preferred one of their character: NEC row 13 duplicates of JIS
    // symbols, the NEC-selected IBM extensions, and the IBM symbols NEC row 13 also has.
    EXPECT_EQ(alternatives, 398);
}

TEST(ViewCodec, DuplicatesKeepTheirCode) {
    struct Group {
        const char* description;
        std::vector<std::string> codes; // the code a typed character becomes first
    };
    const std::vector<Group> groups = {
        {"NOT SIGN: JIS, NEC-selected IBM, IBM", {"\x81\xCA", "\xEE\xF9", "\xFA\x54"}},
        {"BECAUSE: JIS, NEC row 13, IBM", {"\x81\xE6", "\x87\x9A", "\xFA\x5B"}},
        {"APPROXIMATELY EQUAL: JIS, NEC row 13", {"\x81\xE0", "\x87\x90"}},
        {"ROMAN NUMERAL ONE: NEC row 13, IBM", {"\x87\x54", "\xFA\x4A"}},
        {"SMALL ROMAN NUMERAL ONE: IBM, NEC-selected IBM", {"\xFA\x40", "\xEE\xEF"}},
        {"IBM kanji: IBM, NEC-selected IBM", {"\xFA\x5C", "\xED\x40"}},
        {"NUMERO SIGN: NEC row 13, IBM", {"\x87\x82", "\xFA\x59"}},
    };
    for (const Group& g : groups) {
        SCOPED_TRACE(g.description);
        std::vector<QString> shown;
        for (const std::string& code : g.codes) {
            shown.push_back(SjisToDisplay(code));
            EXPECT_EQ(Hex(RoundTrip(code)), Hex(code));
            EXPECT_EQ(shown.back()[0], shown.front()[0]) << "one character, several codes";
        }
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_NE(shown[i], shown[i - 1]);
        // The character alone, as typed or pasted, takes the preferred code.
        EXPECT_EQ(Hex(DisplayToSjis(shown.front().left(1), LineBreakStyle::CrLf)),
                  Hex(g.codes.front()));
    }
    // All forms side by side in one text, as a mail may mix them.
    std::string mixed;
    for (const Group& g : groups)
        for (const std::string& code : g.codes)
            mixed += code;
    EXPECT_EQ(Hex(RoundTrip(mixed)), Hex(mixed));
}

TEST(ViewCodec, EverySingleByteComesBack) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        EXPECT_EQ(Hex(RoundTrip(one)), Hex(one));
        const std::string framed = "a" + one + "b";
        EXPECT_EQ(Hex(RoundTrip(framed)), Hex(framed));
    }
}

TEST(ViewCodec, RandomBytesComeBack) {
    std::mt19937 rng(4);
    // Uniform bytes, and bytes drawn from the ones that interact: leads, trails, CR, LF, marks.
    const std::string interesting = "\r\n\x81\x82\x87\xED\xEE\xFA\xFC\x40\x7F\x80\xA0\xCA\xFD\x9A";
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(rng() % 96, '\0');
        for (char& b : bytes)
            b = round % 2 ? char(rng()) : interesting[rng() % interesting.size()];
        ASSERT_EQ(Hex(RoundTrip(bytes)), Hex(bytes)) << "round " << round;
    }
    std::string large(1 << 20, '\0');
    for (char& b : large)
        b = char(rng());
    EXPECT_TRUE(RoundTrip(large) == large);
}

TEST(ViewCodec, LineBreaksFollowTheTextsConvention) {
    struct LineCase {
        const char* description;
        std::string bytes;
        LineBreakStyle style;
        QString display;
    };
    const std::vector<LineCase> cases = {
        {"CR LF", "a\r\nb\r\n", LineBreakStyle::CrLf, u"a\nb\n"_qs},
        {"LF alone", "a\nb", LineBreakStyle::Lf, u"a\nb"_qs},
        {"CR alone", "a\rb", LineBreakStyle::Cr, u"a\nb"_qs},
        {"no line break: CR LF", "ab", LineBreakStyle::CrLf, u"ab"_qs},
        {"empty text", "", LineBreakStyle::CrLf, u""_qs},
        {"stray LF in CR LF text", "a\r\nb\nc", LineBreakStyle::CrLf,
         u"a\nb"_qs + Mark('\n') + u"c"_qs},
        {"stray CR before CR LF", "a\r\r\nb", LineBreakStyle::CrLf,
         u"a"_qs + Mark('\r') + u"\nb"_qs},
        {"CR LF after the first lone CR still wins", "a\rb\r\n", LineBreakStyle::CrLf,
         u"a"_qs + Mark('\r') + u"b\n"_qs},
        {"LF first: CR is stray", "a\nb\rc", LineBreakStyle::Lf, u"a\nb"_qs + Mark('\r') + u"c"_qs},
        {"CR first: LF is stray", "a\rb\nc", LineBreakStyle::Cr, u"a\nb"_qs + Mark('\n') + u"c"_qs},
        {"LF CR is not CR LF", "\n\r", LineBreakStyle::Lf, u"\n"_qs + Mark('\r')},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.description);
        LineBreakStyle style;
        EXPECT_EQ(SjisToDisplay(c.bytes, &style), c.display);
        EXPECT_EQ(style, c.style);
        EXPECT_EQ(Hex(DisplayToSjis(c.display, style)), Hex(c.bytes));
    }
}

TEST(ViewCodec, EditsLeaveOtherBytesAlone) {
    // Marks, a duplicate, a stray LF and user-defined codes around the edited spot.
    const std::string before = "\x80\xEE\xF9\x87\x9A\r\n\xF0\x40\n\x85";
    const std::string after = "\xFF\xED\x40\x81\xCA\r\n\xFD";
    LineBreakStyle style;
    const QString text = SjisToDisplay(before + "X" + after, &style);
    const qsizetype at = text.indexOf(u'X');
    ASSERT_GE(at, 0);

    QString edited = text;
    edited.replace(at, 1, u"\u3042\u2028"_qs); // typed a character and a line break
    EXPECT_EQ(Hex(DisplayToSjis(edited, style)), Hex(before + "\x82\xA0\r\n" + after));

    edited = text;
    edited.remove(at, 1);
    EXPECT_EQ(Hex(DisplayToSjis(edited, style)), Hex(before + after));
}

TEST(ViewCodec, TypedCharactersCodePage932CannotWriteBecomeQuestionMarks) {
    struct TypedCase {
        const char* description;
        QString typed;
        std::string bytes;
        int unmappable;
    };
    const std::vector<TypedCase> cases = {
        {"hiragana and ASCII", u"\u3042a"_qs,
         "\x82\xA0"
         "a",
         0},
        {"euro sign", u"\u20AC1"_qs, "?1", 1},
        {"a character beyond the BMP is one question mark", u"\U0001F600x"_qs, "?x", 1},
        {"lone surrogate", QString(QChar(char16_t(0xD800))), "?", 1},
        {"Latin letter with accent", u"\u00E9\u00E8"_qs, "??", 2},
        {"wave dash as JIS tables give it", u"\u301C"_qs, "\x81\x60", 0},
        {"minus sign as JIS tables give it", u"\u2212"_qs, "\x81\x7C", 0},
        {"pasted CR LF and paragraph separator", u"a\r\nb\u2029c\rd"_qs, "a\r\nb\r\nc\r\nd", 0},
        {"a variation selector that selects no code is dropped", u"a\uFE00\u3042\uFE01"_qs,
         "a\x82\xA0", 0},
        {"a byte mark typed is its byte", Mark(0x81) + u"@"_qs, "\x81@", 0},
        {"ASCII, then kana, then a euro sign", u"ab\u3042\u20AC"_qs, "ab\x82\xA0?", 1},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.description);
        int unmappable = -1;
        EXPECT_EQ(Hex(DisplayToSjis(c.typed, LineBreakStyle::CrLf, &unmappable)), Hex(c.bytes));
        EXPECT_EQ(unmappable, c.unmappable);
        EXPECT_EQ(DisplaySjisSize(c.typed, LineBreakStyle::CrLf), c.bytes.size());
        EXPECT_EQ(HasUnmappable(c.typed), c.unmappable > 0);
    }
}

// The view keeps the bytes it loaded in place of reading the text back while the text is
// unchanged; that holds only where the text gives those very bytes back.
TEST(ViewCodec, Utf8TextSaysWhetherItGivesItsBytesBack) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"kana, emoji and CR LF", "\xE3\x81\x82\xF0\x9F\x98\x80\r\nb\r\n"},
        {"a lone LF and a NUL in a CR LF text", std::string("a\nb\0c\r\n", 8)},
        {"U+FFFD as it stands", "\xEF\xBF\xBD"},
        {"a byte of no character", "a\xE3\x81"},
        {"line separator", "a\xE2\x80\xA8" "b"},
        {"paragraph separator", "a\xE2\x80\xA9" "b"},
        {"a private character where the byte marks are", "\xEF\x9C\x81"},
    };
    for (const auto& [description, bytes] : cases) {
        SCOPED_TRACE(description);
        LineBreakStyle style;
        bool exact = false;
        const QString text = Utf8ToDisplay(bytes, &style, &exact);
        EXPECT_EQ(exact, DisplayToUtf8(text, style) == bytes);
        EXPECT_EQ(Utf8ToDisplay(bytes), text);
    }
}

// The view uses U+2028, U+2029 and U+F700-U+F7FF for line breaks and byte marks; a UTF-8 text
// that holds them shows their bytes as marks and saves back unchanged (they were saved as a line
// break, the mark's ASCII byte or U+FFFD).
TEST(ViewCodec, Utf8CharactersTheViewUsesComeBack) {
    const std::vector<std::string> cases = {
        "a\xE2\x80\xA8" "b\n",       // line separator
        "a\xE2\x80\xA9" "b\r\n",     // paragraph separator
        "\xEF\x9C\x80",               // U+F700, the NUL byte's mark
        "x\xEF\x9D\x81y",             // U+F741, the mark of "A"
        "\xEF\x9E\x81\xEF\x9F\xBF", // U+F781 and U+F7FF, marks of bytes above 0x7F
        "\xE3\x81\x82\xEF\x9D\x81\xFF", // beside a byte of no character, which is lost
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(Hex(bytes));
        LineBreakStyle style;
        bool exact = false;
        const QString text = Utf8ToDisplay(bytes, &style, &exact);
        for (QChar c : text)
            EXPECT_TRUE(c.unicode() != 0x2028 && c.unicode() != 0x2029);
        const bool valid = IsValidUtf8(bytes);
        EXPECT_EQ(exact, valid);
        std::size_t lost = 0;
        const std::string saved = DisplayToUtf8(text, style, &lost);
        EXPECT_EQ(saved == bytes, valid);
        EXPECT_EQ(lost, valid ? 0U : 1U);
        EXPECT_EQ(DisplayUtf8Size(text, style), saved.size());
    }
}

// Each character as ReadUtf8 reads it, a byte it rejects as its mark: what the view shows of
// UTF-8 without line breaks or NUL.
QString ShownByReadUtf8(std::string_view bytes) {
    QString out;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const std::size_t used = ReadUtf8(bytes, i, c);
        if (c == 0xFFFD && bytes.substr(i, 3) != "\xEF\xBF\xBD") {
            out += Mark(static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (c == 0x2028 || c == 0x2029 || (c >= 0xF700 && c <= 0xF7FF)) {
            // Characters the view uses for its own ends show as their bytes' marks.
            for (std::size_t k = 0; k < used; ++k)
                out += Mark(static_cast<unsigned char>(bytes[i + k]));
        } else if (c >= 0x10000) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
        i += used;
    }
    return out;
}

TEST(ViewCodec, Utf8IsShownAsReadUtf8ReadsIt) {
    std::mt19937 rng(8);
    // Leads, continuation bytes at the edges of their ranges, and bytes no sequence holds.
    // E2 80 A8/A9 and EF 9C-9F xx are the separators and the private characters the view
    // uses for its own ends.
    const std::string interesting =
        "a\xC1\xC2\xDF\xE0\xE2\xE3\xED\xEE\xEF\xF0\xF4\xF5\x80\x9C\x9F\xA0\xA8\xA9\xBF"
        "\xBD";
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(rng() % 10, '\0');
        for (char& b : bytes)
            b = interesting[rng() % interesting.size()];
        bool exact = false;
        const QString shown = Utf8ToDisplay(bytes, nullptr, &exact);
        ASSERT_EQ(shown, ShownByReadUtf8(bytes)) << "round " << round << ": " << Hex(bytes);
        // Whatever is valid UTF-8 saves back as it was, and `exact` says when all of it does.
        const std::string saved = DisplayToUtf8(shown, DetectLineBreakStyle(bytes));
        ASSERT_EQ(exact, saved == bytes) << "round " << round << ": " << Hex(bytes);
        if (IsValidUtf8(bytes)) {
            ASSERT_TRUE(exact) << "round " << round << ": " << Hex(bytes);
        }
    }
}

TEST(ViewCodec, Utf8OffsetsFallWhereTheViewShowsThem) {
    // a, a kana, an emoji (two units), CR LF (one), b, an invalid byte (its mark): 7 units.
    const std::string bytes = "a\xE3\x81\x82\xF0\x9F\x98\x80\r\nb\xFF";
    ASSERT_EQ(Utf8ToDisplay(bytes).size(), 7);
    const std::vector<std::size_t> offsets = {0, 1, 4, 8, 10, 11, 12};
    const std::vector<qsizetype> expected = {0, 1, 2, 4, 5, 6, 7};
    EXPECT_EQ(Utf8DisplayOffsets(bytes, offsets), expected);
    // Told the shown size, the offsets at the end need no walk there, and come out the same.
    EXPECT_EQ(Utf8DisplayOffsets(bytes, offsets, 7), expected);
    EXPECT_EQ(Utf8DisplayOffsets(bytes, {0, 12}, 7), (std::vector<qsizetype>{0, 7}));
    EXPECT_EQ(Utf8DisplayOffsets(bytes, {4, 12}, 7), (std::vector<qsizetype>{2, 7}));
}

TEST(ViewCodec, ByteMarkLabels) {
    EXPECT_EQ(ByteMarkLabel(Mark(0x0D)[0]), u"CR"_qs);
    EXPECT_EQ(ByteMarkLabel(Mark(0x0A)[0]), u"LF"_qs);
    EXPECT_EQ(ByteMarkLabel(Mark(0x00)[0]), u"NUL"_qs);
    EXPECT_EQ(ByteMarkLabel(Mark(0x8A)[0]), u"<8A>"_qs);
}
