// JisPairToSjis against ICU on every pair of the 94 x 94 JIS X 0208 plane: ICU's ISO-2022-JP
// decoding of the pair and its code page 932 decoding of our Shift-JIS code must give the same
// character. Compared as Unicode, since code page 932 has duplicates (the NEC row 0x2D and the
// IBM extensions) whose re-encoding would pick another code.

#include "EscapedJis.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <string>

namespace kevo {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter Open(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &error));
    EXPECT_TRUE(U_SUCCESS(error)) << name << ": " << u_errorName(error);
    return c;
}

// The one character `bytes` decodes to, or -1 when it is not exactly one mapped character.
int DecodeOne(UConverter* converter, const std::string& bytes) {
    ucnv_reset(converter);
    UErrorCode error = U_ZERO_ERROR;
    UChar out[8];
    const int n =
        ucnv_toUChars(converter, out, 8, bytes.data(), static_cast<int>(bytes.size()), &error);
    if (U_FAILURE(error) || n != 1 || out[0] == 0xFFFD || out[0] == 0x1A)
        return -1;
    return out[0];
}

TEST(JisPairToSjis, AgreesWithIcuOnTheWholePlane) {
    const Converter jis = Open("ISO-2022-JP");
    const Converter cp932 = Open("windows-31j");
    ASSERT_TRUE(jis && cp932);
    int compared = 0, row2d = 0;
    for (int first = 0x21; first <= 0x7E; ++first) {
        for (int second = 0x21; second <= 0x7E; ++second) {
            const std::uint16_t code =
                JisPairToSjis(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
            const int lead = code >> 8, trail = code & 0xFF;
            // Shift_JIS shape, whether or not the pair is assigned.
            ASSERT_TRUE((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF))
                << std::hex << first << " " << second;
            ASSERT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F)
                << std::hex << first << " " << second;

            const std::string jisBytes = {
                0x1B, '$', 'B', static_cast<char>(first), static_cast<char>(second),
                0x1B, '(', 'B'};
            const int want = DecodeOne(jis.get(), jisBytes);
            if (want < 0)
                continue; // unassigned in JIS X 0208 and its extensions
            const std::string sjis = {static_cast<char>(lead), static_cast<char>(trail)};
            EXPECT_EQ(DecodeOne(cp932.get(), sjis), want) << std::hex << first << " " << second;
            ++compared;
            row2d += first == 0x2D;
        }
    }
    // The whole assigned plane was compared, NEC special characters such as U+2460 included.
    EXPECT_GT(compared, 7000);
    EXPECT_GT(row2d, 80);
}

TEST(JisPairToSjis, NecSpecialCharacter) {
    // Row 0x2D cell 0x21 is the circled digit one in code page 932: 0x87 0x40.
    EXPECT_EQ(JisPairToSjis(0x2D, 0x21), 0x8740);
}

} // namespace
} // namespace kevo
