#include "Mojibake.h"
#include "Unicode.h"

#include <gtest/gtest.h>

namespace kevo {
namespace {

std::u32string Chars(std::string_view utf8) {
    std::u32string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t c;
        pos += ReadUtf8(utf8, pos, c);
        out += c;
    }
    return out;
}

// Where the misreading destroyed bytes the repair may write U+FFFD; everywhere else it must give
// the original character.
void ExpectRepaired(const std::string& got, const std::string& original, std::size_t invalid) {
    const std::u32string g = Chars(got), o = Chars(original);
    ASSERT_EQ(g.size(), o.size()) << got;
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (g[i] == kReplacementChar && o[i] != kReplacementChar) {
            ++replaced;
            continue;
        }
        EXPECT_EQ(g[i], o[i]) << "character " << i << " of " << got;
    }
    EXPECT_EQ(replaced, invalid) << got;
}

struct Cp932Case {
    const char* name;
    std::string original;
    std::string broken; // original.encode("utf-8").decode("cp932", errors="replace")
    std::string lost;   // the original with U+FFFD for each character that lost a byte
};

// Made with Python's codecs, as the texts we repair were.
const std::vector<Cp932Case>& Utf8AsCp932Cases() {
    static const std::vector<Cp932Case> cases = {
        {"kana and punctuation", "こんにちは、世界。\n", "縺薙ｓ縺ｫ縺｡縺ｯ縲∽ｸ也阜縲\uFFFD\n",
         "こんにちは、世界\uFFFD\n"},
        {"fullwidth forms", "テスト（試験）です！\n", "繝\uFFFD繧ｹ繝茨ｼ郁ｩｦ鬨難ｼ峨〒縺呻ｼ\uFFFD\n",
         "\uFFFDスト（試験）です\uFFFD\n"},
        {"NEC and IBM characters, half-width kana", "①㈱髙ｱｲｳ", "竭\uF8F0繹ｱ鬮呻ｽｱ\uFFFDｽｲ\uFFFDｽｳ",
         "①㈱髙ｱ\uFFFD\uFFFD"},
        {"question mark at the end", "明日は晴れ。今日は雨？",
         "譏取律縺ｯ譎ｴ繧後\u0080ゆｻ頑律縺ｯ髮ｨ\uFFFDｼ\uFFFD", "明日は晴れ。今日は雨\uFFFD"},
        {"NEC row 13 twins of row 2", "≒≡∫∮√⊥∠∟⊿∵∩∪", "竕停横竏ｫ竏ｮ竏壺冠竏\uF8F0竏溪漢竏ｵ竏ｩ竏ｪ",
         "≒≡∫∮√⊥∠∟⊿∵∩∪"},
        {"small kana", "ぁあぃいぅうぇえぉおかがきぎく",
         "縺√≠縺\uFFFD縺\uFFFD縺\uFFFD縺\uFFFD縺\uFFFD縺医♂縺翫°縺後″縺弱￥",
         "ぁあ\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDえぉおかがきぎく"},
        {"fullwidth letters, wave dash", "Ａ１２３ａｂｃ～",
         "\uFFFDｼ｡\uFFFDｼ托ｼ抵ｼ難ｽ\uFFFD\uFFFDｽゑｽ\uFFFD\uFFFDｽ\uFFFD",
         "\uFFFD\uFFFD２３\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"brackets", "漢字カタカナひらがな、。「」『』【】",
         "貍｢蟄励き繧ｿ繧ｫ繝翫\uFFFDｲ繧峨′縺ｪ縲√\u0080ゅ\u0080後\u0080阪\u0080弱\u0080上\u0080舌"
         "\u0080\uFFFD",
         "漢字カタカナ\uFFFDらがな、。「」『』【\uFFFD"},
        {"ASCII around", "Re: 会議の件 (10:00-12:00) OK?\r\n",
         "Re: 莨夊ｭｰ縺ｮ莉ｶ (10:00-12:00) OK?\r\n", "Re: 会議の件 (10:00-12:00) OK?\r\n"},
    };
    return cases;
}

