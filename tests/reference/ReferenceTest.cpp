// The reference must itself be right before anything is compared with it: these are the agreed
// vectors, written out by hand.

#include "Reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ref = kevo::reference;

namespace {

// The texts are std::string because some hold zero bytes: a plain literal ends at its first zero,
// so those rows pass an explicit length, as in std::string("a\0b", 3). The name is printed when a
// row fails.
struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Takes int because values such as 0x82 do not fit a signed char and would be a narrowing error
// inside braces. A zero in the list becomes a real byte of the string.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

const std::string kCrLf = "\r\n";

TEST(ReferenceEscapedJis, AgreedVectors) {
    // To check a pair by hand, take "$3", 0x24 0x33. The lead is (0x24 - 1) / 2 + 0x71 = 0x82. The
    // trail is 0x33 + 0x1F, plus 0x5E because the first byte is even, plus 1 because the sum 0xB0
    // is at least 0x7F: 0xB1. In "==1B$B" the first "=" finds no "1" after it and is written as
    // text, and the second then starts a complete escape. A line break inside a pair is written at
    // once while the first byte goes on waiting.
    const std::vector<Case> cases = {
        {"whole line in Japanese", "=1B$B$3$s$K$A$O=1B(J",
         Bytes({0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD})},
        {"failed escape written in place", "a=bc", "a=bc"},
        {"doubled = then escape", "==1B$B", "="},
        {"= passed after =1", "=1=B$B$3", Bytes({0x82, 0xB1})},
        {"ESC $ @ designates", "=1B$@$3", Bytes({0x82, 0xB1})},
        {"ESC ( B returns to ASCII", "=1B$B$3=1B(Bab", Bytes({0x82, 0xB1}) + "ab"},
        {"unknown designation is text", "a=1B(Xxy", "a=1B(Xxy"},
        {"unfinished escape at end is written", "abc=1B", "abc=1B"},
        {"lone last byte in double-byte mode dropped", "=1B$B$3$", Bytes({0x82, 0xB1})},
        {"lone LF", "a\nb", "a\r\nb"},
        {"lone CR", "a\rb", "a\r\nb"},
        {"LF CR", "a\n\rb", "a\r\n\r\nb"},
        {"LF LF", "a\n\nb", "a\r\n\r\nb"},
        {"CR CR", "a\r\rb", "a\r\n\r\nb"},
        {"= before line break stays in place", "abc=\r\ndef", "abc=\r\ndef"},
        {"= then CR at end", "a=\r", "a=\r\n"},
        {"line break inside escape", "=1B$\r\nB$3", "\r\n" + Bytes({0x82, 0xB1})},
        {"line break inside pair", "=1B$B$\r\n3", "\r\n" + Bytes({0x82, 0xB1})},
        {"= begins a pair in double-byte mode", "=1B$B$3=x$s$K",
         Bytes({0x82, 0xB1, 0x8F, 0x98, 0x82, 0xF1, 0x82, 0xC9})},
        {"kanji whose first byte is =", "=1B$B=!$3$s", Bytes({0x8F, 0x40, 0x82, 0xB1, 0x82, 0xF1})},
        {"failed =1 in double-byte mode", "=1B$B$3=1x$s",
         Bytes({0x82, 0xB1, 0x8F, 0x50, 0xEC, 0xA2})},
        {"trail byte carries into lead byte", "=1B$B\x82\xA0", Bytes({0xF2, 0x1E})},
    };
    // EXPECT_EQ lets the loop go on after a failure, so one run shows each row that differs.
    for (const Case& c : cases)
        EXPECT_EQ(ref::DecodeEscapedJis(c.input), c.expected) << c.name;
}

TEST(ReferenceEscapedJis, ModesAndEscapes) {
    // In "=1=1B$Bxy" the search from the first "=" passes the second one but meets "1" where "B"
    // is needed. So "=" and "1" go out as text, and the escape at the next "=" is still found. The
    // literal "=\0" is kept apart from "1B$B$3" because "\01" would be read as a single octal
    // escape. The last two rows test codes with a zero half: 0x9F 0x21 gives 0x0040, which writes
    // nothing, and 0x21 0xE0 gives 0x8200, which writes only 0x82.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"escapes alone write nothing", "=1B$B=1B(J", ""},
        {"text around a run", "Hi=1B$B$3=1B(J!", "Hi" + Bytes({0x82, 0xB1}) + "!"},
        {"double-byte mode across line breaks", "=1B$B$3\r\n\r\n$s=1B(J",
         Bytes({0x82, 0xB1}) + kCrLf + kCrLf + Bytes({0x82, 0xF1})},
        {"re-designation inside double-byte mode", "=1B$B$3=1B$B$s",
         Bytes({0x82, 0xB1, 0x82, 0xF1})},
        {"= passed after =1B and =1B( in double-byte mode", "=1B$B$3=1=B=(=Jab",
         Bytes({0x82, 0xB1}) + "ab"},
        {"= after =1B is not passed in single-byte mode", "=1B=(J", "=1B=(J"},
        {"complete escape inside a broken one", "=1=1B$Bxy", "=1" + Bytes({0xEC, 0xF7})},
        {"complete escape inside a broken one in double-byte mode", "=1B$B=1=1B(Bxy",
         Bytes({0x8F, 0x50}) + "xy"},
        {"unfinished escape at end in double-byte mode is pairs", "=1B$B$3=1B",
         Bytes({0x82, 0xB1, 0x8F, 0x50})},
        {"broken escape read as pairs", "=1B$B=1Bx$3", Bytes({0x8F, 0x50, 0x91, 0xF6, 0x82, 0xB1})},
        {"broken escape with a passed = read as pairs", "=1B$B=1B=x$3",
         Bytes({0x8F, 0x50, 0x91, 0xBB, 0xEC, 0xA2})},
        {"line break among a failed escape's pairs", "=1B$B=1=\nx",
         Bytes({0x8F, 0x50}) + kCrLf + Bytes({0x8F, 0x98})},
        {"zero byte dropped from single-byte text", std::string("a\0b", 3), "ab"},
        {"zero byte breaks an escape",
         std::string("=\0"
                     "1B$B$3",
                     8),
         "=1B$B$3"},
        {"zero byte is pair data", std::string("=1B$B$\0", 8), Bytes({0x82, 0x7D})},
        {"zero high byte writes nothing", "=1B$B\x9F!", ""},
        {"zero low byte writes the high byte", "=1B$B!\xE0", Bytes({0x82})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ref::DecodeEscapedJis(c.input), c.expected) << c.name;
}

TEST(ReferenceEscapedJis, HalfWidthKatakana) {
    // Kana bytes from 0x21 to 0x5F gain 0x80, so "1" becomes 0xB1 and "=" becomes 0xBD; "`" is
    // 0x60, just outside, and stays. In "=1B(I=1=B=(B" the "=" after "=1=B" is passed only in
    // double-byte mode, so the whole rest is read as kana.
    const std::vector<Case> cases = {
        {"kana run", "=1B(I12!_=1B(B1", Bytes({0xB1, 0xB2, 0xA1, 0xDF}) + "1"},
        {"bytes outside 0x21..0x5F as they are", "=1B(I` ~", "` ~"},
        {"broken escape read as kana", "=1B(I=1x", Bytes({0xBD, 0xB1}) + "x"},
        {"broken escape with passed = read as kana", "=1B(I=1=B=(B",
         Bytes({0xBD, 0xB1, 0xBD, 0xC2, 0xBD, 0xA8, 0xC2})},
        {"to double-byte", "=1B(I1=1B$B$3", Bytes({0xB1, 0x82, 0xB1})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ref::DecodeEscapedJis(c.input), c.expected) << c.name;
}

TEST(ReferenceQuotedPrintable, Vectors) {
    // In the stray row each "=" fails differently: "=b=" and "=4x" lack a second hex digit, and
    // the CR has no LF after it. An "=" at the very end counts as a soft break and vanishes. 999
    // blanks are one more than kMaxSoftBreakBlanks allows, so that "=" is kept with all its
    // blanks.
    const std::vector<Case> cases = {
        {"escapes either case", "=3D=3d=E3=81=82", "==\xE3\x81\x82"},
        {"soft breaks", "a=\r\nb=\nc= \t\r\nd=", "abcd"},
        {"stray = kept", "a=b=4=\rc=4x", "a=b=4=\rc=4x"},
        {"hard breaks and blanks before them kept", "a \r\nb\n", "a \r\nb\n"},
        {"too many blanks for a soft break", "a=" + std::string(999, ' ') + "\n",
         "a=" + std::string(999, ' ') + "\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ref::DecodeQuotedPrintable(c.input), c.expected) << c.name;
    // With the flag set, a decoded ESC comes out as the three characters "=1B", in upper case even
    // for "=1b", ready for DecodeEscapedJis.
    EXPECT_EQ(ref::DecodeQuotedPrintable("=1B$B=1b(B", true), "=1B$B=1B(B");
}

TEST(ReferenceJisMail, Vectors) {
    // In the first row "=3D" opens the window and each "=" from there is quoted-printable, so the
    // pair "$=" appears only after decoding. In the third, "=q" is stray, so "=3D=q" is read raw
    // as the pairs "=3" and "D=", and the lone "q" is dropped.
    const std::vector<Case> cases = {
        {"quoted-printable", "=1B$B$=3D$l=1B(B", Bytes({0x82, 0xBB, 0x82, 0xEA})},
        {"soft break", "=1B$B$3=\r\n$s", Bytes({0x82, 0xB1, 0x82, 0xF1})},
        {"raw = keeps the escaped-JIS rules", "=1B$B=3D=q", Bytes({0x8F, 0x52, 0x92, 0xBB})},
        {"only =1B", "=1B$B$3", Bytes({0x82, 0xB1})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ref::DecodeJisMail(c.input), c.expected) << c.name;
    // A stray "=" just past the window does not count.
    std::string text = "a=20";
    // The "=" at index 1 opens the window, and this length puts the next "=" exactly
    // kJisMailWindow bytes after it, the first position no longer looked at. "=20" is therefore
    // decoded to a space.
    text.resize(1 + ref::kJisMailWindow, 'b');
    EXPECT_EQ(ref::DecodeJisMail(text + "=x"), "a " + text.substr(4) + "=x");
    // One byte less brings the stray "=" to the last position inside the window, so the text is
    // not quoted-printable and "=20" stays as it is.
    text.pop_back();
    EXPECT_EQ(ref::DecodeJisMail(text + "=x"), text + "=x");
}

TEST(ReferenceEscapedJis, JisPairToSjisBounds) {
    struct Pair {
        int first, second, code;
    };
    // The rows sit on either side of each step in the arithmetic: trail 0x7E to 0x80, which skips
    // 0x7F; odd to even first byte; and the lead's jump from 0x9F to 0xE0 at first byte 0x5F. The
    // last four are outside the normal range, where the trail can carry into the lead or the lead
    // can wrap to zero.
    const Pair pairs[] = {
        {0x24, 0x33, 0x82B1}, {0x21, 0x21, 0x8140}, {0x21, 0x5F, 0x817E}, {0x21, 0x60, 0x8180},
        {0x5D, 0x21, 0x9F40}, {0x5E, 0x21, 0x9F9F}, {0x5F, 0x21, 0xE040}, {0x7E, 0x7E, 0xEFFC},
        {0x82, 0xA0, 0xF21E}, {0x21, 0xE0, 0x8200}, {0x9F, 0x21, 0x0040}, {0x00, 0x00, 0x717D},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(ref::JisPairToSjis(p.first, p.second), p.code) << p.first << "," << p.second;
}

TEST(ReferenceBase64, ValuesAndGroups) {
    const std::pair<char, int> values[] = {{'A', 0},   {'Z', 25},  {'a', 26},   {'z', 51},
                                           {'0', 52},  {'9', 61},  {'+', 62},   {'/', 63},
                                           {'=', 100}, {' ', 100}, {'\r', 100}, {'\0', 100}};
    for (auto [c, v] : values)
        EXPECT_EQ(ref::Base64Value(static_cast<std::uint8_t>(c)), v) << c;
    EXPECT_EQ(ref::Base64Value(0x80), 100);
    EXPECT_EQ(ref::Base64Value(0xFF), 100);

    // Foreign characters add zero bits but keep their place: "Q!J?" is 16, 0, 9, 0, which makes
    // 0x400240. Only a "=" in the last place, or in the last two, shortens the result, so "===="
    // still hands on one zero byte.
    const std::vector<Case> groups = {
        {"plain", "TWFu", "Man"},
        {"ESC $ B", "GyRC", "\x1B$B"},
        {"all ones", "////", Bytes({0xFF, 0xFF, 0xFF})},
        {"two pads", "QQ==", "A"},
        {"one pad", "QUI=", "AB"},
        {"all pads", "====", Bytes({0})},
        {"foreign characters count as 0", "Q!J?", Bytes({0x40, 0x02, 0x40})},
        {"= inside is not a pad", "Q=QQ", Bytes({0x40, 0x04, 0x10})},
    };
    for (const Case& c : groups)
        EXPECT_EQ(ref::DecodeGroup(c.input), c.expected) << c.name;
}

TEST(ReferenceBase64, ThreeConverters) {
    // One input with the expected output of each converter. They differ only over ESC, which
    // becomes "=1B" in the first, and zero bytes, which only the last keeps.
    struct Row {
        const char* name;
        std::string input;
        std::string escapedJis;
        std::string text;
        std::string bytes;
    };
    // In "QU JD" the space takes a place in the group with value 0, giving 0x41 0x40 0x09, and the
    // "D" left alone gives nothing. A break ends the group, so "QU" and "JD" on two lines give one
    // byte each: "A" and "$".
    const std::vector<Row> rows = {
        {"empty", "", "", "", ""},
        {"last group ends the text", "QUJD", "ABC", "ABC", "ABC"},
        {"two groups", "QUJDREVG", "ABCDEF", "ABCDEF", "ABCDEF"},
        {"line breaks are no part of the data", "QUJD\r\nREVG\r\n", "ABCDEF", "ABCDEF", "ABCDEF"},
        {"two pads", "QQ==\r\n", "A", "A", "A"},
        {"one pad", "QUI=\r\n", "AB", "AB", "AB"},
        {"unpadded short lines", "QU\r\nJD\r\n", "A$", "A$", "A$"},
        {"unpadded group before a break", "QUJDRE\r\nQUJD\r\n", "ABCDABC", "ABCDABC", "ABCDABC"},
        {"unpadded group at the end", "QUJDQUI", "ABCAB", "ABCAB", "ABCAB"},
        {"one character alone gives nothing", "QUJDQ\n", "ABC", "ABC", "ABC"},
        {"short group with a foreign character gives nothing", "Q J\nQ=\n", "", "", ""},
        {"space counts inside a line", "QU JD\r\n", Bytes({0x41, 0x40, 0x09}),
         Bytes({0x41, 0x40, 0x09}), Bytes({0x41, 0x40, 0x09})},
        {"ESC and zero bytes", "Gw==\r\n", "=1B", "\x1B", "\x1B"},
        {"zero bytes kept only as bytes", "AAAA\n", "", "", Bytes({0, 0, 0})},
        {"lone LF and CR", "QUJD\nREVG\r", "ABCDEF", "ABCDEF", "ABCDEF"},
        {"Shift-JIS text", "gqCCooKk\r\n", Bytes({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4}),
         Bytes({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4}), Bytes({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4})},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ref::DecodeBase64ToEscapedJis(r.input), r.escapedJis) << r.name;
        EXPECT_EQ(ref::DecodeBase64ToText(r.input), r.text) << r.name;
        const auto bytes = ref::DecodeBase64ToBytes(r.input);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), r.bytes) << r.name;
    }
}

TEST(ReferenceBase64, JisMailInOneStep) {
    // The 24 characters hold 16 bytes, two of them ESC; each ESC is written as three characters,
    // which gives the 20 of the escaped form.
    const std::string input = "GyRCJDMkcyRLJEEkTxsoSg==\r\n";
    EXPECT_EQ(ref::DecodeBase64ToEscapedJis(input), "=1B$B$3$s$K$A$O=1B(J");
    EXPECT_EQ(ref::DecodeEscapedJis(ref::DecodeBase64ToEscapedJis(input)),
              Bytes({0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD}));
}

TEST(ReferenceTextFile, Reading) {
    // Only one CR is taken off before a LF, so "a\r\r\n" keeps its first. Zero bytes go before
    // lines are split, which is why CR, zero, LF still reads as one break. The 0x1A literals are
    // split because a hex escape would swallow the "c" or "a" that follows.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"no final break", "abc", "abc\r\n"},
        {"LF", "abc\n", "abc\r\n"},
        {"CR LF", "abc\r\n", "abc\r\n"},
        {"LF lines", "a\nb\n", "a\r\nb\r\n"},
        {"two LFs", "\n\n", "\r\n\r\n"},
        {"lone CR stays in its line", "a\rb\r\n", "a\rb\r\n"},
        {"CR CR LF", "a\r\r\n", "a\r\r\n"},
        {"lone CR at the end", "a\r", "a\r\r\n"},
        {"0x1A ends the file",
         "ab\x1A"
         "cd\n",
         "ab\r\n"},
        {"0x1A first",
         "\x1A"
         "abc",
         ""},
        {"zero bytes dropped", std::string("a\0b\n\0", 5), "ab\r\n"},
        {"a zero between CR and LF", std::string("a\r\0\n", 4), "a\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ref::ReadTextFile(c.input), c.expected) << c.name;
}

TEST(ReferenceTextFile, Writing) {
    // A LF gains a CR only when the byte before it is not one. Unlike reading, writing adds no
    // final break.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"CR LF kept, nothing added", "a\r\nb", "a\r\nb"},
        {"lone LF", "a\nb", "a\r\nb"},
        {"leading LF", "\nb", "\r\nb"},
        {"lone CR kept", "a\rb", "a\rb"},
        {"LF LF", "\n\n", "\r\n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ref::WriteTextFile(c.input), c.expected) << c.name;

    // Saving and opening again is stable however often it is repeated.
    std::string text = "x\r\ny\r\n";
    // The text must already end in a break: without one, the first reading would add it and the
    // result would differ from the start.
    for (int i = 0; i < 3; ++i)
        text = ref::ReadTextFile(ref::WriteTextFile(text));
    EXPECT_EQ(text, "x\r\ny\r\n");
}

} // namespace
