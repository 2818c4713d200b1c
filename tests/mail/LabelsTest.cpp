#include "Decode.h"
#include "Diagnose.h"
#include "Message.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kevo {
namespace {

using namespace std::literals;

struct Labelled {
    const char* label;
    std::string_view bytes;
    const char* text;
};

// Text that is what its label says, in sets the diagnosis does not read.
const Labelled kLabelled[] = {
    {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4, \xCB\xC1\xCB \xC4\xC5\xCC\xC1?"sv, "Привет, как дела?"},
    {"KOI8-U", "\xF0\xD2\xC9\xD7\xA6\xD4, \xD1\xCB \xD3\xD0\xD2\xC1\xD7\xC9?"sv,
     "Привіт, як справи?"},
    {"windows-1251", "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9\xF2\xE5, \xEC\xE8\xF0"sv,
     "Здравствуйте, мир"},
    {"iso-8859-7", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xEA\xFC\xF3\xEC\xE5"sv, "Καλημέρα κόσμε"},
    {"big5",
     "\xA7"
     "A\xA6n\xA1"
     "A\xA5@\xAC\xC9"sv,
     "你好，世界"},
    {"gb2312", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7"sv, "你好，世界"},
    {"gb18030", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7 \xA2\xE3"sv, "你好，世界 €"},
    {"euc-kr", "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4"sv, "안녕하세요"},
    {"iso-8859-15", "Prix: 10 \xA4"sv, "Prix: 10 €"},
    {"windows-1255", "\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED"sv, "שלום עולם"},
    {"utf-32le",
     "G\x00\x00\x00r\x00\x00\x00\xFC\x00\x00\x00\xDF\x00\x00\x00"
     "e\x00\x00\x00 \x00\x00\x00\xE5"
     "e\x00\x00,g\x00\x00"sv,
     "Grüße 日本"},
};

TEST(Labels, BodyThatDecodesCleanlyIsReadAsLabelled) {
    for (const auto& c : kLabelled) {
        BodyReading reading = BodyReading::Repaired;
        EXPECT_EQ(DecodeBody(c.bytes, c.label, nullptr, &reading), c.text) << c.label;
        EXPECT_EQ(reading, BodyReading::AsLabelled) << c.label;
    }
}

TEST(Labels, WordsInAnyCharsetIcuKnows) {
    // "=?koi8-r?B?...?=" and "=?big5?Q?...?=" with the bytes above.
    EXPECT_EQ(DecodeHeaderValue(" =?koi8-r?B?8NLJ18XULCDLwcsgxMXMwT8=?="), "Привет, как дела?");
    EXPECT_EQ(DecodeHeaderValue(" =?BIG5?Q?=A7A=A6n?= =?big5?Q?=A1A=A5@=AC=C9?="), "你好，世界");
    // A set nobody knows stays a word as it came.
    EXPECT_EQ(DecodeHeaderValue(" =?x-no-such?Q?abc?="), "=?x-no-such?Q?abc?=");
}

TEST(Labels, DiagnosisWhenTheBytesDoNotFitTheLabel) {
    // Shift-JIS "よろしく" under Big5: 0x82 is no Big5 lead byte.
    EXPECT_EQ(DecodeBody("\x82\xE6\x82\xEB\x82\xB5\x82\xAD", "big5"), "よろしく");
    // ISO-2022-JP under a Cyrillic label: every byte is KOI8-R, but the escapes say JIS.
    EXPECT_EQ(DecodeBody("\x1B$B2q5D\x1B(B", "koi8-r"), "会議");
    // A label ICU does not know is no label.
    EXPECT_EQ(DecodeBody("\x82\xE6\x82\xEB\x82\xB5\x82\xAD", "x-unknown"), "よろしく");
}

TEST(Labels, RewrittenMessageKeepsTheText) {
    std::string mail = "Content-Type: text/plain; charset=windows-1251\n"
                       "Content-Transfer-Encoding: 8bit\n\n";
    mail += "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9\xF2\xE5, \xEC\xE8\xF0\n";
    const Message m(mail);
    std::string how = "unset";
    EXPECT_EQ(DecodeTextPart(m, 0, &how), "Здравствуйте, мир\n");
    EXPECT_EQ(how, "");
}

TEST(DecodeBody, LabelWhenItFitsElseDiagnosis) {
    const std::string sjis = "\x82\xE6\x82\xEB\x82\xB5\x82\xAD";
    std::string what;
    BodyReading reading = BodyReading::Repaired;
    EXPECT_EQ(DecodeBody(sjis, "Shift_JIS", &what, &reading), "よろしく");
    EXPECT_NE(what.find("as labelled"), std::string::npos);
    EXPECT_EQ(reading, BodyReading::AsLabelled);
    // Labelled ISO-2022-JP, but Shift-JIS bytes: the label does not fit, and the bytes read as
    // they stand.
    EXPECT_EQ(DecodeBody(sjis, "iso-2022-jp", &what, &reading), "よろしく");
    EXPECT_EQ(what.find("as labelled"), std::string::npos);
    EXPECT_EQ(reading, BodyReading::AsItStands);
    // EUC-JP under the same label: the diagnosis undoes what the label hid.
    EXPECT_EQ(DecodeBody("\xB2\xF1\xB5\xC4\xA4\xCE\xB7\xEF", "iso-2022-jp", &what, &reading),
              "会議の件");
    EXPECT_EQ(reading, BodyReading::Repaired);
    // No label, JIS bytes.
    EXPECT_EQ(DecodeBody("\x1B$B2q5D\x1B(B", "", nullptr), "会議");
    EXPECT_EQ(DecodeBody("plain text", "us-ascii"), "plain text");
}

// A European label on 8-bit text: Japanese mislabelled is diagnosed, a text in the labelled set
// is read as labelled.
TEST(DecodeBody, EuropeanLabels) {
    const struct {
        const char* label;
        std::string bytes;
        const char* want;
    } cases[] = {
        {"windows-1250", "Dzi\xEAkuj\xEA za odpowied\x9F, do zobaczenia w \x9Crod\xEA.",
         "Dziękuję za odpowiedź, do zobaczenia w środę."},
        {"iso-8859-2", "P\xF8\xEDli\xB9 \xBElu\xBBou\xE8k\xFD k\xF9\xF2.", "Příliš žluťoučký kůň."},
        {"iso-8859-1", "Merci, \xE0 bient\xF4t.", "Merci, à bientôt."},
        {"windows-1250",
         "\x82\xE6\x82\xEB\x82\xB5\x82\xAD\x82\xA8\x8A\xE8\x82\xA2\x82\xB5\x82\xDC\x82\xB7",
         "よろしくお願いします"},
        {"iso-8859-1",
         "\x89\xEF\x8B\x63\x82\xCC\x8E\x91\x97\xBF\x82\xF0\x91\x97\x82\xE8\x82\xDC\x82\xB7",
         "会議の資料を送ります"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeBody(c.bytes, c.label), c.want) << c.label << " " << c.want;
}

} // namespace
} // namespace kevo
