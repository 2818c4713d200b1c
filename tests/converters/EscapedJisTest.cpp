/*
 * Checks that JIS text whose ESC bytes are written "=1B" decodes to the expected Shift-JIS bytes
 * however the input is cut. The first tests pass tables to RunTable, which feeds each row through
 * test::ForEachSplit. The later ones compare readings of random or very long input fed whole, in
 * chunks or byte by byte. Under an output limit the caller repeats Continue while HasMore() holds,
 * and does so again after Finish, which can leave output pending.
 */
#include "EscapedJis.h"
#include "Streaming.h"

#include <gtest/gtest.h>

#include <random>

namespace kevo {
namespace {

using test::Hex;

// Takes int so that values such as 0x82, too large for a signed char, can be listed without a
// narrowing error. Zero bytes are kept, where a string made from a literal would end at them.
std::string X(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// One table row: in is the escaped text fed, want the Shift-JIS bytes it must give; an empty want
// means nothing may be written.
struct Case {
    const char* name;
    std::string in;
    std::string want;
};

void RunTable(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT_EQ returns from the callback alone, so the remaining rows are still
        // checked.
        test::ForEachSplit<EscapedJisDecoder>(c.in,
                                              [&](const std::string& how, const std::string& got) {
                                                  ASSERT_EQ(Hex(got), Hex(c.want)) << how;
                                              });
    }
}

// Designations write nothing and switch the mode: "$B" and "$@" to double-byte, "(B" and "(J" to
// single-byte. A line break does not end double-byte mode. There "$3" (0x24 0x33) becomes 0x82
// 0xB1: the lead is (0x24 - 1) / 2 + 0x71 = 0x82, the trail 0x33 + 0x7E = 0xB1.
TEST(EscapedJis, Designations) {
    RunTable({
        {"empty", "", ""},
        {"a line of kana", "=1B$B$3$s$K$A$O=1B(J",
         X({0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD})},
        {"text around a run", "Hi=1B$B$3=1B(J!", "Hi" + X({0x82, 0xB1}) + "!"},
        {"escapes write nothing", "=1B$B", ""},
        {"back to ASCII alone", "=1B(J", ""},
        {"JIS C 6226 designation", "=1B$@$3", X({0x82, 0xB1})},
        {"ESC ( B returns to ASCII", "=1B$B$3=1B(Bab", X({0x82, 0xB1}) + "ab"},
        {"ESC ( J returns too", "=1B$B$3=1B(Jab", X({0x82, 0xB1}) + "ab"},
        {"designation to self, double", "=1B$B=1B$B$3=1B$@$s", X({0x82, 0xB1, 0x82, 0xF1})},
        {"designation to self, single", "=1B(Ja=1B(Bb", "ab"},
        {"run of several lines", "=1B$B$3\r\n$s=1B(J", X({0x82, 0xB1, '\r', '\n', 0x82, 0xF1})},
        {"blank line inside a run", "=1B$B$3\r\n\r\n$s=1B(J",
         X({0x82, 0xB1, '\r', '\n', '\r', '\n', 0x82, 0xF1})},
        {"Shift-JIS bytes in single-byte text", X({0x82, 0xA0, 'a'}), X({0x82, 0xA0, 'a'})},
    });
}

// Inside an open escape an "=" after "=1" or "(" is skipped, so "=1=B$B" reads as "=1B$B". Skipped
// bytes must still be held, because a later mismatch makes them text again or the start of another
// escape: in "n=1=1B$B" the second "=" is skipped until the "1" shows that it opens the real
// escape, leaving "n=1" as text.
TEST(EscapedJis, PassedOverEquals) {
    RunTable({
        {"after =1", "=1=B$B$3", X({0x82, 0xB1})},
        {"after =1B(", "a=1B(==Jb", "ab"},
        {"after =1 in double-byte mode", "=1B$B$3=1==B(Ja", X({0x82, 0xB1}) + "a"},
        {"after =1B in double-byte mode", "=1B$B$3=1B=(Ja", X({0x82, 0xB1}) + "a"},
        // Not passed over after "=1B" in single-byte mode: the escape fails and "=" starts anew.
        {"not after =1B in single-byte mode", "a=1B=1B$B$3", "a=1B" + X({0x82, 0xB1})},
        {"kept when the escape fails", "a=1=x", "a=1=x"},
        {"kept when the escape fails after (", "a=1B(=x", "a=1B(=x"},
        // A passed-over "=" that begins a complete escape still switches modes.
        {"text =1 before an escape", "n=1=1B$B$3=1B(B.", "n=1" + X({0x82, 0xB1}) + "."},
        {"pair =1 before an escape", "=1B$B=1=1B(Ja", X({0x8F, 0x50}) + "a"},
        {"pair =1 before an escape, across a break", "=1B$B=1\r\n=1B(Ja",
         X({0x8F, 0x50, '\r', '\n'}) + "a"},
    });
}

// A failed escape comes out unchanged, whether a wrong byte or the end of the input cuts it off.
// Line breaks do not fail it: with CR LF between "=1B$" and "B", the break is written and the
// designation still completes. If it fails later, the breaks keep their place among the held
// bytes.
TEST(EscapedJis, BrokenEscapeInSingleByteModeIsText) {
    RunTable({
        {"= not followed by 1", "a=bc", "a=bc"},
        {"doubled =", "==1B$B", "="},
        {"doubled = then a run", "==1B$B$3", "=" + X({0x82, 0xB1})},
        {"unknown designation", "a=1B(Xxy", "a=1B(Xxy"},
        {"unknown two-byte designation", "=1B$A$3", "=1B$A$3"},
        {"=1 then text", "x=1y", "x=1y"},
        {"escape cut off by the end", "abc=1B", "abc=1B"},
        {"= at the end", "abc=", "abc="},
        {"=1B$ at the end", "abc=1B$", "abc=1B$"},
        {"= before a line break", "abc=\r\ndef", "abc=\r\ndef"},
        {"= before a lone CR at the end", "a=\r", "a=\r\n"},
        {"= before a lone LF", "a=\nb", "a=\r\nb"},
        {"escape across a line break", "=1B$\r\nB$3", X({'\r', '\n', 0x82, 0xB1})},
        {"broken escape across line breaks", "=1\r\n\nB$x", "=1\r\n\r\nB$x"},
        {"zero byte breaking an escape", X({'a', '=', 0, 'b'}), "a=b"},
    });
}

// In "=1x$s" the "x" breaks the escape, so the bytes pair up as "=1" (0x8F 0x50) and "x$" (0xEC
// 0xA2), and the "s" left alone is dropped at the end. A break between the two bytes of a pair is
// written before the pair.
TEST(EscapedJis, DoubleByteEqualsIsPairData) {
    // In double-byte mode "=" (0x3D) is the first byte of a JIS row 0x3D character when no
    // escape follows; the bytes of a broken escape are read again as pairs.
    RunTable({
        {"= then x", "=1B$B$3=x$s$K", X({0x82, 0xB1, 0x8F, 0x98, 0x82, 0xF1, 0x82, 0xC9})},
        {"= then !", "=1B$B=!$3$s", X({0x8F, 0x40, 0x82, 0xB1, 0x82, 0xF1})},
        {"=1 then x", "=1B$B$3=1x$s", X({0x82, 0xB1, 0x8F, 0x50, 0xEC, 0xA2})},
        {"=1B then x", "=1B$B=1Bx$s", X({0x8F, 0x50, 0x91, 0xF6, 0x82, 0xF1})},
        {"doubled =", "=1B$B==$3", X({0x8F, 0x5C, 0x82, 0xB1})},
        {"=1B$ then =, read again", "=1B$B=1B$=B", X({0x8F, 0x50, 0x91, 0xA2, 0x8F, 0x61})},
        {"line break inside a broken escape", "=1B$B=1\r\nx$",
         X({0x8F, 0x50, '\r', '\n', 0xEC, 0xA2})},
        {"line break between = and its partner", "=1B$B=\r\nx", X({'\r', '\n', 0x8F, 0x98})},
        {"escape completing across a break", "=1B$B$3=1\r\nB(Jab",
         X({0x82, 0xB1, '\r', '\n'}) + "ab"},
        {"broken escape at the end", "=1B$B$3=1B", X({0x82, 0xB1, 0x8F, 0x50})},
        {"= at the end", "=1B$B$3=", X({0x82, 0xB1})},
    });
}

// CR LF, a lone CR and a lone LF each become one CR LF, so LF CR is two breaks. A CR must be
// remembered across a chunk end, or the LF after it would add a second break. In double-byte mode
// a waiting first byte survives the break.
TEST(EscapedJis, LineBreaks) {
    RunTable({
        {"CR LF", "a\r\nb", "a\r\nb"},
        {"lone LF", "a\nb", "a\r\nb"},
        {"lone CR", "a\rb", "a\r\nb"},
        {"blank line", "a\r\n\r\nb", "a\r\n\r\nb"},
        {"LF CR", "a\n\rb", "a\r\n\r\nb"},
        {"LF LF", "a\n\nb", "a\r\n\r\nb"},
        {"CR CR", "a\r\rb", "a\r\n\r\nb"},
        {"CR at the end", "a\r", "a\r\n"},
        {"break between the bytes of a pair", "=1B$B$\r\n3", X({'\r', '\n', 0x82, 0xB1})},
        {"lone CR between the bytes of a pair", "=1B$B$\r3$s",
         X({'\r', '\n', 0x82, 0xB1, 0x82, 0xF1})},
        {"breaks only", "\r\n\n\r", "\r\n\r\n\r\n"},
    });
}

// Pair arithmetic also runs on bytes outside the JIS range. For 0x82 0xA0 the trail is 0xA0 + 0x7E
// = 0x11E, whose carry lifts the lead from 0xF1 to 0xF2. For "!" 0xE0 the trail wraps to zero and
// the lead 0x82 is written alone; for 0x9F "!" the lead wraps to zero and the trail is dropped
// with it.
TEST(EscapedJis, EndOfInputAndOddBytes) {
    RunTable({
        {"lone last byte of a pair", "=1B$B$3$", X({0x82, 0xB1})},
        {"lone last byte before a break", "=1B$B$\r\n", "\r\n"},
        {"trail carries into the lead", "=1B$B" + X({0x82, 0xA0}), X({0xF2, 0x1E})},
        {"zero trail writes the lead alone", "=1B$B!" + X({0xE0}), X({0x82})},
        {"zero lead writes nothing", "=1B$B" + X({0x9F}) + "!$3", X({0x82, 0xB1})},
        {"zero byte in text", X({'a', 0, 'b'}), "ab"},
    });
}

// Here bytes 0x21 to 0x5F get 0x80 added, so "1" (0x31) becomes 0xB1 and "_" (0x5F) becomes 0xDF.
// Each byte stands alone, so a broken escape read again leaves no odd byte to drop, unlike in
// double-byte mode.
TEST(EscapedJis, HalfWidthKatakana) {
    RunTable({
        {"a run of kana", "=1B(I12=1B(B", X({0xB1, 0xB2})},
        {"both ends of the range", "=1B(I!_=1B(B", X({0xA1, 0xDF})},
        {"bytes outside the range as they are", "=1B(I`~ " + X({0x82}), X({0x60, 0x7E, ' ', 0x82})},
        {"until the next designation", "=1B(I1=1B(Ja", X({0xB1}) + "a"},
        {"then double-byte", "=1B(I1=1B$B$3=1B(I2", X({0xB1, 0x82, 0xB1, 0xB2})},
        {"from double-byte", "=1B$B$3=1B(I1", X({0x82, 0xB1, 0xB1})},
        {"line breaks", "=1B(I1\r\n2\n", X({0xB1, '\r', '\n', 0xB2, '\r', '\n'})},
        {"designation across a line break", "=1B(\r\nI1", X({'\r', '\n', 0xB1})},
        {"= passed over after =1", "=1B(I1=1=B(Ba", X({0xB1}) + "a"},
        // A broken escape is read again as kana: "=" is 0xBD, "1" 0xB1, "B" 0xC2, "(" 0xA8.
        {"= then x", "=1B(I=x", X({0xBD, 'x'})},
        {"broken escape", "=1B(I=1x", X({0xBD, 0xB1, 'x'})},
        {"= not passed over after =1B", "=1B(I=1B=(B", X({0xBD, 0xB1, 0xC2, 0xBD, 0xA8, 0xC2})},
        {"escape cut off by the end", "=1B(I1=1B(", X({0xB1, 0xBD, 0xB1, 0xC2, 0xA8})},
        {"zero byte dropped", "=1B(I1" + X({0}) + "2", X({0xB1, 0xB2})},
        {"unknown designation stays single-byte", "=1B(Ka", "=1B(Ka"},
    });
}

// The rows sit at the edges of the mapping: trail 0x7F is skipped (0x5F gives 0x7E, 0x60 gives
// 0x80), and the lead jumps from 0x9F to 0xE0 between rows 0x5E and 0x5F. The last four hold bytes
// outside JIS, where the result carries or wraps.
TEST(JisPairToSjis, Bounds) {
    const struct {
        int first, second, code;
    } cases[] = {
        {0x24, 0x33, 0x82B1}, {0x21, 0x21, 0x8140}, {0x21, 0x5F, 0x817E}, {0x21, 0x60, 0x8180},
        {0x5D, 0x21, 0x9F40}, {0x5E, 0x21, 0x9F9F}, {0x5F, 0x21, 0xE040}, {0x7E, 0x7E, 0xEFFC},
        {0x82, 0xA0, 0xF21E}, {0x21, 0xE0, 0x8200}, {0x9F, 0x21, 0x0040}, {0x00, 0x21, 0x719F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            JisPairToSjis(static_cast<std::uint8_t>(c.first), static_cast<std::uint8_t>(c.second)),
            c.code)
            << std::hex << c.first << " " << c.second;
}

// The fast paths (runs of plain text, runs of pairs) only engage on longer chunks; fed byte by
// byte the decoder goes through the state machine alone. Both must agree on any input.
TEST(EscapedJis, FastPathsAgreeWithTheStateMachine) {
    // Whole escapes, fragments of them, pairs, breaks and plain runs, so that random joins both
    // complete and break escapes. The zero byte needs its explicit length, as a view of the
    // literal alone would be empty.
    const std::string_view pieces[] = {"=1B$B",
                                       "=1B(J",
                                       "=1B(B",
                                       "=1B$@",
                                       "=",
                                       "=1",
                                       "=1B",
                                       "$3",
                                       "$s",
                                       "\r\n",
                                       "\r",
                                       "\n",
                                       "ab",
                                       "!",
                                       "(",
                                       "$",
                                       "B",
                                       "J",
                                       std::string_view("\0", 1),
                                       "\x82\xA0",
                                       "=1B(",
                                       "=1B$",
                                       "$3$s$K$A$O=q",
                                       "abcdefghijk",
                                       "~~!!~!",
                                       "=1B(I",
                                       "12_!",
                                       "===",
                                       "\n\n\n"};
    // mt19937 gives the same sequence for a seed everywhere, so a failing round can be repeated.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        const int parts = static_cast<int>(rng() % 40);
        for (int i = 0; i < parts; ++i) {
            if (rng() % 8 == 0)
                in.push_back(static_cast<char>(rng())); // any byte, in any mode
            else
                in += pieces[rng() % std::size(pieces)];
        }
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < in.size(); ++i)
            bytes.push_back(std::string_view(in).substr(i, 1));
        const std::string whole = DecodeEscapedJis(in);
        ASSERT_EQ(Hex(whole), Hex(test::FeedPieces<EscapedJisDecoder>(bytes))) << Hex(in);
        // Zero bytes in text are dropped, and a pair whose lead or trail is zero does not write
        // that zero.
        ASSERT_EQ(whole.find('\0'), std::string::npos) << Hex(in);
    }
}

// An escape held open by a long run of passed-over "=" spans many chunks; when it breaks off,
// everything it held comes out.
TEST(EscapedJis, LongBrokenEscapeAcrossChunks) {
    // At 4096 bytes a chunk the first input, 100003 bytes, takes 25 feeds, and the escape stays
    // undecided until the "x" in the last one.
    const std::size_t n = 100000;
    const std::string run(n, '=');
    auto feedInChunks = [](const std::string& in) {
        EscapedJisDecoder decoder;
        std::string out;
        for (std::size_t at = 0; at < in.size(); at += 4096)
            decoder.Feed(std::string_view(in).substr(at, 4096), out);
        decoder.Finish(out);
        return out;
    };
    // Compared whole, not in hex: a failure would print megabytes.
    EXPECT_TRUE(feedInChunks("=1" + run + "x") == "=1" + run + "x");
    // n must be even: after "=1" the run splits into n / 2 pairs "==" (0x8F 0x5C), and the "x" is
    // left alone and dropped. With an odd n the last "=" would pair with the "x".
    std::string pairs = X({0x8F, 0x50});
    for (std::size_t i = 0; i < n / 2; ++i)
        pairs += X({0x8F, 0x5C});
    EXPECT_TRUE(feedInChunks("=1B$B=1" + run + "x") == pairs);
}

// A long text fed whole is read in blocks inside the decoder; escapes broken across the block
// ends, and an output limit that stops a block early, must not change the result.
TEST(EscapedJis, LongTextFedWholeMatchesSmallChunks) {
    const std::string_view pieces[] = {"=1B$B", "=1B(B", "=1B(I", "$3$s=q", "=1",   "=1B",
                                       "=1B$",  "\r\n",  "\r",    "abc",    "====", "!~"};
    std::mt19937 rng(7);
    std::string in;
    while (in.size() < 300000)
        in += pieces[rng() % std::size(pieces)];
    for (const std::size_t limit : {0, 1000}) {
        auto run = [&](std::size_t chunk) {
            EscapedJisDecoder decoder;
            decoder.SetOutputLimit(limit);
            std::string out;
            for (std::size_t at = 0; at < in.size(); at += chunk) {
                decoder.Feed(std::string_view(in).substr(at, chunk), out);
                // Drains after each chunk but the last, so Finish can be called with output still
                // pending; with in.size() as the chunk nothing is drained before it.
                while (decoder.HasMore() && at + chunk < in.size())
                    decoder.Continue(out);
            }
            decoder.Finish(out);
            while (decoder.HasMore())
                decoder.Continue(out);
            return out;
        };
        // The two runs are checked against each other, so this proves agreement between chunk
        // sizes and not the bytes themselves.
        EXPECT_TRUE(run(in.size()) == run(1000)) << "limit " << limit;
    }
}

// Real ESC bytes read as "=1B" give what writing them as "=1B" first gives, in every state an
// ESC can meet (in a pair, inside an escape, cut from its designation by a chunk end).
TEST(EscapedJis, RealEscapesReadAsEscapedOnes) {
    const std::string_view pieces[] = {"\x1B$B", "\x1B(B", "\x1B(I", "\x1B(J", "\x1B", "\x1B$",
                                       "\x1B(",  "=1B$B",  "=1",     "=",      "$3$s", "=q",
                                       "\r\n",   "\n",     "ab",     "\x1B$@", "$"};
    auto escape = [](std::string_view in) {
        std::string out;
        for (const char c : in)
            out += c == '\x1B' ? std::string("=1B") : std::string(1, c);
        return out;
    };
    std::mt19937 rng(1215);
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        const int parts = static_cast<int>(rng() % 30);
        for (int i = 0; i < parts; ++i)
            in += pieces[rng() % std::size(pieces)];
        const std::string want = DecodeEscapedJis(escape(in));
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < in.size(); ++i)
            bytes.push_back(std::string_view(in).substr(i, 1));
        ASSERT_EQ(Hex(test::FeedPieces<JisBytesDecoder>({in})), Hex(want)) << Hex(in);
        ASSERT_EQ(Hex(test::FeedPieces<JisBytesDecoder>(bytes)), Hex(want)) << Hex(in);
        JisBytesDecoder limited;
        // Finish is called before anything is drained, so the Continue loop must deliver what both
        // Feed and Finish left, in order.
        limited.SetOutputLimit(2);
        std::string out;
        limited.Feed(in, out);
        limited.Finish(out);
        while (limited.HasMore())
            limited.Continue(out);
        ASSERT_EQ(Hex(out), Hex(want)) << "output limit: " << Hex(in);
    }
}