// Every character that kept its bytes comes back; one that lost a byte may come back too when
// only one character fits.
void ExpectGivenBack(Mojibake kind, const Cp932Case& c) {
    SCOPED_TRACE(c.name);
    std::string got;
    DecodeStats stats;
    ASSERT_TRUE(UndoMojibake(kind, c.broken, got, &stats));
    const std::u32string g = Chars(got), lost = Chars(c.lost), o = Chars(c.original);
    ASSERT_EQ(g.size(), o.size()) << got;
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (g[i] == kReplacementChar)
            ++replaced;
        if (lost[i] == kReplacementChar)
            EXPECT_TRUE(g[i] == kReplacementChar || g[i] == o[i]) << i << ": " << got;
        else
            EXPECT_EQ(g[i], o[i]) << i << ": " << got;
    }
    EXPECT_EQ(stats.invalid, replaced);
}

TEST(Mojibake, Utf8AsCp932) {
    for (const auto& c : Utf8AsCp932Cases())
        ExpectGivenBack(Mojibake::Utf8AsCp932, c);
}

// EUC-JP read as code page 932 (Python's codecs, saved as UTF-8): the lead bytes code page 932
// could not read are lost wherever they stood in an EUC-JP pair, the kana of EUC-JP and its
// half-width kana come out as half-width kana and kanji, its high rows as private use.
TEST(Mojibake, EucAsCp932) {
    const std::vector<Cp932Case> cases = {
        {"a lost byte in each place of a pair", "日本語のテキストです。\n",
         "ﾆ\uFFFDﾋﾜｸ\uFFFD､ﾎ･ﾆ･ｭ･ｹ･ﾈ､ﾇ､ｹ｡｣\n", "\uFFFD本\uFFFDのテキストです。\n"},
        {"a lost byte before a line end", "Re: 会議の件 (10:00-12:00) OK?\n",
         "Re: ｲ\uE130ﾄ､ﾎｷ\uFFFD (10:00-12:00) OK?\n",
         "Re: 会議の\uFFFD (10:00-12:00) OK?\n"},
        {"half-width kana, NEC row 13, private use", "ｶﾀｶﾅで送信、①と②",
         "叱実叱芝､ﾇﾁ\uE5A2ｮ｡｢ｭ｡､ﾈｭ｢", "ｶﾀｶﾅで送信、①と②"},
        {"nothing lost", "変換できない", "ﾊﾑｴｹ､ﾇ､ｭ､ﾊ､､", "変換できない"},
    };
    for (const auto& c : cases)
        ExpectGivenBack(Mojibake::EucAsCp932, c);
}


struct SingleByteCase {
    Mojibake kind;
    const char* name;
    std::string original;
    std::string broken;
};

