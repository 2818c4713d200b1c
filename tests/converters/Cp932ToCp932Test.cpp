// Shift-JIS written back as Shift-JIS must be what reading it to UTF-8 and encoding that gives:
// kevo-repair takes this short cut for Shift-JIS output.

#include "Charsets.h"
#include "TextRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

namespace kevo {
namespace {

std::string Converted(std::string_view in, std::size_t chunk, Cp932ToCp932Converter& c) {
    std::string out;
    for (std::size_t pos = 0; pos < in.size(); pos += chunk)
        c.Feed(in.substr(pos, chunk), out);
    c.Finish(out);
    return out;
}

TEST(Cp932ToCp932, EveryCodeAsTheTripThroughUtf8) {
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const std::string in = {static_cast<char>(lead), static_cast<char>(trail), 'a'};
            DecodeStats decoded;
            EncodeStats encoded;
            const std::string want =
                EncodeUtf8ToCp932(DecodeToUtf8(Charset::Cp932, in, &decoded), &encoded);
            Cp932ToCp932Converter c;
            ASSERT_EQ(Converted(in, 3, c), want) << std::hex << lead << " " << trail;
            EXPECT_EQ(c.Unmappable(), encoded.unmappable);
            EXPECT_EQ(c.Invalid(), decoded.invalid);
        }
    }
}

TEST(Cp932ToCp932, PseudoRandomBytesCutAnywhere) {
    std::uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        std::string in;
        for (int i = 0; i < 64; ++i) {
            seed = seed * 1103515245u + 12345u;
            const unsigned r = seed >> 16;
            in += static_cast<char>(r % 3 == 0 ? '\n' : r % 5 == 0 ? 'x' : 0x80 + r % 0x80);
        }
        EncodeStats encoded;
        const std::string want = EncodeUtf8ToCp932(DecodeToUtf8(Charset::Cp932, in), &encoded);
        for (std::size_t chunk : {1, 2, 3, 7, 64}) {
            Cp932ToCp932Converter c;
            ASSERT_EQ(Converted(in, chunk, c), want) << "round " << round << ", chunk " << chunk;
            EXPECT_EQ(c.Unmappable(), encoded.unmappable);
        }
    }
}

// With its line breaks written as TextFileWriter writes them, in the same pass: the bytes and
// the line of the first "?" must be those of the two passes in a row, chunks cut anywhere, a CR
// before the first chunk included.
TEST(Cp932ToCp932, LineBreaksWrittenInTheSamePassAsTheWriterWritesThem) {
    const char* pieces[] = {"\n", "\r", "\r\n", "plain ascii line", "\x82\xA0", "\x88\x9F",
                            "\x87\x90", "\xED\x40", "\x85\x40", "\x81", "\xA0", "\xB1", "x"};
    std::uint32_t seed = 5;
    for (int round = 0; round < 500; ++round) {
        std::string in;
        for (int i = 0; i < 40; ++i) {
            seed = seed * 1103515245u + 12345u;
            in += pieces[(seed >> 16) % std::size(pieces)];
        }
        for (bool lastWasCr : {false, true}) {
            Cp932ToCp932Converter plain;
            const std::string converted = Converted(in, in.size(), plain);
            TextFileWriter writer;
            std::string want;
            if (lastWasCr)
                writer.Feed("\r", want), want.clear();
            writer.Feed(converted, want);
            for (std::size_t chunk : {1, 2, 3, 9, 1000}) {
                Cp932ToCp932Converter c(true, lastWasCr);
                ASSERT_EQ(Converted(in, chunk, c), want) << "round " << round << ", chunk " << chunk;
                EXPECT_EQ(c.Unmappable(), plain.Unmappable());
                EXPECT_EQ(c.FirstLine(), plain.FirstLine());
                EXPECT_EQ(c.Invalid(), plain.Invalid());
            }
        }
    }
}

// Input already written at the end of the output, as a decoder leaves it, gives what Feed() gives:
// the same bytes, counts and line of the first "?", whatever the chunks, with and without CR LF
// line breaks, and with output before it that must not be looked at.
TEST(Cp932ToCp932, InPlaceAsFed) {
    const char* pieces[] = {"\n", "\r", "\r\n", "plain ascii line", "\x82\xA0\x82\xA2\x88\x9F\x82\xA4\x82\xA6",
                            "\x88\x9F", "\x87\x90", "\xED\x40", "\x85\x40", "\x81", "\xA0", "\xB1", "x"};
    std::uint32_t seed = 9;
    for (int round = 0; round < 500; ++round) {
        std::string in;
        for (int i = 0; i < 40; ++i) {
            seed = seed * 1103515245u + 12345u;
            in += pieces[(seed >> 16) % std::size(pieces)];
        }
        for (const auto& [crLf, lastWasCr] : {std::pair{false, false}, {true, false}, {true, true}}) {
            Cp932ToCp932Converter fed(crLf, lastWasCr);
            const std::string want = Converted(in, in.size(), fed);
            for (std::size_t chunk : {1, 2, 3, 9, 1000}) {
                Cp932ToCp932Converter c(crLf, lastWasCr);
                const std::string before = lastWasCr ? "before" : "before\r";
                std::string out = before;
                for (std::size_t pos = 0; pos <= in.size(); pos += chunk) {
                    const std::size_t from = c.BeginInPlace(out);
                    out.append(std::string_view(in).substr(pos, chunk));
                    c.ConvertInPlace(out, from);
                }
                c.Finish(out);
                ASSERT_EQ(out, before + want) << "round " << round << ", chunk " << chunk << ", CR LF " << crLf;
                EXPECT_EQ(c.Unmappable(), fed.Unmappable());
                EXPECT_EQ(c.FirstLine(), fed.FirstLine());
                EXPECT_EQ(c.Invalid(), fed.Invalid());
            }
        }
    }
}

