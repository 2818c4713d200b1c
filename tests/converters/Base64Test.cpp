#include "Base64.h"
#include "Streaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kevo {
namespace {

using test::Hex;

std::string X(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

TEST(Base64, Value) {
    const struct {
        int c, value;
    } cases[] = {{'A', 0},  {'Z', 25},   {'a', 26},   {'z', 51},  {'0', 52},   {'9', 61},
                 {'+', 62}, {'/', 63},   {'=', 100},  {' ', 100}, {'\r', 100}, {'\n', 100},
                 {0, 100},  {0x80, 100}, {0xFF, 100}, {'-', 100}, {'_', 100}};
    for (const auto& c : cases)
        EXPECT_EQ(Base64Value(static_cast<std::uint8_t>(c.c)), c.value) << c.c;
}

TEST(Base64, Quartet) {
    const struct {
        const char* in;
        int b0, b1, b2;
    } cases[] = {
        {"TWFu", 0x4D, 0x61, 0x6E}, {"GyRC", 0x1B, 0x24, 0x42}, {"////", 0xFF, 0xFF, 0xFF},
        {"QQ==", 0x41, 0x00, 0x00}, {"QUI=", 0x41, 0x42, 0x00}, {"====", 0x00, 0x00, 0x00},
        {"Q!J?", 0x40, 0x02, 0x40},
    };
    for (const auto& c : cases) {
        std::uint8_t b[3] = {1, 2, 3};
        const auto* s = reinterpret_cast<const std::uint8_t*>(c.in);
        DecodeBase64Quartet(s[0], s[1], s[2], s[3], b[0], b[1], b[2]);
        EXPECT_EQ(Hex(std::string(b, b + 3)), Hex(X({c.b0, c.b1, c.b2}))) << c.in;
    }
}

struct Case {
    const char* name;
    std::string in;
    std::string escapedJis; // DecodeBase64ToEscapedJis
    std::string text;       // DecodeBase64ToText
    std::string bytes;      // DecodeBase64ToBytes
};

// One table for the three decoders: they share the group scan and differ in what they write.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"empty", "", "", "", ""},
        {"one group, no line break", "QUJD", "ABC", "ABC", "ABC"},
        {"two groups, no line break", "QUJDREVG", "ABCDEF", "ABCDEF", "ABCDEF"},
        // Line breaks of the base64 are no part of the data, in any output.
        {"two lines", "QUJD\r\nREVG\r\n", "ABCDEF", "ABCDEF", "ABCDEF"},
        {"LF lines", "QUJD\nREVG\n", "ABCDEF", "ABCDEF", "ABCDEF"},
        {"lone CR at the end", "QUJD\r", "ABC", "ABC", "ABC"},
        {"blank lines", "\r\n\r\n", "", "", ""},
        {"pad ==", "QQ==\r\n", "A", "A", "A"},
        {"pad =", "QUI=\r\n", "AB", "AB", "AB"},
        {"pad === keeps one byte", "Q===", "@", "@", "@"},
        {"= inside a group counts as 0", "Q=JD", X({0x40, 0x02, 0x43}), X({0x40, 0x02, 0x43}),
         X({0x40, 0x02, 0x43})},
        // An unpadded last group: two or three alphabet characters give one or two bytes.
        {"unpadded two characters", "QQ", "A", "A", "A"},
        {"unpadded three characters", "QUI", "AB", "AB", "AB"},
        {"unpadded groups at line ends", "QUJDRE\r\nQUI\nQQ\r", "ABCDABA", "ABCDABA", "ABCDABA"},
        {"unpadded after a long line", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY\r\nWQ",
         "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {"one character gives nothing", "QUJDQ\r\nQ", "ABC", "ABC", "ABC"},
        {"short group with a pad gives nothing", "QQ=\r\n", "", "", ""},
        {"short group with a blank gives nothing", "QUJDQ J", "ABC", "ABC", "ABC"},
        {"unpadded ESC", "Gw", "=1B", "\x1b", "\x1b"},
        {"unpadded zero byte", "AA", "", "", X({0})},
        {"foreign character counts as 0", "QU JD\r\n", X({0x41, 0x40, 0x09}), X({0x41, 0x40, 0x09}),
         X({0x41, 0x40, 0x09})},
        {"Shift-JIS bytes inside a line", X({0x82, 0xA0, 'Q', 'Q'}), X({0x04, 0x10}),
         X({0x04, 0x10}), X({0x00, 0x04, 0x10})},
        {"all ones", "////\r\n", X({0xFF, 0xFF, 0xFF}), X({0xFF, 0xFF, 0xFF}),
         X({0xFF, 0xFF, 0xFF})},
        {"zero bytes", "AAAA\r\n", "", "", X({0, 0, 0})},
        {"ESC", "Gw==\r\n", "=1B", "\x1b", "\x1b"},
        {"JIS mail", "GyRCJDMkcyRLJEEkTxsoSg==\r\n", "=1B$B$3$s$K$A$O=1B(J",
         "\x1b$B$3$s$K$A$O\x1b(J", "\x1b$B$3$s$K$A$O\x1b(J"},
        // A JIS character cut by the base64 line end is whole again.
        {"JIS mail across lines", "GyRCJDMk\r\ncyRLJEEkTxsoSg==\r\n", "=1B$B$3$s$K$A$O=1B(J",
         "\x1b$B$3$s$K$A$O\x1b(J", "\x1b$B$3$s$K$A$O\x1b(J"},
        {"Shift-JIS text", "gqCCooKk\r\n", X({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4}),
         X({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4}), X({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4})},
        {"long line, then a stray character", "QUJDREVGR0hJSktMTU5PUFFS!UJD\r\n",
         "ABCDEFGHIJKLMNOPQR" + X({0x01, 0x42, 0x43}), "ABCDEFGHIJKLMNOPQR" + X({0x01, 0x42, 0x43}),
         "ABCDEFGHIJKLMNOPQR" + X({0x01, 0x42, 0x43})},
    };
    return cases;
}

template <typename Decoder> void RunColumn(std::string Case::*column) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        test::ForEachSplit<Decoder>(c.in, [&](const std::string& how, const std::string& got) {
            ASSERT_EQ(Hex(got), Hex(c.*column)) << how;
        });
    }
}