TEST(Mojibake, ReadAsSingleBytes) {
    const std::vector<SingleByteCase> cases = {
        {Mojibake::Cp932AsWindows1252, "kana and punctuation (C1)", "こんにちは、世界。\n",
         "‚±‚ñ‚É‚¿‚Í\u0081A\u0090¢ŠE\u0081B\n"},
        {Mojibake::Cp932AsWindows1252, "fullwidth forms (C1)", "テスト（試験）です！\n",
         "ƒeƒXƒg\u0081iŽŽŒ±\u0081j‚Å‚·\u0081I\n"},
        {Mojibake::Cp932AsWindows1252, "NEC and IBM characters, half-width kana (C1)", "①㈱髙ｱｲｳ",
         "‡@‡Šîà±²³"},
        {Mojibake::Cp932AsWindows1252, "question mark at the end (C1)", "明日は晴れ。今日は雨？",
         "–¾“ú‚Í\u0090°‚ê\u0081B\u008D¡“ú‚Í‰J\u0081H"},
        {Mojibake::Cp932AsWindows1252, "kana and punctuation", "こんにちは、世界。\n",
         "‚±‚ñ‚É‚¿‚Í\uFFFDA\uFFFD¢ŠE\uFFFDB\n"},
        {Mojibake::Cp932AsWindows1252, "fullwidth forms", "テスト（試験）です！\n",
         "ƒeƒXƒg\uFFFDiŽŽŒ±\uFFFDj‚Å‚·\uFFFDI\n"},
        {Mojibake::Cp932AsWindows1252, "NEC and IBM characters, half-width kana", "①㈱髙ｱｲｳ",
         "‡@‡Šîà±²³"},
        {Mojibake::Cp932AsWindows1252, "question mark at the end", "明日は晴れ。今日は雨？",
         "–¾“ú‚Í\uFFFD°‚ê\uFFFDB\uFFFD¡“ú‚Í‰J\uFFFDH"},
        {Mojibake::Cp932AsLatin1, "kana and punctuation", "こんにちは、世界。\n",
         "\u0082±\u0082ñ\u0082É\u0082¿\u0082Í\u0081A\u0090¢\u008AE\u0081B\n"},
        {Mojibake::Cp932AsLatin1, "fullwidth forms", "テスト（試験）です！\n",
         "\u0083e\u0083X\u0083g\u0081i\u008E\u008E\u008C±\u0081j\u0082Å\u0082·\u0081I\n"},
        {Mojibake::Cp932AsLatin1, "NEC and IBM characters, half-width kana", "①㈱髙ｱｲｳ",
         "\u0087@\u0087\u008Aîà±²³"},
        {Mojibake::Cp932AsLatin1, "question mark at the end", "明日は晴れ。今日は雨？",
         "\u0096¾\u0093ú\u0082Í\u0090°\u0082ê\u0081B\u008D¡\u0093ú\u0082Í\u0089J\u0081H"},
        {Mojibake::Utf8AsWindows1252, "kana and punctuation (C1)", "こんにちは、世界。\n",
         "ã\u0081“ã‚“ã\u0081«ã\u0081¡ã\u0081¯ã€\u0081ä¸–ç•Œã€‚\n"},
        {Mojibake::Utf8AsWindows1252, "fullwidth forms (C1)", "テスト（試験）です！\n",
         "ãƒ†ã‚¹ãƒˆï¼ˆè©¦é¨“ï¼‰ã\u0081§ã\u0081™ï¼\u0081\n"},
        {Mojibake::Utf8AsWindows1252, "NEC and IBM characters, half-width kana (C1)", "①㈱髙ｱｲｳ",
         "â‘\u00A0ãˆ±é«™ï½±ï½²ï½³"},
        {Mojibake::Utf8AsWindows1252, "question mark at the end (C1)", "明日は晴れ。今日は雨？",
         "æ˜Žæ—¥ã\u0081¯æ™´ã‚Œã€‚ä»Šæ—¥ã\u0081¯é›¨ï¼Ÿ"},
        {Mojibake::Utf8AsWindows1252, "kana and punctuation", "こんにちは、世界。\n",
         "ã\uFFFD“ã‚“ã\uFFFD«ã\uFFFD¡ã\uFFFD¯ã€\uFFFDä¸–ç•Œã€‚\n"},
        {Mojibake::Utf8AsWindows1252, "fullwidth forms", "テスト（試験）です！\n",
         "ãƒ†ã‚¹ãƒˆï¼ˆè©¦é¨“ï¼‰ã\uFFFD§ã\uFFFD™ï¼\uFFFD\n"},
        {Mojibake::Utf8AsWindows1252, "NEC and IBM characters, half-width kana", "①㈱髙ｱｲｳ",
         "â‘\u00A0ãˆ±é«™ï½±ï½²ï½³"},
        {Mojibake::Utf8AsWindows1252, "question mark at the end", "明日は晴れ。今日は雨？",
         "æ˜Žæ—¥ã\uFFFD¯æ™´ã‚Œã€‚ä»Šæ—¥ã\uFFFD¯é›¨ï¼Ÿ"},
        {Mojibake::Utf8AsLatin1, "kana and punctuation", "こんにちは、世界。\n",
         "ã\u0081\u0093ã\u0082\u0093ã\u0081«ã\u0081¡ã\u0081¯ã\u0080\u0081ä¸\u0096ç\u0095\u008Cã"
         "\u0080\u0082\n"},
        {Mojibake::Utf8AsLatin1, "fullwidth forms", "テスト（試験）です！\n",
         "ã\u0083\u0086ã\u0082¹ã\u0083\u0088ï¼\u0088è©¦é¨\u0093ï¼\u0089ã\u0081§ã\u0081\u0099ï¼"
         "\u0081\n"},
        {Mojibake::Utf8AsLatin1, "NEC and IBM characters, half-width kana", "①㈱髙ｱｲｳ",
         "â\u0091\u00A0ã\u0088±é«\u0099ï½±ï½²ï½³"},
        {Mojibake::Utf8AsLatin1, "question mark at the end", "明日は晴れ。今日は雨？",
         "æ\u0098\u008Eæ\u0097¥ã\u0081¯æ\u0099´ã\u0082\u008Cã\u0080\u0082ä»\u008Aæ\u0097¥ã\u0081¯é"
         "\u009B¨ï¼\u009F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        DecodeStats stats;
        ASSERT_TRUE(UndoMojibake(c.kind, c.broken, got, &stats));
        ExpectRepaired(got, c.original, stats.invalid);
    }
}

struct Case {
    const char* name;
    std::string broken;
    std::string want;
    std::size_t invalid = 0;
};

void RunTable(Mojibake kind, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::string got;
        DecodeStats stats;
        ASSERT_TRUE(UndoMojibake(kind, c.broken, got, &stats)) << c.name;
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(stats.invalid, c.invalid) << c.name;
    }
}

