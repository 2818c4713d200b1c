// Shift-JIS written back as Shift-JIS must be what reading it to UTF-8 and encoding that gives:
// kevo-repair takes this short cut for Shift-JIS output.

#include "Charsets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

TEST(Cp932ToCp932, DuplicatesBecomeThePreferredCodeAndTheFirstLineIsKept) {
    Cp932ToCp932Converter c;
    // NEC row 13's ≒ (0x8790) is written as JIS X 0208's (0x81E0); 0x85 0x40 is unassigned.
    EXPECT_EQ(Converted("ab\n\x87\x90\n\x85\x40\n", 4, c), "ab\n\x81\xE0\n?\n");
    EXPECT_EQ(c.Unmappable(), 1u);
    EXPECT_EQ(c.FirstLine(), 3u);
}

} // namespace
} // namespace kevo