TEST(EscapedJis, DecoderIsReusableAfterFinish) {
    EscapedJisDecoder decoder;
    std::string out;
    decoder.Feed("=1B$B$3=1", out);
    decoder.Finish(out);
    // Finish has written the held "=1" as a pair and must also return the decoder to single-byte
    // mode: "$3" stays text here, where double-byte mode would give 0x82 0xB1.
    decoder.Feed("$3", out);
    decoder.Finish(out);
    EXPECT_EQ(Hex(out), Hex(X({0x82, 0xB1, 0x8F, 0x50}) + "$3"));
}

// The held stack against a plain string used as a stack.
TEST(EscapedJis, HeldStackMatchesAPlainStack) {
    std::mt19937 rng(7);
    const std::uint8_t bytes[] = {'=', '\n', '1', 0xFF, 0x00};
    for (int round = 0; round < 200; ++round) {
        EscapedJisDecoder::Held held;
        std::string plain;
        for (int step = 0; step < 300; ++step) {
            // Pushes about two times in three, and whenever the stack is empty, so Pop always has
            // something to remove.
            if (rng() % 3 != 0 || plain.empty()) {
                const std::uint8_t c = bytes[rng() % std::size(bytes)];
                const std::uint64_t n = 1 + rng() % (rng() % 4 == 0 ? 40 : 3);
                held.Push(c, n);
                plain.append(n, static_cast<char>(c));
            } else {
                ASSERT_EQ(held.Top(), static_cast<std::uint8_t>(plain.back()));
                std::size_t same = 0;
                while (same < plain.size() && plain[plain.size() - 1 - same] == plain.back())
                    ++same;
                // Held may report a run of equal bytes in parts, so TopCount() can be less than
                // the run in plain but not more. It must be at least 1 here, as the next line
                // takes a remainder by it.
                ASSERT_LE(held.TopCount(), same);
                const std::uint64_t n = 1 + rng() % held.TopCount();
                held.Pop(n);
                plain.resize(plain.size() - n);
            }
            ASSERT_EQ(held.Empty(), plain.empty());
        }
    }
}

