#include "HeapPeak.h"
#include "JisMail.h"
#include "Streaming.h"

#include <gtest/gtest.h>

namespace kevo {
namespace {

using test::HeapPeak;
using test::Hex;

// Each row names the escaped-JIS text its input must be read as.
struct Case {
    const char* name;
    std::string in;
    std::string readAs;
};

void RunTable(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string want = DecodeEscapedJis(c.readAs);
        test::ForEachSplit<JisMailDecoder>(c.in,
                                           [&](const std::string& how, const std::string& got) {
                                               ASSERT_EQ(Hex(got), Hex(want)) << how;
                                           });
        EXPECT_EQ(Hex(DecodeJisMail(c.in)), Hex(want));
    }
}

TEST(JisMail, QuotedPrintableIsDecodedFirst) {
    RunTable({
        {"=3D standing for the = of a pair", "=1B$B=3Dq=1B(B", "=1B$B=q=1B(B"},
        {"the example of the About box", "=1B$B$=3D$l=1B(B", "=1B$B$=$l=1B(B"},
        {"soft break inside a run", "=1B$B$3=\r\n$s=1B(B", "=1B$B$3$s=1B(B"},
        {"soft break with LF and blanks", "=1B$B$3= \n$s=1B(B", "=1B$B$3$s=1B(B"},
        {"soft break alone", "abc=\r\ndef", "abcdef"},
        {"= at the very end", "ab=20c=", "ab c"},
        {"escape of a blank", "a=20b\r\n", "a b\r\n"},
        {"ESC written in lower case", "=1b$B$3=1b(B", "=1B$B$3=1B(B"},
        {"decoded = beginning an escape", "x=3D1B$B$3", "x=1B$B$3"},
        {"real ESC bytes beside escapes", "\x1B$B$3\x1B(B=20=1B$B$s", "=1B$B$3=1B(B =1B$B$s"},
        {"hard line breaks kept", "=1B$B$3=1B(B=20\r\n=1B$B$s=1B(B\r\n",
         "=1B$B$3=1B(B \r\n=1B$B$s=1B(B\r\n"},
    });
}

TEST(JisMail, AnyOtherEqualsKeepsTheEscapedJisRules) {
    RunTable({
        {"no = at all", "abc\r\n", "abc\r\n"},
        {"only =1B", "=1B$B$3=1B(B", "=1B$B$3=1B(B"},
        {"raw = in a pair", "=1B$B=q=1B(B", "=1B$B=q=1B(B"},
        {"a quoted-printable escape and a raw pair", "=1B$B=3D=q=1B(B", "=1B$B=3D=q=1B(B"},
        {"stray = before the escape", "=x a=20", "=x a=20"},
        {"stray = after the escape", "a=20b=x", "a=20b=x"},
        {"= and one hex digit at the end", "a=20=4", "a=20=4"},
        {"= and a lone CR", "a=20=\rb", "a=20=\rb"},
        {"= and CR at the end", "a=20=\r", "a=20=\r"},
        {"doubled =", "a=20==41", "a=20==41"},
        {"real ESC bytes", "a\x1B$B$3\x1B(Bb", "a=1B$B$3=1B(Bb"},
        {"real ESC bytes and a raw pair", "\x1B$B=q=1B(B", "=1B$B=q=1B(B"},
        {"passed-over = of the escaped form", "=1=B$B$3=3D", "=1=B$B$3=3D"},
        {"an escape split by a soft break is not quoted-printable", "a=1=\r\nB$B$3=20",
         "a=1=\r\nB$B$3=20"},
    });
}

// The choice is made on the 64 KiB from the first quoted-printable escape: a stray "=" inside
// them makes the whole text escaped JIS, one after them is read as quoted-printable (kept).
TEST(JisMail, TheChoiceIsMadeOnABoundedWindow) {
    const std::string head = "=1B$B$3=1B(B =3D";
    auto text = [&](std::size_t strayAt) {
        std::string s = head;
        s.resize(strayAt, 'a');
        return s + "=x" + "=1B$B$s=1B(B";
    };
    const std::size_t start = head.size() - 3; // where the window begins
    const struct {
        std::size_t strayAt;
        bool quotedPrintable;
    } rows[] = {
        {start + 3, false},
        {start + kJisMailWindow - 1, false},
        {start + kJisMailWindow, true},
        {start + kJisMailWindow + 5000, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.strayAt);
        const std::string in = text(r.strayAt);
        std::string readAs = in;
        if (r.quotedPrintable)
            readAs.replace(start, 3, "=");
        const std::string want = DecodeEscapedJis(readAs);
        EXPECT_TRUE(DecodeJisMail(in) == want);
        for (const std::size_t chunk : {1u, 7u, 4096u, 300000u}) {
            JisMailDecoder decoder;
            std::string out;
            for (std::size_t at = 0; at < in.size(); at += chunk)
                decoder.Feed(std::string_view(in).substr(at, chunk), out);
            decoder.Finish(out);
            EXPECT_TRUE(out == want) << "chunk " << chunk;
        }
    }
}

// With an output limit the window is passed on a piece at a time once it has decided: the decoder
// holds the window and a few kilobytes, however much each byte of it grows on the way (a real ESC
// is read as three bytes, a line break written as two), and the pieces add up to the whole text's
// reading whether they are drained after each feed or only at the end.
TEST(JisMail, LimitedDecoderHoldsItsWindowAndLittleElse) {
    const std::size_t n = kJisMailWindow + 8192;
    const struct {
        const char* name;
        std::string in;
    } rows[] = {
        {"real ESC bytes, quoted-printable", "=20" + std::string(n, '\x1B')},
        {"line breaks, quoted-printable", "=20" + std::string(n, '\n')},
        {"real ESC bytes, stray = at the window's end",
         "=20" + std::string(kJisMailWindow - 16, '\x1B') + "=x" + std::string(8192, '\x1B')},
        {"= after =1, escaped JIS", "=20=1" + std::string(n, '=') + "x"},
        {"pairs in double-byte mode", [&] {
             std::string s = "=1B$B=20";
             while (s.size() < n)
                 s += "$3$s";
             return s;
         }()},
    };
    constexpr std::size_t kLimit = 1024, kPiece = 1000;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string want = DecodeJisMail(r.in);
        const std::string_view in = r.in;

        std::string got, piece;
        std::size_t most = 0;
        auto take = [&](JisMailDecoder& decoder) {
            for (;;) {
                most = std::max(most, piece.size());
                got += piece;
                piece.clear();
                if (!decoder.HasMore())
                    return;
                decoder.Continue(piece);
            }
        };
        std::size_t held = 0;
        {
            JisMailDecoder decoder;
            decoder.SetOutputLimit(kLimit);
            piece.reserve(4 * kLimit);
            got.reserve(2 * want.size());
            HeapPeak peak;
            for (std::size_t at = 0; at < in.size(); at += kPiece) {
                decoder.Feed(in.substr(at, kPiece), piece);
                take(decoder);
            }
            decoder.Finish(piece);
            take(decoder);
            held = peak.Bytes();
        }
        EXPECT_TRUE(got == want);
        EXPECT_LE(held, kJisMailWindow + 32 * 1024);
        EXPECT_LE(most, kLimit + 8 * 1024);

        // Fed whole and finished at once, then drained; fed in pieces with nothing drained until
        // the end: the same text, in order.
        got.clear();
        JisMailDecoder decoder;
        decoder.SetOutputLimit(kLimit);
        decoder.Feed(in, piece);
        decoder.Finish(piece);
        take(decoder);
        EXPECT_TRUE(got == want) << "fed whole";
        got.clear();
        for (std::size_t at = 0; at < in.size(); at += kPiece)
            decoder.Feed(in.substr(at, kPiece), piece);
        decoder.Finish(piece);
        take(decoder);
        EXPECT_TRUE(got == want) << "drained at the end (decoder reused)";
    }
}

TEST(JisMail, DecoderIsReusableAfterFinish) {
    JisMailDecoder decoder;
    std::string out;
    decoder.Feed("a=20b", out);
    decoder.Finish(out);
    decoder.Feed("c=20d=x", out);
    decoder.Finish(out);
    EXPECT_EQ(out, "a bc=20d=x");
}

} // namespace
} // namespace kevo