TEST(Base64, ToEscapedJis) {
    RunColumn<Base64ToEscapedJisDecoder>(&Case::escapedJis);
    for (const auto& c : Cases())
        EXPECT_EQ(Hex(DecodeBase64ToEscapedJis(c.in)), Hex(c.escapedJis)) << c.name;
}

TEST(Base64, ToText) {
    RunColumn<Base64ToTextDecoder>(&Case::text);
    for (const auto& c : Cases())
        EXPECT_EQ(Hex(DecodeBase64ToText(c.in)), Hex(c.text)) << c.name;
}

TEST(Base64, ToBytes) {
    RunColumn<Base64ToBytesDecoder>(&Case::bytes);
    for (const auto& c : Cases()) {
        std::vector<std::uint8_t> bytes = {9, 9, 9}; // replaced, not appended to
        DecodeBase64ToBytes(c.in, bytes);
        EXPECT_EQ(Hex(std::string(bytes.begin(), bytes.end())), Hex(c.bytes)) << c.name;
    }
}

// "Gxsb" is three ESC bytes, each written "=1B": the output is over twice the input, more than
// the room made for the usual text. Any chunk size must come out the same.
TEST(Base64, EscapedJisOfNothingButEsc) {
    std::string in, want;
    for (int i = 0; i < 1000; ++i) {
        in += i % 19 == 18 ? "Gxsb\r\n" : "Gxsb";
        want += "=1B=1B=1B";
    }
    in += "Gxs"; // an unpadded last group of two ESC bytes
    want += "=1B=1B";
    EXPECT_EQ(DecodeBase64ToEscapedJis(in), want);
    for (std::size_t chunk = 1; chunk <= 40; ++chunk) {
        Base64ToEscapedJisDecoder decoder;
        std::string out;
        for (std::size_t at = 0; at < in.size(); at += chunk)
            decoder.Feed(std::string_view(in).substr(at, chunk), out);
        decoder.Finish(out);
        ASSERT_EQ(out, want) << chunk;
    }
}

// The four-characters-at-a-time path runs only on chunks long enough to hold whole groups; fed
// byte by byte the decoder takes the plain group scan. Both must agree on any input.
TEST(Base64, FastPathAgreesWithTheGroupScan) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string rare = std::string("=\r\n !\x80\xff", 7) + std::string(1, '\0');
    std::mt19937 rng(20261215);
    for (int round = 0; round < 2000; ++round) {
        std::string in;
        const int n = static_cast<int>(rng() % 120);
        const unsigned rareOdds = 2 + rng() % 40;
        for (int i = 0; i < n; ++i)
            in += rng() % rareOdds == 0 ? rare[rng() % rare.size()] : alphabet[rng() % 64];
        // Also sprinkle groups that decode to ESC and to zero bytes.
        if (round % 3 == 0)
            in.insert(rng() % (in.size() + 1), "GxsA");
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < in.size(); ++i)
            bytes.push_back(std::string_view(in).substr(i, 1));
        ASSERT_EQ(Hex(DecodeBase64ToEscapedJis(in)),
                  Hex(test::FeedPieces<Base64ToEscapedJisDecoder>(bytes)))
            << Hex(in);
        ASSERT_EQ(Hex(DecodeBase64ToText(in)), Hex(test::FeedPieces<Base64ToTextDecoder>(bytes)))
            << Hex(in);
        std::vector<std::uint8_t> whole;
        DecodeBase64ToBytes(in, whole);
        ASSERT_EQ(Hex(std::string(whole.begin(), whole.end())),
                  Hex(test::FeedPieces<Base64ToBytesDecoder>(bytes)))
            << Hex(in);
    }
}

// The writer's lines against the letters worked out one by one: every byte value, every length
// round a line's 57 bytes and a block's 64 lines, with and without a line end.
TEST(Base64, LinesSpellEveryGroupAndEnd) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto reference = [&](std::string_view in, std::string_view end) {
        std::string out, line;
        for (std::size_t i = 0; i < in.size(); i += 3) {
            std::uint32_t v = 0;
            const std::size_t n = std::min<std::size_t>(3, in.size() - i);
            for (std::size_t k = 0; k < 3; ++k)
                v = v << 8 | (k < n ? static_cast<std::uint8_t>(in[i + k]) : 0);
            for (std::size_t k = 0; k < 4; ++k)
                line += k <= n ? alphabet[v >> (18 - 6 * k) & 63] : '=';
            if (line.size() == 76 || i + 3 >= in.size()) {
                out += line + std::string(end);
                line.clear();
            }
        }
        return out;
    };
    std::string bytes;
    for (int i = 0; i < 256 * 20; ++i)
        bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    for (const std::size_t n : std::vector<std::size_t>{0, 1, 2, 3, 56, 57, 58, 114, 256, 57 * 64 - 1,
                                                        57 * 64, 57 * 64 + 2, bytes.size()}) {
        const std::string_view in = std::string_view(bytes).substr(0, n);
        for (const std::string_view end : {std::string_view("\r\n"), std::string_view()}) {
            std::string out = "kept ";
            AppendBase64Lines(out, in, end);
            ASSERT_EQ(out, "kept " + reference(in, end)) << n;
        }
    }
}

} // namespace
} // namespace kevo
