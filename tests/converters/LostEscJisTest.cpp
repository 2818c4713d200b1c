#include "LostEscJis.h"
#include "Streaming.h"

#include <gtest/gtest.h>

namespace kevo {
namespace {

using test::Hex;

struct Case {
    const char* name;
    std::string in;
    std::string want;
    std::size_t invalid = 0;
};

void RunTable(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeStats stats;
        EXPECT_EQ(DecodeLostEscJis(c.in, &stats), c.want) << Hex(c.in);
        EXPECT_EQ(stats.invalid, c.invalid);
        test::ForEachSplit<LostEscJisDecoder>(
            c.in,
            [&](const std::string& how, const std::string& got) { ASSERT_EQ(got, c.want) << how; });
    }
}

TEST(LostEscJis, EscapesWithoutEsc) {
    RunTable({
        {"empty", "", ""},
        {"a run", "$B$3$s$K$A$O(B", "こんにちは"},
        {"JIS C 6226 start, JIS-Roman end", "$@$3$s(J", "こん"},
        {"after ASCII, ASCII after", "Hi $B%F%9%H(B!", "Hi テスト!"},
        {"at line starts", "$B%F%9%H(B\r\n$B4A;z(B\n", "テスト\r\n漢字\n"},
        {"two runs on a line", "a$B%F(Bb$B4A(Bc", "aテb漢c"},
        {"NEC row 13", "$B-!-5(B", "①Ⅰ"},
        {"NEC-selected IBM row", "$B|b(B", "髙"},
        {"half-width katakana after a run", "$B%F(I123(B", "テｱｲｳ"},
        {"\"(B\" outside a run is text", "f(B) and (J", "f(B) and (J"},
        {"real ESC bytes too", "\x1b$B%F%9%H\x1b(Babc", "テストabc"},
        {"real ESC at the start, end mark lost", "\x1b$B%F%9%H(Babc", "テストabc"},
    });
}

// A terminal that swallowed "ESC ( B" leaves nothing where the run ended.
TEST(LostEscJis, RunWithoutEnd) {
    RunTable({
        {"line break", "$B%F%9%H\r\nabc", "テスト\r\nabc"},
        {"lone LF", "$B%F%9%H\nabc", "テスト\nabc"},
        {"end of text", "$B%F%9%H", "テスト"},
        {"blank", "$B%F%9%H abc", "テスト abc"},
        {"a pair that is no character", "$B%F%9%H(Zabc", "テスト(Zabc"},
        {"second byte outside the pairs", "$B%F%\tx", "テ%\tx"},
        {"odd byte left at the end", "$B%F%", "テ%"},
        {"8-bit byte", "$B%F\xff", "テ\uFFFD", 1},
        {"run again on the next line", "$B%F\r\n$B%9\r\n", "テ\r\nス\r\n"},
    });
}

TEST(LostEscJis, NotARun) {
    RunTable({
        {"dollar amounts", "costs $5 or $B 5", "costs $5 or $B 5"},
        {"$B at the end", "x $B", "x $B"},
        {"$B and one byte", "x $B%", "x $B%"},
        {"$ alone", "$", "$"},
        {"UTF-8 copied", "日本 $B%F(B", "日本 テ"},
        {"broken UTF-8 counted", "a\xE3\x81z \xC3", "a\uFFFDz \uFFFD", 2},
    });
}

TEST(LostEscJis, LooksLike) {
    const struct {
        const char* in;
        bool want;
    } cases[] = {
        {"", false},
        {"plain text", false},
        {"$B$3$s$K$A$O(B", true},
        {"$B4A;z(B", true},
        {"Subject: $B%F%9%H$G$9\r\n", true},
        {"\x1b$B$3$s$K$A$O\x1b(B", false}, // nothing was lost: plain ISO-2022-JP
        {"echo $BASE_DIR", false},
        {"PATH=$B/bin:$PATH", false},
        {"if [ \"$B\" = yes ]; then", false},
        {"echo $B$C", false},
        {"$B4A(B", false},               // one character is chance...
        {"xz $B$d(B", true},             // ...unless it is a kana closed by its end mark
        {"uid_map $B$K=q", true},       // a kana among two characters (subject lines are short)
        {"-bap $B%*%W%7", true},
        {"=1B$B$3$s$K$A$O=1B(B", false}, // escaped JIS: the escapes are there, written "=1B"
        {"=1b$B$3$s=1b(B", false},
        // A real ESC run that meets a character its set lacks (a carrier's emoji) lost nothing.
        {"\x1b$B$3$s(Z$3\x1b(B", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeLostEscJis(c.in), c.want) << c.in;
}

// The decoder holds only the few bytes a decision needs, however the input is cut.
TEST(LostEscJis, LongInputInSmallChunks) {
    std::string in, want;
    for (int i = 0; i < 2000; ++i) {
        in += "ab $B$3$s(B\r\n$B%F%9%H\r\n";
        want += "ab こん\r\nテスト\r\n";
    }
    for (const std::size_t chunk : {1, 2, 3, 5, 7, 64}) {
        LostEscJisDecoder decoder;
        std::string out;
        for (std::size_t at = 0; at < in.size(); at += chunk)
            decoder.Feed(std::string_view(in).substr(at, chunk), out);
        decoder.Finish(out);
        ASSERT_TRUE(out == want) << chunk;
    }
}

} // namespace
} // namespace kevo
