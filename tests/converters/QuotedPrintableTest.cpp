/*
 * Checks quoted-printable decoding by running tables of input and expected bytes through the
 * streaming decoder, cut in many ways, and through the one-shot function. The tables cover
 * escapes, soft line breaks and "=" signs that begin neither, which must come out unchanged.
 * Separate tests cover the output mode that keeps ESC spelled out, the limit on held blanks, and a
 * second use of one decoder.
 */
#include "QuotedPrintable.h"
#include "Streaming.h"

#include <gtest/gtest.h>

namespace kevo {
namespace {

using test::Hex;

struct Case {
    const char* name;
    std::string in;
    std::string want;
};

// The splits grow with the square of the input length (a 10-byte input is decoded 68 times), so
// table inputs should stay short.
template <typename Decoder = QuotedPrintableDecoder> void RunTable(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ForEachSplit<Decoder>(c.in, [&](const std::string& how, const std::string& got) {
            // ASSERT_EQ returns from the lambda only, so the remaining splits still run after a
            // failure.
            ASSERT_EQ(Hex(got), Hex(c.want)) << how;
        });
        EXPECT_EQ(Hex(DecodeQuotedPrintable(c.in)), Hex(c.want));
    }
}

TEST(QuotedPrintable, Escapes) {
    RunTable({
        {"empty", "", ""},
        {"plain text", "Hello, world", "Hello, world"},
        {"equals sign", "a=3Db", "a=b"},
        {"lower-case hex", "=3d=e3=81=82", "=\xE3\x81\x82"},
        {"mixed case", "=E3=81=8a", "\xE3\x81\x8A"},
        {"ESC as a byte", "=1B$B", "\x1B$B"},
        {"zero byte", "=00", std::string(1, '\0')},
        {"escapes back to back", "=3D=3D=3D", "==="},
        {"raw high bytes copied", "\x82\xA0=41",
         "\x82\xA0"
         "A"},
    });
}

TEST(QuotedPrintable, SoftBreaks) {
    RunTable({
        {"CR LF", "abc=\r\ndef", "abcdef"},
        {"LF", "abc=\ndef", "abcdef"},
        {"blanks before the break", "abc= \t \r\ndef", "abcdef"},
        {"blanks before LF", "abc=  \ndef", "abcdef"},
        {"inside a multi-byte character", "=E3=81=\r\n=82", "\xE3\x81\x82"},
        {"soft breaks in a row", "a=\r\n=\r\n=\nb", "ab"},
        {"= at the end", "abc=", "abc"},
        {"= and blanks at the end", "abc=  ", "abc"},
        {"hard breaks copied", "a\r\nb\nc\rd", "a\r\nb\nc\rd"},
        {"blanks before a hard break kept", "a \t\r\nb", "a \t\r\nb"},
    });
}

// A failed escape gives up only its own "=": in "==41" the first is copied and the second still
// starts an escape, giving "=A".
TEST(QuotedPrintable, EqualsStartingNoEscapeIsKept) {
    RunTable({
        {"= then a letter", "a=b", "a=b"},
        {"= then one hex digit", "a=4x", "a=4x"},
        {"= then one hex digit at the end", "a=4", "a=4"},
        {"doubled =", "==3D", "=="},
        {"= then a non-hex pair", "=G1", "=G1"},
        {"= then a blank and text", "a= b", "a= b"},
        {"= then a lone CR", "a=\rb", "a=\rb"},
        {"= blanks and a lone CR", "a= \rb", "a= \rb"},
        {"= blanks and a CR at the end", "a= \r", "a= \r"},
        {"= CR then an escape", "=\r=41", "=\rA"},
        {"= then an escape", "==41", "=A"},
    });
}

// Read for the escaped-JIS rules: every ESC is written "=1B", spelled by an escape or not.
TEST(QuotedPrintable, EscapedJisOutput) {
    // ForEachSplit default-constructs its converter, so the output mode has to be fixed in a
    // constructor without arguments.
    struct Jis : QuotedPrintableDecoder {
        Jis() : QuotedPrintableDecoder(QuotedPrintableOutput::EscapedJis) {}
    };
    const std::vector<Case> cases = {
        {"ESC spelled upper-case", "=1B$B$3=1B(B", "=1B$B$3=1B(B"},
        {"ESC spelled lower-case", "=1b$B$3", "=1B$B$3"},
        {"raw ESC", "\x1B$B$3\x1B(B=20", "=1B$B$3=1B(B "},
        {"other bytes decoded", "=1B$B=3Dq=1B(B", "=1B$B=q=1B(B"},
    };
    // RunTable does not fit here, since it also compares with DecodeQuotedPrintable, which turns
    // "=1B" into the ESC byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ForEachSplit<Jis>(c.in, [&](const std::string& how, const std::string& got) {
            ASSERT_EQ(Hex(got), Hex(c.want)) << how;
        });
    }
}

// Blanks after "=" are held until the line ends; more than a mail line can hold are text.
TEST(QuotedPrintable, BlanksAfterEqualsAreBounded) {
    auto inChunks = [](const std::string& in) {
        QuotedPrintableDecoder decoder;
        std::string out;
        for (std::size_t at = 0; at < in.size(); at += 97)
            decoder.Feed(std::string_view(in).substr(at, 97), out);
        decoder.Finish(out);
        return out;
    };
    const std::string most(kMaxSoftBreakBlanks, ' ');
    EXPECT_EQ(inChunks("a=" + most + "\r\nb"), "ab");
    // One blank over the limit turns the whole sequence into text: "=", the blanks and the line
    // break are all kept.
    EXPECT_EQ(inChunks("a=" + most + " \r\nb"), "a=" + most + " \r\nb");
    EXPECT_EQ(inChunks("a=" + most + "\t=41"), "a=" + most + "\tA");
}

TEST(QuotedPrintable, DecoderIsReusableAfterFinish) {
    QuotedPrintableDecoder decoder;
    std::string out;
    decoder.Feed("a=4", out);
    decoder.Finish(out);
    // Finish must have written the pending "=4" as text and cleared it. If it were still held,
    // this "1" would complete "=41" and give "A". The final "=" is dropped as a soft break at the
    // end.
    decoder.Feed("1=", out);
    decoder.Finish(out);
    EXPECT_EQ(out, "a=41");
}

} // namespace
} // namespace kevo
