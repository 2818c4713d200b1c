/*
 * Checks that MIME encoded words, the =?charset?encoding?text?= of mail headers, are read into
 * UTF-8. Most tests are tables of header values that RunTable passes through DecodeEncodedWords,
 * comparing both the text and the count of invalid sequences. The tables hold two kinds of failure
 * apart: what does not form a readable word is copied unchanged and counts nothing, while a
 * well-formed word with bad bytes gives U+FFFD and is counted. HasEncodedWords and
 * ParseEncodedWord are called directly, and their answers must agree with what the tables decode.
 */
#include "EncodedWord.h"
#include "Streaming.h"

#include <gtest/gtest.h>

namespace kevo {
namespace {

using test::Hex;

struct Case {
    const char* name;
    std::string in;
    std::string want;
    // Rows that leave this out still check it: they demand that nothing was counted as invalid.
    std::size_t invalid = 0;
};

// Uses EXPECT rather than ASSERT so that one failing row does not hide the rows after it. The
// input is also printed in hex, since many rows hold control or non-ASCII bytes.
void RunTable(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        DecodeStats stats;
        stats.invalid = 99; // replaced, not added to
        EXPECT_EQ(DecodeEncodedWords(c.in, &stats), c.want) << c.name << "\n" << Hex(c.in);
        EXPECT_EQ(stats.invalid, c.invalid) << c.name;
    }
}

TEST(EncodedWord, Charsets) {
    // The expected text is UTF-8 whatever the word's charset. The NEC row 13 word, for example,
    // holds the pair 2D 21 between its escapes: 0x2D - 0x20 is row 13, cell 1, which is ①. In the
    // folded Windows-1250 row the space before "już" comes from the underscore in the second word,
    // because the fold between the words is dropped.
    RunTable({
        {"ISO-2022-JP, B", "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "テスト"},
        {"label in any case, b in lower case", "=?iSo-2022-jP?b?GyRCJUYlOSVIGyhC?=", "テスト"},
        {"ISO-2022-JP, Q with every byte escaped",
         "=?ISO-2022-jp?q?=1B=24=42=25=46=25=39=25=48=1B=28=42?=", "テスト"},
        {"ISO-2022-JP-2 label", "=?ISO-2022-JP-2?B?GyRCJUYlOSVIGyhC?=", "テスト"},
        {"ISO-2022-JP-3 label", "=?ISO-2022-JP-3?B?GyRCJUYlOSVIGyhC?=", "テスト"},
        {"ISO-2022-JP, NEC row 13", "=?iso-2022-jp?B?GyRCLSEbKEI=?=", "①"},
        {"ISO-2022-JP, IBM extension row", "=?iso-2022-jp?B?GyRCfGIbKEI=?=", "髙"},
        {"Shift_JIS", "=?Shift_JIS?B?g2WDWINn?=", "テスト"},
        {"CP932 with NEC and IBM characters", "=?CP932?B?h0CHiu7g?=", "①㈱髙"},
        {"Windows-31J", "=?windows-31j?B?g2WDWINn?=", "テスト"},
        {"EUC-JP, B", "=?EUC-JP?B?pcaluaXI?=", "テスト"},
        {"EUC-JP, Q", "=?euc-jp?Q?=A5=C6=A5=B9=A5=C8?=", "テスト"},
        {"EUC-JP half-width kana", "=?EUC-JP?B?jrGOso6z?=", "ｱｲｳ"},
        {"UTF-8, B", "=?UTF-8?B?5ryi5a2X?=", "漢字"},
        {"UTF-8, Q", "=?utf-8?Q?=E6=BC=A2=e5=ad=97?=", "漢字"},
        {"US-ASCII", "=?US-ASCII?Q?Hello?=", "Hello"},
        {"ISO-8859-1", "=?ISO-8859-1?Q?caf=E9?=", "café"},
        {"Windows-1250, folded",
         "=?windows-1250?Q?Odpowied=9F_ci=B9gle?=\r\n =?windows-1250?Q?_ju=BF?=",
         "Odpowiedź ciągle już"},
        {"ISO-8859-2", "=?ISO-8859-2?Q?=B3=F3d=BC?=", "łódź"},
        {"language tag", "=?ISO-2022-JP*ja?B?GyRCJUYlOSVIGyhC?=", "テスト"},
        {"language tag with region", "=?utf-8*ja-JP?Q?=E6=BC=A2?=", "漢"},
    });
}

TEST(EncodedWord, QText) {
    RunTable({
        {"underscore is a space", "=?utf-8?Q?a_b?=", "a b"},
        {"=20 is a space too", "=?utf-8?Q?a=20b?=", "a b"},
        {"= starting no escape is itself", "=?utf-8?Q?a=G1=?=", "a=G1="},
        {"= with one hex digit at the end", "=?utf-8?Q?a=4?=", "a=4"},
        {"=5F is an underscore", "=?utf-8?Q?a=5Fb?=", "a_b"},
        {"empty text",
         "=?US-ASCII?Q?"
         "?=",
         ""},
        {"blank inside the text kept", "=?utf-8?Q?a b?=", "a b"},
    });
}

TEST(EncodedWord, BText) {
    // Padding is optional and may even stand in the middle: QQ== gives "A", QUI= gives "AB",
    // together "AAB". In the row of two unpadded bytes, 5ryi is E6 BC A2 (漢) and 5a0 is only E5
    // AD, a character cut short, hence one U+FFFD and a count of 1.
    RunTable({
        {"padded", "=?utf-8?B?772B?=", "ａ"},
        {"unpadded, two bytes", "=?UTF-8?B?5ryi5a0?=", "漢\xEF\xBF\xBD", 1},
        {"unpadded", "=?ISO-2022-JP?B?GyRCN29MPiRHJDkbKEI?=", "件名です"},
        {"too much padding", "=?ISO-2022-JP?B?GyRCN29MPiRHJDkbKEI==?=", "件名です"},
        {"padded pieces glued into one word", "=?US-ASCII?B?QQ==QUI=?=", "AAB"},
        {"a stray = after a whole group", "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC=?=", "テスト"},
        {"empty",
         "=?UTF-8?B?"
         "?=",
         ""},
    });
}

TEST(EncodedWord, AdjacentWords) {
    // White space is dropped only when it stands alone between two words, and a line break belongs
    // to it only if a blank follows. An empty word still counts as a neighbour: the fold after it
    // goes, while the one before it, which follows "ab", stays.
    RunTable({
        {"blank between words dropped", "=?UTF-8?B?5ryi?= =?UTF-8?B?5a2X?=", "漢字"},
        {"no blank at all", "=?UTF-8?B?5ryi?==?UTF-8?B?5a2X?=", "漢字"},
        {"folded: CR LF and a blank", "=?UTF-8?B?5ryi?=\r\n =?UTF-8?B?5a2X?=", "漢字"},
        {"folded: LF and a tab", "=?UTF-8?B?5ryi?=\n\t=?UTF-8?B?5a2X?=", "漢字"},
        {"several blanks and folds", "=?UTF-8?B?5ryi?= \r\n \t =?UTF-8?B?5a2X?=", "漢字"},
        {"line break without a blank is not white space",
         "=?UTF-8?B?5ryi?=\r\n=?UTF-8?B?5a2X?=", "漢\r\n字"},
        {"different charsets, blank still dropped",
         "=?UTF-8?B?5ryi?= =?EUC-JP?B?pcaluaXI?=", "漢テスト"},
        {"empty word between",
         "ab\n =?US-ASCII?Q?"
         "?=\n =?UTF-8?B?5ryi?= cd",
         "ab\n 漢 cd"},
        {"ASCII between words keeps its blanks",
         "=?UTF-8?B?5ryi?= and =?UTF-8?B?5a2X?=", "漢 and 字"},
    });
}

// Mailers cut long text into words by bytes, not characters: the halves only mean something
// read together.
TEST(EncodedWord, CharacterSplitAcrossWords) {
    // Bytes of neighbouring words in one charset are joined before decoding: E6 BC and A2 give 漢.
    // For ISO-2022-JP the second word starts without an escape sequence, so it reads as Japanese
    // only if the shift state of the first carries over. A change of charset or text in between
    // ends the joining, and each half then counts as one invalid sequence.
    RunTable({
        {"UTF-8 character split", "=?UTF-8?B?44GC4w==?= =?UTF-8?B?gYTjgYY=?=", "あいう"},
        {"UTF-8 split in Q words", "=?utf-8?Q?=E6=BC?=\r\n =?utf-8?Q?=A2?=", "漢"},
        {"ISO-2022-JP split between two pairs",
         "=?ISO-2022-JP?B?GyRCRnxL?=\r\n =?ISO-2022-JP?B?XDhsJE4lRiU5JUgbKEI=?=", "日本語のテスト"},
        {"ISO-2022-JP split inside a pair",
         "=?ISO-2022-JP?B?GyRCRnxLXA==?=\r\n =?ISO-2022-JP?B?OGwkTiVGJTklSBsoQg==?=",
         "日本語のテスト"},
        {"ISO-2022-JP and -2 labels are one charset",
         "=?ISO-2022-JP?B?GyRCRnxLXA==?= =?ISO-2022-JP-2?B?OGwkTiVGJTklSBsoQg==?=",
         "日本語のテスト"},
        {"B and Q words of one charset", "=?UTF-8?B?5ryi5a0=?= =?UTF-8?Q?=97?=", "漢字"},
        {"split between charsets stays broken",
         "=?UTF-8?Q?=E6=BC?= =?EUC-JP?Q?=A2?=", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
        {"split by ASCII text stays broken",
         "=?UTF-8?Q?=E6=BC?= x =?UTF-8?Q?=A2?=", "\xEF\xBF\xBD x \xEF\xBF\xBD", 2},
    });
}

TEST(EncodedWord, Malformed) {
    // A malformed word is copied whole, never decoded in part: QUJDR would give "ABC" and six bits
    // too many, so all of it stays as written. The last row is well formed and therefore decoded;
    // its expected text is split before "b" because \xBDb would be read as one longer hex escape.
    RunTable({
        {"unknown charset", "=?x-unknown?B?QUJD?=", "=?x-unknown?B?QUJD?="},
        {"unknown encoding", "=?UTF-8?X?QUJD?=", "=?UTF-8?X?QUJD?="},
        {"no charset", "=??B?QUJD?=", "=??B?QUJD?="},
        {"no end", "=?UTF-8?B?QUJD", "=?UTF-8?B?QUJD"},
        {"end on the next line", "=?UTF-8?B?QU\r\nJD?=", "=?UTF-8?B?QU\r\nJD?="},
        {"character outside base64", "=?UTF-8?B?QU*D?=", "=?UTF-8?B?QU*D?="},
        {"one character left over", "=?UTF-8?B?QUJDR?=", "=?UTF-8?B?QUJDR?="},
        {"charset with a blank", "=?UTF 8?B?QUJD?=", "=?UTF 8?B?QUJD?="},
        {"just =?", "=?", "=?"},
        {"=? at the end", "a =?", "a =?"},
        {"a word after a broken start", "=?=?UTF-8?Q?a?=", "=?a"},
        {"malformed word between good ones keeps its blanks",
         "=?UTF-8?Q?a?= =?UTF-8?B?*?= =?UTF-8?Q?b?=", "a =?UTF-8?B?*?= b"},
        {"bad bytes of the charset", "=?UTF-8?Q?a=FFb?=",
         "a\xEF\xBF\xBD"
         "b",
         1},
    });
}

TEST(EncodedWord, InHeaders) {
    // Quotes, commas and addresses have no meaning to the decoder and pass through. Between the
    // two addresses the line break survives because "<a@x>," stands there as well. Bytes outside
    // words are not checked as UTF-8: 82 A0 comes out as it went in and adds nothing to the count.
    RunTable({
        {"Subject with ASCII around", "Re: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= (2)",
         "Re: テスト (2)"},
        {"From with an address", "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= <a@example.com>",
         "テスト <a@example.com>"},
        {"inside quotes", "\"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\" <a@example.com>",
         "\"テスト\" <a@example.com>"},
        {"ASCII and Japanese in one word",
         "=?ISO-2022-JP?B?UmU6IBskQiVGJTklSBsoQg==?=", "Re: テスト"},
        {"two addresses", "=?UTF-8?B?5ryi?= <a@x>,\r\n =?UTF-8?B?5a2X?= <b@x>",
         "漢 <a@x>,\r\n 字 <b@x>"},
        {"no words", "Hello, world", "Hello, world"},
        {"UTF-8 text outside words copied", "件名: =?UTF-8?B?5ryi?=", "件名: 漢"},
        {"bytes outside words copied as they are", "\x82\xA0 =?UTF-8?B?5ryi?=", "\x82\xA0 漢"},
    });
}

TEST(EncodedWord, HasEncodedWords) {
    // True needs a word that can really be decoded, so an unknown charset or bad base64 gives
    // false. A broken start does not end the search, as "=? =?UTF-8?Q?a?=" shows.
    const struct {
        const char* in;
        bool want;
    } cases[] = {
        {"", false},
        {"plain", false},
        {"=?UTF-8?B?5ryi?=", true},
        {"x =?UTF-8?Q?a?= y", true},
        {"=?x-unknown?B?QUJD?=", false},
        {"=?UTF-8?B?*?=", false},
        {"=? =?UTF-8?Q?a?=", true},
        {"a=?b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasEncodedWords(c.in), c.want) << c.in;
}

// What another reader of words needs: where the word ends and what it holds.
TEST(EncodedWord, ParseOne) {
    EncodedWord word;
    // ASSERT, because the checks below read fields that are only meaningful after a successful
    // parse.
    ASSERT_TRUE(ParseEncodedWord("x =?EUC-JP?Q?=A5=C6?= y", 2, word));
    // An index into the whole string, one past the closing "?=": the word starts at 2 and is 19
    // characters long.
    EXPECT_EQ(word.end, 21u);
    EXPECT_EQ(word.charset, Charset::EucJp);
    // Transfer encoding undone, charset not: these are still EUC-JP bytes, so a caller can join
    // them with those of the next word before decoding.
    EXPECT_EQ(Hex(word.bytes), "A5 C6");
    // The word must start exactly at the given position; there is no searching ahead from the "x".
    EXPECT_FALSE(ParseEncodedWord("x =?EUC-JP?Q?=A5=C6?= y", 0, word));
    // The input ends after the "=", so looking for the "?" must not read beyond it.
    EXPECT_FALSE(ParseEncodedWord("=", 0, word));
}

// A value made of thousands of word starts that never complete must still be read in one pass.
TEST(EncodedWord, ManyBrokenStarts) {
    std::string in;
    // Makes 40000 bytes. Nothing here measures time: rescanning the rest of the value from each
    // start would give the same results and show only as a slow test.
    for (int i = 0; i < 5000; ++i)
        in += "=?a?B?=?";
    EXPECT_EQ(DecodeEncodedWords(in), in);
    EXPECT_FALSE(HasEncodedWords(in));
}

} // namespace
} // namespace kevo
