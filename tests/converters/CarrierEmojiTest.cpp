// Phone carriers' pictographs: the same code is a different picture at each carrier, and au's
// JIS codes sit in rows of their own.

#include "CarrierEmoji.h"
#include "Charsets.h"

#include <gtest/gtest.h>

#include <string>

namespace kevo {
namespace {

TEST(CarrierEmoji, EachCarrierItsOwnPicture) {
    const struct {
        Carrier carrier;
        std::uint16_t sjis;
        const char* emoji; // empty: none
    } cases[] = {
        // One microphone under three codes.
        {Carrier::Docomo, 0xF8D7, "\U0001F3A4"},
        {Carrier::Au, 0xF6DC, "\U0001F3A4"},
        {Carrier::SoftBank, 0xF97C, "\U0001F3A4"},
        // One code, three carriers: docomo's keycap 1, SoftBank's own, none at au.
        {Carrier::Docomo, 0xF987, "1\u20E3"},
        {Carrier::SoftBank, 0xF987, "\U0001F370"},
        {Carrier::Au, 0xF987, ""},
        {Carrier::Docomo, 0xF340, ""},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        EXPECT_EQ(AppendCarrierEmoji(c.carrier, c.sjis, out), *c.emoji != '\0') << c.sjis;
        EXPECT_EQ(out, std::string("x") + c.emoji) << std::hex << c.sjis;
    }
}

TEST(CarrierEmoji, AuJisCodes) {
    EXPECT_EQ(AuJisToSjis(0x75, 0x21), 0xF640);
    EXPECT_EQ(AuJisToSjis(0x76, 0x5E), 0xF6DC);
    EXPECT_EQ(AuJisToSjis(0x79, 0x4C), 0xF36B);
    EXPECT_EQ(AuJisToSjis(0x7B, 0x7E), 0xF49E);
    EXPECT_EQ(AuJisToSjis(0x74, 0x21), 0);
    EXPECT_EQ(AuJisToSjis(0x7C, 0x21), 0);
}

// In ISO-2022-JP: the emoji, U+FFFD for a pictograph without one (counted as a known character,
// so the label is still believed), and IBM extensions where Windows writes them.
TEST(CarrierEmoji, AuPictographsInIso2022Jp) {
    DecodeStats stats;
    EXPECT_EQ(DecodeToUtf8(Charset::Iso2022Jp, "\x1B$BK\\J8v}\x1B(B\n", &stats), "本文1\u20E3\n");
    EXPECT_EQ(DecodeToUtf8(Charset::Iso2022Jp, "\x1B$Bwt\x1B(B", &stats), "\uFFFD");
    EXPECT_EQ(stats.invalid, 0u);
    EXPECT_EQ(stats.substituted, 1u);
    EXPECT_EQ(DecodeToUtf8(Charset::Iso2022Jp, "\x1B$By!\x1B(B"), "\u7E8A"); // IBM extension
}

TEST(CarrierEmoji, SendersAndTheirPictographs) {
    EXPECT_EQ(CarrierOfAddress("taro@docomo.ne.jp"), Carrier::Docomo);
    EXPECT_EQ(CarrierOfAddress("<hanako@EZweb.ne.jp>"), Carrier::Au);
    EXPECT_EQ(CarrierOfAddress("x@i.softbank.jp"), Carrier::SoftBank);
    EXPECT_EQ(CarrierOfAddress("x@d.vodafone.ne.jp"), Carrier::SoftBank);
    EXPECT_EQ(CarrierOfAddress("x@notdocomo.ne.jp"), std::nullopt);
    EXPECT_EQ(CarrierOfAddress("docomo.ne.jp"), std::nullopt);
    // Code page 932 reads 0xF987 as U+E6E2 and 0xF040 (no pictograph) as U+E000.
    EXPECT_EQ(CarrierPictographsToEmoji(Carrier::Docomo, "本文\uE6E2 \uE000"),
              "本文1\u20E3 \uE000");
    EXPECT_EQ(DecodeToUtf8(Charset::Cp932, "\xF9\x87"), "\uE6E2");
}

} // namespace
} // namespace kevo