// A character that lost a byte comes back when exactly one value of the byte gives a character
// Japanese text holds (and code page 932 would also have failed to read there).
TEST(Mojibake, LostBytesRecovered) {
    RunTable(Mojibake::Utf8AsCp932,
             {
                 {"each half-width kana lost its first byte", "\uFFFDｽｱ\uFFFDｽｲ\uFFFDｽｳ", "ｱｲｳ"},
                 {"fullwidth form lost its first byte", "\uFFFDｼ｡", "Ａ"},
                 {"last byte lost: many characters fit", "\uFFFDｼ｡\uFFFDｼ\uFFFD", "Ａ\uFFFD", 1},
                 {"\"。\" or \"、\" before a line break", "縲\uFFFD\n", "\uFFFD\n", 1},
                 {"saved as code page 932: \"?\" for each lost byte", "?ｽｱ?ｽｲ?ｽｳ", "ｱｲｳ"},
                 {"\"?\" that is itself", "Why? 縺ゅ＞", "Why? あい"},
                 {"\"・\" marking lost bytes", "・ｽｱ・ｽｲ", "ｱｲ"},
                 {"\"・\" that is itself (0x81 0x45)", "縲・", "、E"},
                 {"lost byte at the very end", "縺\uFFFD", "\uFFFD", 1},
             });
}

// Code page 932 has these under two codes; the one the UTF-8 bytes were is the one that reads.
TEST(Mojibake, CharacterWithTwoCodes) {
    RunTable(Mojibake::Utf8AsCp932, {
                                        {"NEC row 13 code of ⊥", "縺ょ⊥", "あ凖"},
                                        {"NEC row 13 code of ∩", "縺ょ∩", "あ凛"},
                                        {"NEC row 13 code of ≒", "縺よ≒", "あ懐"},
                                        {"row 2 code of ≒", "竕停横", "≒≡"},
                                    });
}

// Code page 932 has the NEC-selected IBM kanji under two codes, and EUC-JP bytes can make either:
// the one that makes likelier text is taken (ASCII after it, rare rows and rare kanji are not).
TEST(Mojibake, EucAsCp932CharacterWithTwoCodes) {
    RunTable(Mojibake::EucAsCp932, {
                                       {"EE C0, not FB DC (a level 2 kanji after it)", "ｺ鋿ｮ", "作成"},
                                       {"ED B0, not FB CC (codes tie: the lower)", "ﾃ擎ﾕ", "注意"},
                                       {"FA BF, not ED A3 (a full-width letter after it)",
                                        "ｰ惞\uE353ﾏ", "引数は"},
                                   });
    // 詩回 and 字列 are both level 1 pairs: only how common the characters are tells them apart.
    std::string got;
    ASSERT_TRUE(UndoMojibake(
        Mojibake::EucAsCp932, "ﾊｸｻ昀\uE297ﾇ", got, nullptr,
        [](char32_t c) { return c == U'詩' ? 3 : 0; }));
    EXPECT_EQ(got, "文字列で");
}

