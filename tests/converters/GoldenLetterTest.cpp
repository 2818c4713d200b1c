// A short Japanese business letter, encoded by iconv and base64 (tests/fixtures/make-fixtures.py):
// each repair must give back its Shift-JIS text byte for byte. The letter holds kanji whose JIS
// code begins with "=" (週 is "=5", 書 is "=q") and ends a line with 襲 ("=1") right before the
// return to ASCII, "=1=1B(B".

#include "Base64.h"
#include "EscapedJis.h"
#include "JisMail.h"
#include "Streaming.h"
#include "TextRules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kevo {
namespace {

using test::Hex;

std::string Fixture(const char* name) {
    std::ifstream file(std::string(KEVO_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::ostringstream data;
    data << file.rdbuf();
    return data.str();
}

// Fed whole, cut in two at every position, and a byte at a time.
template <typename Converter>
void ExpectAtEveryCut(const std::string& in, const std::string& want) {
    EXPECT_EQ(Hex(test::FeedPieces<Converter>({in})), Hex(want));
    const std::string_view view(in);
    for (std::size_t i = 1; i < in.size(); ++i)
        ASSERT_EQ(test::FeedPieces<Converter>({view.substr(0, i), view.substr(i)}), want) << i;
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < in.size(); ++i)
        bytes.push_back(view.substr(i, 1));
    EXPECT_EQ(test::FeedPieces<Converter>(bytes), want);
}

TEST(GoldenLetter, EscapedJis) {
    const std::string sjis = Fixture("letter.sjis.txt");
    ASSERT_FALSE(sjis.empty());
    ExpectAtEveryCut<EscapedJisDecoder>(Fixture("letter.jis-escaped.txt"), sjis);
}

// The same letter in standard quoted-printable ("=" of 週 and 書 written "=3D", soft breaks in
// pairs and escapes) is decoded first; the escaped form, whose "=" stand raw, is read as it stands.
TEST(GoldenLetter, JisMail) {
    const std::string sjis = Fixture("letter.sjis.txt");
    ExpectAtEveryCut<JisMailDecoder>(Fixture("letter.jis.qp"), sjis);
    ExpectAtEveryCut<JisMailDecoder>(Fixture("letter.jis-escaped.txt"), sjis);
}

TEST(GoldenLetter, Base64Jis) {
    const std::string base64 = Fixture("letter.jis.b64");
    // The base64 lines end inside escapes and between the bytes of pairs; those line breaks are
    // no part of the text, which comes out whole.
    ExpectAtEveryCut<Base64ToEscapedJisDecoder>(base64, Fixture("letter.jis-escaped.txt"));
    EXPECT_EQ(Hex(DecodeEscapedJis(DecodeBase64ToEscapedJis(base64))),
              Hex(Fixture("letter.sjis.txt")));
}

TEST(GoldenLetter, Base64Sjis) {
    const std::string sjis = Fixture("letter.sjis.txt");
    ExpectAtEveryCut<Base64ToTextDecoder>(Fixture("letter.sjis.b64"), sjis);
    std::vector<std::uint8_t> bytes;
    DecodeBase64ToBytes(Fixture("letter.sjis.b64"), bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), sjis);
}

TEST(GoldenLetter, TextFileRoundTrip) {
    const std::string sjis = Fixture("letter.sjis.txt");
    EXPECT_EQ(ReadTextFile(sjis), sjis);
    EXPECT_EQ(WriteTextFile(sjis), sjis);
}

} // namespace
} // namespace kevo
