/*
 * Feeds header text to RewriteAddressValue and RewriteMessage and checks what comes out: names as
 * UTF-8 words, addresses unchanged, lines within a length limit. The address tests pass in one
 * field value; the rewriting tests build a whole mail as a string, make a Message of it and
 * rewrite that. The last test reads the result as a second Message, so a change in writing that
 * reading does not undo fails there.
 */
#include "Address.h"
#include "Decode.h"
#include "Message.h"
#include "Rewrite.h"

#include <gtest/gtest.h>

#include <string>

namespace kevo {
namespace {

// "会議" in ISO-2022-JP and UTF-8 words.
#define JIS_WORD "=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?="
#define UTF8_WORD "=?utf-8?B?5Lya6K2w?="

// The value has to be split into names and addresses before words are decoded. Decoded first, the
// word in the first case would put the comma of "Müller, Jörg" among the separators, and one
// mailbox would become two.
TEST(Addresses, ParsedBeforeAnythingIsDecoded) {
    const struct {
        const char* what;
        const char* in;
        const char* out;
    } cases[] = {
        {"a comma inside a word stays in the name",
         " =?utf-8?Q?M=C3=BCller,_J=C3=B6rg?= <jm@example.de>",
         " =?utf-8?B?TcO8bGxlciwgSsO2cmc=?= <jm@example.de>"},
        {"a comment after an addr-spec stays a comment", " taro@example.jp (" JIS_WORD ")",
         " taro@example.jp (" UTF8_WORD ")"},
        {"the address after a named one is kept", " " JIS_WORD " <a@example.jp>, b@example.jp",
         " " UTF8_WORD " <a@example.jp>, b@example.jp"},
        {"a quoted word, decoded to plain text with specials, is quoted",
         " \"=?utf-8?Q?a=2C_b?=\" <c@d>, e@f", " \"a, b\" <c@d>, e@f"},
        {"groups and their separators stay", " Team: " JIS_WORD " <a@b>, c@d;, x@y",
         " Team: " UTF8_WORD " <a@b>, c@d;, x@y"},
        {"raw EUC-JP name", " \xB2\xF1\xB5\xC4 <a@b>", " " UTF8_WORD " <a@b>"},
        {"raw bytes in quotes", " \"\xB2\xF1\xB5\xC4\" <a@b>", " " UTF8_WORD " <a@b>"},
        {"quoted raw Shift-JIS whose second bytes are backslashes (予 is 0x97 0x5C)",
         " \"\x89\xEF\x8B"
         "c\x8E\xBA\x97\\\x96\xF1\x92S\x93\x96\" <a@b>, c@d",
         " =?utf-8?B?5Lya6K2w5a6k5LqI57SE5ouF5b2T?= <a@b>, c@d"},
        {"a name without an address", " " JIS_WORD, " " UTF8_WORD},
        {"comments around an angle address", " (" JIS_WORD ") <a@b> (x)",
         " (" UTF8_WORD ") <a@b> (x)"},
        {"an address with an encoded-word-like local part stays",
         " \"=?x?\"@example.jp, " JIS_WORD " <a@b>", " \"=?x?\"@example.jp, " UTF8_WORD " <a@b>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RewriteAddressValue(c.in, "\n", 3), c.out) << c.what;
}

TEST(Addresses, ManyAddressesFoldedBetweenThem) {
    std::string in;
    for (int i = 0; i < 10000; ++i)
        in +=
            std::string(i ? "," : "") + " " JIS_WORD " <user" + std::to_string(i) + "@example.jp>";
    // A name and address take 40 to 43 characters here, so two with their comma (81 or more) do
    // not fit in 78 and the lines have to break between addresses.
    const std::string out = RewriteAddressValue(in, "\r\n", 3);
    std::size_t start = 0, lines = 0;
    for (std::size_t p; (p = out.find("\r\n", start)) != std::string::npos; start = p + 2, ++lines)
        EXPECT_LE(p - start, 78u);
    // With no folds at all the loop above would run zero times and pass; the count shows that
    // lines were measured.
    EXPECT_GT(lines, 1000u);
    EXPECT_NE(out.find(" " UTF8_WORD " <user9999@example.jp>"), std::string::npos);
}

TEST(Rewriting, HeaderBlockKeptWhole) {
    // A continuation without its blank, a raw EUC-JP name, a subject of many folded lines.
    std::string subject;
    for (int i = 0; i < 120; ++i)
        subject += " word" + std::to_string(i) + "\n";
    const std::string in = "From: a@b\nX-Long: aaa\nbbb\nMessage-ID: <1@b>\n"
                           "\xB7\xEF\xCC\xBE: \xB2\xF1\xB5\xC4\n"
                           "Subject: " JIS_WORD "\n" +
                           subject + "Content-Type: text/plain; charset=us-ascii\n\nbody\n";
    const Message m(in);
    const std::string out = RewriteMessage(m);
    // "bbb" has neither a colon nor a blank before it. Written with a blank it stays part of
    // X-Long; without one, a reader could end the header there and take Message-ID for body text.
    EXPECT_NE(out.find("X-Long: aaa\n bbb\nMessage-ID: <1@b>\n"), std::string::npos) << out;
    // A field name has to be ASCII, so the whole line, name and colon included, becomes the value
    // of X-Kept-Field: the word decodes to "件名: 会議".
    EXPECT_NE(out.find("X-Kept-Field: =?utf-8?B?5Lu25ZCNOiDkvJrorbA=?=\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n\nbody\n"), std::string::npos);
    std::size_t start = 0;
    for (std::size_t p; (p = out.find('\n', start)) != std::string::npos; start = p + 1)
        EXPECT_LE(p - start, 78u) << out.substr(start, p - start);
}

} // namespace
} // namespace kevo

namespace kevo {
namespace {

// Whatever the lines of the original, none written is over 998 characters, and what was in them
// reads back the same.
TEST(Rewriting, NoLineOverTheLimit) {
    std::string jp; // "資料" in Shift-JIS, many times over
    for (int i = 0; i < 300; ++i)
        jp += "\x8E\x91\x97\xBF";
    std::string refs;
    for (int i = 0; i < 200; ++i)
        refs += " <" + std::to_string(i) + "@example.jp>";
    const std::string ascii(1500, 'x');
    // Each long value tries the limit in its own way: References has 3290 characters with blanks
    // to fold at, X-Token 1200 with none, and the quoted names hold 1500 ASCII characters and 1200
    // bytes of Shift-JIS.
    const std::string in = "From: a@b\nReferences:" + refs +
                           "\nX-Token: " + std::string(1200, 'y') +
                           "\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                           "Content-Type: application/pdf; name=\"" +
                           ascii +
                           ".pdf\"\n\nA\n--b\n"
                           "Content-Type: application/pdf\nContent-Disposition: attachment; "
                           "filename=\"" +
                           jp + ".pdf\"\n\nB\n--b--\n";
    const Message m(in);
    const std::string out = RewriteMessage(m);
    std::size_t start = 0;
    for (std::size_t p; (p = out.find('\n', start)) != std::string::npos; start = p + 1)
        EXPECT_LE(p - start, 998u) << out.substr(start, 80);
    const Message again(out);
    // The multipart is part 0, its attachments 1 and 2. ASSERT stops the test before At() is asked
    // for a part that got lost.
    ASSERT_EQ(again.Size(), 3u);
    EXPECT_EQ(AttachmentName(again.At(1)), ascii + ".pdf");
    std::string name;
    for (int i = 0; i < 300; ++i)
        name += "資料";
    EXPECT_EQ(AttachmentName(again.At(2)), name + ".pdf");
    EXPECT_EQ(Unfold(again.Root().Find("References")->value), refs);
    // Read with DecodedHeader, not Unfold: with no blank to fold at, the token may have to be
    // written as encoded words.
    EXPECT_EQ(DecodedHeader(again.Root(), "X-Token"), std::string(1200, 'y'));
}

} // namespace
} // namespace kevo