TEST(Mojibake, Windows1252Holes) {
    RunTable(Mojibake::Cp932AsWindows1252,
             {
                 {"C1 control, as Windows reads the hole", "\u0081A", "、"},
                 {"U+FFFD, as Python reads it: five leads fit", "\uFFFDA", "\uFFFD", 1},
                 {"U+FFFD as a trail byte, the next byte read afresh", "‚\uFFFDA", "\uFFFDA", 1},
             });
    RunTable(
        Mojibake::Utf8AsWindows1252,
        {
            {"C1 control", "ã\u0081“", "こ"},
            {"U+FFFD: one of the five is a character code page 932 has", "ã\uFFFD\u201C", "こ"},
            {"U+FFFD as the last byte: five kana fit", "ã\u0081\uFFFD", "\uFFFD", 1},
        });
}

// What the misreading cannot have made, and bytes no lost byte explains, are not this misreading.
// A browser copy drops the five bytes Windows-1252 leaves undefined; a kana or kanji short of
// one is completed where one character code page 932 has fits, marked lost where several do,
// and an accented letter before a space or a sign is no kana short of bytes.
TEST(Mojibake, DroppedHolesRestored) {
    std::string restored;
    ASSERT_TRUE(RestoreDroppedHoles("ã“ã‚“", restored));
    EXPECT_EQ(restored, "ã\u0081“ã‚“");
    std::string text;
    ASSERT_TRUE(UndoMojibake(Mojibake::Utf8AsWindows1252, "ã“ã‚“ã«ã¡ã¯", text));
    EXPECT_EQ(text, "こんにちは");
    // 各 (E5 90 84) and 儁 (E5 84 81) both fit "å„": lost.
    ASSERT_TRUE(UndoMojibake(Mojibake::Utf8AsWindows1252, "å„æ¬„", text));
    EXPECT_EQ(text, "\uFFFD欄");
    for (const char* clean : {"Ça va", "naïve", "Île de France", "été"}) {
        EXPECT_FALSE(RestoreDroppedHoles(clean, restored)) << clean;
        EXPECT_FALSE(UndoMojibake(Mojibake::Utf8AsWindows1252, clean, text)) << clean;
    }
    EXPECT_FALSE(UndoMojibake(Mojibake::Utf8AsWindows1252, "café… été", text));
}

TEST(Mojibake, NotThisMisreading) {
    const struct {
        Mojibake kind;
        const char* name;
        std::string broken;
    } cases[] = {
        {Mojibake::Utf8AsCp932, "clean Japanese", "日本語のテキストです。"},
        {Mojibake::Utf8AsCp932, "character code page 932 lacks", "😀"},
        {Mojibake::Cp932AsLatin1, "character above U+00FF", "日本"},
        {Mojibake::Cp932AsWindows1252, "character Windows-1252 lacks", "ā"},
        {Mojibake::Cp932AsLatin1, "lead byte without its trail", "\u0082"},
        {Mojibake::Cp932AsLatin1, "byte code page 932 does not use", "\u0080"},
        {Mojibake::Utf8AsLatin1, "Latin-1 text", "café"},
        {Mojibake::Utf8AsWindows1252, "French text", "naïve"},
        {Mojibake::Utf8AsLatin1, "ill-formed UTF-8 given", "\xC3"},
        {Mojibake::EucAsCp932, "clean Japanese", "日本語のテキストです。"},
        {Mojibake::EucAsCp932, "a byte EUC-JP does not use", "\u0080"},
        {Mojibake::EucAsCp932, "a lead byte without its trail", "ｱ\n"},
    };
    for (const auto& c : cases) {
        std::string got = "x";
        EXPECT_FALSE(UndoMojibake(c.kind, c.broken, got)) << c.name;
        EXPECT_EQ(got, "") << c.name;
    }
}

TEST(Mojibake, AsciiIsItself) {
    for (const Mojibake kind :
         {Mojibake::Utf8AsCp932, Mojibake::Cp932AsWindows1252, Mojibake::Cp932AsLatin1,
          Mojibake::Utf8AsWindows1252, Mojibake::Utf8AsLatin1, Mojibake::EucAsCp932}) {
        std::string got;
        ASSERT_TRUE(UndoMojibake(kind, "Re: hello?\r\n", got));
        EXPECT_EQ(got, "Re: hello?\r\n");
    }
}

} // namespace
} // namespace kevo