// Every two bytes, at an even and an odd place of the input and between text of every kind the
// in-place reading takes two bytes at a time (pairs, ASCII, half-width kana, line breaks): read in
// place as Feed() reads them.
TEST(Cp932ToCp932, EveryTwoBytesInPlaceAsFed) {
    const std::string around[] = {"", "a", "\r", "\n", "\xB1", "\x82\xA0", "abcdefgh", "\x85\x40"};
    for (unsigned first = 0; first <= 0xFF; ++first) {
        for (unsigned second = 0; second <= 0xFF; ++second) {
            const std::string two = {static_cast<char>(first), static_cast<char>(second)};
            const std::string& before = around[(first + second) % std::size(around)];
            const std::string& after = around[(first * 7 + second) % std::size(around)];
            for (const std::string& in : {before + two + after, "x" + before + two + after}) {
                for (bool crLf : {false, true}) {
                    Cp932ToCp932Converter fed(crLf);
                    const std::string want = Converted(in, in.size(), fed);
                    Cp932ToCp932Converter c(crLf);
                    std::string out;
                    const std::size_t from = c.BeginInPlace(out);
                    out += in;
                    c.ConvertInPlace(out, from);
                    c.Finish(out);
                    ASSERT_EQ(out, want) << std::hex << first << " " << second << ", CR LF " << crLf;
                    ASSERT_EQ(c.Unmappable(), fed.Unmappable());
                    ASSERT_EQ(c.FirstLine(), fed.FirstLine());
                }
            }
        }
    }
}

// Pieces of ISO-2022-JP of every kind the decoder knows, shuffled: designations, pairs (NEC row
// 13, IBM extensions, au pictographs, unassigned), kana, JIS X 0212, broken escapes, 8-bit bytes.
TEST(Iso2022JpToCp932, AsTheTripThroughUtf8) {
    const char* pieces[] = {"\x1B$B", "\x1B(B", "\x1B(I", "\x1B$(D", "\x1B$(Q", "\x1B.A\x1BNi",
                            "2q", "-b", "y!", "v}", "wt", "\"\"", "\x0E1\x0F", "\x1B$", "\x1B(Z",
                            "\n", "a", "\x85", "?"};
    std::uint32_t seed = 11;
    for (int round = 0; round < 2000; ++round) {
        std::string in;
        for (int i = 0; i < 24; ++i) {
            seed = seed * 1103515245u + 12345u;
            in += pieces[(seed >> 16) % std::size(pieces)];
        }
        DecodeStats decoded;
        EncodeStats encoded;
        const std::string want =
            EncodeUtf8ToCp932(DecodeToUtf8(Charset::Iso2022Jp, in, &decoded), &encoded);
        for (std::size_t chunk : {1, 3, 1000}) {
            Iso2022JpToCp932Converter c;
            std::string out;
            for (std::size_t pos = 0; pos < in.size(); pos += chunk)
                c.Feed(std::string_view(in).substr(pos, chunk), out);
            c.Finish(out);
            ASSERT_EQ(out, want) << "round " << round << ", chunk " << chunk;
            EXPECT_EQ(c.Unmappable(), encoded.unmappable);
            EXPECT_EQ(c.Invalid(), decoded.invalid);
        }
    }
}

TEST(Iso2022JpToCp932, FirstUnmappableLine) {
    // au's keycap 1 is "1" and U+20E3, which Shift-JIS cannot hold.
    Iso2022JpToCp932Converter c;
    std::string out;
    c.Feed("a\nb?\n\x1B$B2qv}\x1B(B\n", out);
    c.Finish(out);
    EXPECT_EQ(out, "a\nb?\n\x89\xEF" "1?\n");
    EXPECT_EQ(c.Unmappable(), 1u);
    EXPECT_EQ(c.FirstLine(), 3u);
}

TEST(Cp932ToCp932, DuplicatesBecomeThePreferredCodeAndTheFirstLineIsKept) {
    Cp932ToCp932Converter c;
    // NEC row 13's ≒ (0x8790) is written as JIS X 0208's (0x81E0); 0x85 0x40 is unassigned.
    EXPECT_EQ(Converted("ab\n\x87\x90\n\x85\x40\n", 4, c), "ab\n\x81\xE0\n?\n");
    EXPECT_EQ(c.Unmappable(), 1u);
    EXPECT_EQ(c.FirstLine(), 3u);
}

} // namespace
} // namespace kevo
