/*
 * Checks three byte conversions: a text file read into text with CR LF line ends, text written
 * back to a file, and CR LF turned into LF. Table rows run through both the streaming class, cut
 * into pieces, and the whole-string function, and the two must agree on one expected result. A
 * seeded random test then compares the two routes with each other, so it needs no expected text.
 * The last test chains writing and reading to show that settled text no longer changes.
 */
#include "TextRules.h"
#include "Streaming.h"

#include <gtest/gtest.h>

#include <random>

namespace kevo {
namespace {

using test::Hex;

struct Case {
    const char* name;
    std::string in;
    std::string want;
};

TEST(TextRules, Reading) {
    // A CR alone is no line break: "a\r" is still an unended line, so CR LF is added after it and
    // gives "a\r\r\n". The literals are split after \x1a because a hex escape takes in every hex
    // digit that follows, here the c and d.
    const std::vector<Case> cases = {
        {"empty file", "", ""},
        {"last line without a break", "abc", "abc\r\n"},
        {"LF", "abc\n", "abc\r\n"},
        {"CR LF", "abc\r\n", "abc\r\n"},
        {"LF lines", "a\nb\n", "a\r\nb\r\n"},
        {"two LFs", "\n\n", "\r\n\r\n"},
        {"lone CR stays a byte", "a\rb\r\n", "a\rb\r\n"},
        {"CR CR LF", "a\r\r\n", "a\r\r\n"},
        {"CR at the end", "a\r", "a\r\r\n"},
        {"lone CR alone", "\r", "\r\r\n"},
        {"0x1A ends the file",
         "ab\x1a"
         "cd",
         "ab\r\n"},
        {"0x1A first",
         "\x1a"
         "abc\n",
         ""},
        {"0x1A after a break", "ab\r\n\x1a\r\n", "ab\r\n"},
        {"CR before 0x1A", "ab\r\x1a\n", "ab\r\r\n"},
        {"zero bytes dropped", std::string("a\0b\n", 4), "ab\r\n"},
        {"Shift-JIS bytes", "\x82\xa0\x82\xa2", "\x82\xa0\x82\xa2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ForEachSplit<TextFileReader>(c.in,
                                           [&](const std::string& how, const std::string& got) {
                                               // ASSERT_EQ returns from the lambda, not from the
                                               // test, so the remaining splits and rows still run.
                                               ASSERT_EQ(Hex(got), Hex(c.want)) << how;
                                           });
        EXPECT_EQ(Hex(ReadTextFile(c.in)), Hex(c.want));
    }
}

TEST(TextRules, LongLastLine) {
    // 70000 is more than a 16-bit length can count.
    for (const std::size_t n : {127u, 128u, 256u, 70000u}) {
        const std::string line(n, 'x');
        EXPECT_EQ(ReadTextFile(line), line + "\r\n") << n;
    }
}

TEST(TextRules, Writing) {
    // Writing is not the mirror of reading: no final break is added. An LF gets a CR unless one
    // stands right before it, so "a\nb" grows by one byte and "a\r\r\n" stays.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"CR LF kept, nothing added", "a\r\nb", "a\r\nb"},
        {"lone LF", "a\nb", "a\r\nb"},
        {"LF LF", "\n\n", "\r\n\r\n"},
        {"lone CR kept", "a\rb", "a\rb"},
        {"CR CR LF", "a\r\r\n", "a\r\r\n"},
        {"LF first", "\nx", "\r\nx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ForEachSplit<TextFileWriter>(c.in,
                                           [&](const std::string& how, const std::string& got) {
                                               ASSERT_EQ(Hex(got), Hex(c.want)) << how;
                                           });
        EXPECT_EQ(Hex(WriteTextFile(c.in)), Hex(c.want));
    }
}

// Long runs are scanned eight bytes at a time; fed byte by byte the reader sees none.
TEST(TextRules, ReadingAgreesWhateverTheChunks) {
    // The zero byte is built by count, since a std::string made from the literal "\0" would be
    // empty.
    const std::string pieces[] = {"abcdefghijklmnop",   "xyz",     "\r", "\n", "\r\n", "\x1a",
                                  std::string(1, '\0'), "\x82\xa0"};
    // The fixed seed gives the same inputs on every run, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string in;
        const int parts = static_cast<int>(rng() % 30);
        for (int i = 0; i < parts; ++i)
            in += pieces[rng() % std::size(pieces)];
        // The views point into `in`, which must stay unchanged until both feeds are done.
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < in.size(); ++i)
            bytes.push_back(std::string_view(in).substr(i, 1));
        ASSERT_EQ(Hex(ReadTextFile(in)), Hex(test::FeedPieces<TextFileReader>(bytes))) << Hex(in);
        ASSERT_EQ(Hex(WriteTextFile(in)), Hex(test::FeedPieces<TextFileWriter>(bytes))) << Hex(in);
    }
}

// CR LF -> LF for UTF-8 output: a lone CR stays, also where a chunk ends on it; a chunk ending in
// CR before one starting with LF is one line break; line counts are those of the input.
TEST(TextRules, CrLfToLfWhateverTheChunks) {
    const std::vector<Case> cases = {
        {"CR LF and LF", "a\r\nb\nc\r\n", "a\nb\nc\n"},
        {"lone CRs stay", "a\rb\r\r\nc\r", "a\rb\r\nc\r"},
        {"nothing to do", "\xE4\xBC\x9A\xE8\xAD\xB0", "\xE4\xBC\x9A\xE8\xAD\xB0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(CrLfToLf(c.in)), Hex(c.want)) << c.name;
        // Both cuts may fall on the same place or at either end, so empty pieces are fed too, also
        // between a CR and its LF.
        for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
            for (std::size_t cut2 = cut; cut2 <= c.in.size(); ++cut2) {
                CrLfToLfConverter converter;
                // The "x" stands for output already there; Convert starts at `from` and must leave
                // it alone.
                std::string out = "x";
                for (const auto& piece : {c.in.substr(0, cut), c.in.substr(cut, cut2 - cut),
                                          c.in.substr(cut2)}) {
                    const std::size_t from = out.size();
                    out += piece;
                    converter.Convert(out, from);
                }
                converter.Finish(out);
                ASSERT_EQ(Hex(out), Hex("x" + c.want)) << c.name << ", cut at " << cut << ", " << cut2;
            }
        }
    }
}

TEST(TextRules, SaveThenOpenIsStable) {
    std::string text = "x\r\ny\r\n";
    for (int i = 0; i < 3; ++i) {
        text = ReadTextFile(WriteTextFile(text));
        EXPECT_EQ(text, "x\r\ny\r\n");
    }
}

} // namespace
} // namespace kevo