// Long runs inside an escape, resolved either way, give what a byte-by-byte reading gives; with an
// output limit each call writes little and the pieces add up to the same text.
TEST(EscapedJis, LongRunsInsideAnEscape) {
    // 131072 is twice the largest limit below, so a run that is written out cannot leave in one
    // call. It is also even, which the "==" pairs below rely on.
    const std::size_t n = 1 << 17;
    const std::string equals(n, '='), breaks(n, '\n');
    std::string crlfs;
    for (std::size_t i = 0; i < n; ++i)
        crlfs += "\r\n";
    std::string pairs = X({0x8F, 0x50});
    for (std::size_t i = 0; i < n / 2; ++i)
        pairs += X({0x8F, 0x5C});
    // A completed escape writes nothing for its passed-over "=" but still gives its line breaks; a
    // broken one gives both, in the order read. Each LF grows to two bytes, so n breaks write
    // 262144 bytes.
    const Case cases[] = {
        {"= after =1, broken", "=1" + equals + "x", "=1" + equals + "x"},
        {"= after =1, cut off", "a=1" + equals, "a=1" + equals},
        {"= after =1, completed", "=1" + equals + "B$B$3", X({0x82, 0xB1})},
        {"= after =1 in double-byte mode, broken", "=1B$B=1" + equals + "x", pairs},
        {"= after =1 in kana mode", "=1B(I=1" + equals + "x",
         X({0xBD, 0xB1}) + std::string(n, '\xBD') + "x"},
        {"breaks inside an escape, completed", "=1B$" + breaks + "B$3", crlfs + X({0x82, 0xB1})},
        {"CR LF inside an escape, broken", "=1B$" + crlfs + "x", "=1B$" + crlfs + "x"},
        {"breaks inside an escape in double-byte mode", "=1B$B=1B" + breaks + "(B", crlfs},
        {"breaks and = inside an escape", "=1" + breaks + equals + "B(Jz", crlfs + "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t limit : {0, 1000, 65536}) {
            EscapedJisDecoder decoder;
            decoder.SetOutputLimit(limit);
            std::string out, piece;
            std::size_t most = 0;
            // Runs after every Feed, Continue and Finish, so most is the largest output of a
            // single call.
            auto take = [&] {
                most = std::max(most, piece.size());
                out += piece;
                piece.clear();
            };
            for (std::size_t at = 0; at < c.in.size(); at += 4096) {
                decoder.Feed(std::string_view(c.in).substr(at, 4096), piece);
                take();
                while (decoder.HasMore()) {
                    decoder.Continue(piece);
                    take();
                }
            }
            decoder.Finish(piece);
            take();
            while (decoder.HasMore()) {
                decoder.Continue(piece);
                take();
            }
            EXPECT_TRUE(out == c.want) << "limit " << limit;
            if (limit != 0) {
                // The bound leaves room for one chunk's growth, as 4096 line feeds become 8192
                // bytes, and 16 more. For a limit of 1000 that is 9208 bytes, far less than a long
                // run released at once.
                EXPECT_LE(most, limit + 2 * 4096 + 16) << "limit " << limit;
            }
        }
    }
}

TEST(EscapedJis, FeedWhileMoreIsToComeKeepsTheOrder) {
    EscapedJisDecoder decoder;
    decoder.SetOutputLimit(10);
    std::string out;
    // The "x" breaks the escape, and the 103 bytes then due exceed the limit of 10, so some must
    // wait for Continue.
    decoder.Feed("=1" + std::string(100, '=') + "x", out);
    EXPECT_TRUE(decoder.HasMore());
    decoder.Feed("yz", out); // read after the rest of the broken escape
    decoder.Finish(out);
    while (decoder.HasMore())
        decoder.Continue(out);
    EXPECT_EQ(out, "=1" + std::string(100, '=') + "xyz");
}

} // namespace
} // namespace kevo
