/*
 * Checks how header text is taken apart and how attachment names become file names.
 * ReadHeaderBlock splits a block into fields and returns the offset where the body starts;
 * LooksLikeMessage decides whether a text is a mail at all; ParseParameterizedValue splits one
 * field value into a token and its parameters. SafeFileName and NumberedName work on names alone.
 * Most tests are tables whose rows are independent, so a new case is a new row.
 */
#include "Headers.h"
#include "Mailbox.h"
#include "SafeName.h"

#include <gtest/gtest.h>

namespace kevo {
namespace {

TEST(Headers, FieldsAsRealMailWritesThem) {
    const std::string in = "Subject: a\n b\nX-Bad Name/\t!: v\nContent-Type: multipart/mixed;\n"
                           "boundary=\"q\"\nTo: t\n\nbody";
    HeaderBlock block;
    // Starts as the opposite of the expected result, here and in the next test, so a call that
    // leaves it unset fails.
    bool blank = false;
    const std::size_t body = ReadHeaderBlock(in, block, &blank);
    EXPECT_TRUE(blank);
    EXPECT_EQ(in.substr(body), "body");
    ASSERT_EQ(block.fields.size(), 4u);
    EXPECT_EQ(block.fields[0].value, " a\n b");
    EXPECT_FALSE(block.fields[1].validName);
    // The boundary line has no blank before it, yet it belongs to Content-Type: without it the
    // parts of the mail could not be found. Unfold puts one blank where the line break was. The
    // lookup ignores case.
    EXPECT_EQ(Unfold(block.Find("content-type")->value), " multipart/mixed; boundary=\"q\"");
    EXPECT_EQ(block.fields[3].raw, "To: t\n");
}

TEST(Headers, NoBlankLine) {
    HeaderBlock block;
    bool blank = true;
    // Here too a line without a colon follows a field, but no other field comes after it: it has
    // to start the body, and none of its text may be lost.
    const std::string in = "Content-Type: text/plain\nthis is the body\n";
    EXPECT_EQ(in.substr(ReadHeaderBlock(in, block, &blank)), "this is the body\n");
    EXPECT_FALSE(blank);
    // An empty header: the body starts right after the one line end. The block still holds
    // Content-Type from the call above, so this also requires each call to start with an empty
    // list.
    EXPECT_EQ(ReadHeaderBlock("\nbody", block, &blank), 1u);
    EXPECT_TRUE(block.fields.empty());
}

// Having the form "Word: value" is not enough; the names count as well. "Date:" beside "Place:"
// and "Agenda:" is refused, while From and To among unknown X- names are accepted.
TEST(Headers, LooksLikeMessage) {
    const struct {
        const char* in;
        bool message;
    } cases[] = {
        {"Subject: x\nTo: y\n\nbody", true},
        {"Subject: x\n\nbody", false},
        {"From: a\r\nSubject: x\r\n =?utf-8?B?QQ==?=\r\n\r\n", true},
        {"From someone@example.com Mon Jan  1 00:00:00 2024\nFrom: a\n\n", true},
        {"\xEF\xBB\xBF" "From: a\nSubject: x\n\nbody", true},
        {"Message-Id: <a@b>\nmime-version: 1.0\nX-Whatever: 1\n\n", true},
        // "Word: value" lines that are no mail: read as a message they would lose lines.
        {"Subject: x\nTo: y\nDate: z", false}, // no blank line: not a header's end
        {"TODO: fix\nDONE: test\n", false},
        {"TODO: fix\nDONE: test\n\nmore\n", false},
        {"Date: Monday\nPlace: room 3\nAgenda: budget\n\nnotes\n", false},
        {"http://a.example/x\nhttps://b.example/y\n", false},
        {"name: kevo\nversion: 1.0\ndependencies:\n  - qt\n\n", false},
        {"Package: nkf\nVersion: 1:2.1.5-1\nInstalled-Size: 400\nDepends: libc6\n"
         "Description: Network Kanji code conversion Filter\n\n",
         false},
        {"Note: this is text\nand more text\n", false},
        {"Subject: only one line", false},
        {"=1B$B$3$s$K$A$O=1B(B\n", false},
        {"GyRCJDMkcyRLJEEkTxsoQg==\n", false},
        {"\xe4\xbb\xb6\xe5\x90\x8d: x\n\n", false},
        // Escaped JIS whose lines hold a ":": names RFC 5322 allows, but no mail program writes.
        {"GMT_EOF(x): =1B$B$3$s=1B(B\n=1B$BA`:n$K=1B(B\n\n", false},
        {"X-Mailer_Name: a\nX-Spam-Level: b\nFrom: c\nTo: d\n\nbody", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeMessage(c.in), c.message) << c.in;
    // A header block longer than what is looked at.
    const std::string longBlock = "From: a\nSubject: " + std::string(100, 'x');
    // The block is 117 characters with no blank line. Looking at 50, the end is out of sight and
    // the fields seen so far decide; looking at 200, the whole text is seen and the missing blank
    // line makes it no message.
    EXPECT_TRUE(LooksLikeMessage(longBlock, 50));
    EXPECT_FALSE(LooksLikeMessage(longBlock, 200));
}

TEST(Headers, Parameters) {
    const struct {
        const char* name;
        const char* in;
        const char* token;
        const char* param;
        // The bytes after quotes, escapes and %XX are undone, but not converted from their
        // charset: the pieces *0*, *1* and *2 are joined by number into "\x1B$B$\x81\x82.txt",
        // still to be read as iso-2022-jp.
        std::string value;
        // Filled just by the RFC 2231 form, which names its charset before the first quote mark;
        // empty for the other rows.
        const char* charset;
    } cases[] = {
        {"plain", "text/plain; charset=iso-2022-jp", "text/plain", "charset", "iso-2022-jp", ""},
        {"case and blanks", " TExT/Plain ; CharSet = \"UTF-8\" ", "text/plain", "charset", "UTF-8",
         ""},
        {"no ';'", "text/plain   charset=\"iso-2022-jp\"", "text/plain", "charset", "iso-2022-jp",
         ""},
        {"quoted with escapes", "a/b; name=\"x\\\"y\\\\z\"", "a/b", "name", "x\"y\\z", ""},
        {"unterminated quote", "a/b; name=\"abc", "a/b", "name", "abc", ""},
        {"comment", "a/b (comment; x=y); n=v", "a/b", "n", "v", ""},
        {"comment cut off after a backslash", "a/b; n=v (x\\", "a/b", "n", "v", ""},
        {"RFC 2231 with charset", "attachment; filename*=UTF-8''%E3%81%82.txt", "attachment",
         "filename", "\xE3\x81\x82.txt", "UTF-8"},
        {"RFC 2231 continuations out of order",
         "attachment; filename*1*=%81%82; filename*0*=iso-2022-jp'ja'%1B%24B%24; "
         "filename*2=\".txt\"",
         "attachment", "filename", "\x1B$B$\x81\x82.txt", "iso-2022-jp"},
        {"raw JIS bytes", "a/b; name=\"\x1B$B%F%9%H\x1B(B\"", "a/b", "name", "\x1B$B%F%9%H\x1B(B",
         ""},
        {"raw Shift-JIS whose last byte is a backslash (表 is 0x95 0x5C)",
         "a/b; name=\"\x8E\x91\x97\xBF\x95\\\"; x=y", "a/b", "name", "\x8E\x91\x97\xBF\x95\\", ""},
        {"no type, only parameters", "charset=utf-8", "", "charset", "utf-8", ""},
    };
    for (const auto& c : cases) {
        const ParameterizedValue v = ParseParameterizedValue(c.in);
        EXPECT_EQ(v.token, c.token) << c.name;
        const Parameter* p = v.Find(c.param);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->value, c.value) << c.name;
        EXPECT_EQ(p->charset, c.charset) << c.name;
    }
}

// ".." and each slash or backslash become one "_", so "../../etc/passwd" gives four before "etc"
// and no path is left. Control characters and U+202E, which would show "txt.exe" reversed, are
// dropped, as are a leading "-" or "." and trailing dots and blanks.
TEST(SafeName, Names) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"\xE8\xAB\x8B\xE6\xB1\x82\xE6\x9B\xB8.pdf", "\xE8\xAB\x8B\xE6\xB1\x82\xE6\x9B\xB8.pdf"},
        {"../../etc/passwd", "____etc_passwd"},
        {"..\\..\\x.exe", "____x.exe"},
        {"-rf", "rf"},
        {".bashrc", "bashrc"},
        {"a\nb\x01"
         "c\x7F.txt",
         "abc.txt"},
        {"", "attachment-3.bin"},
        {"..", "_"},
        {"/", "_"},
        {"evil\xE2\x80\xAEtxt.exe", "eviltxt.exe"},
        {"name. ", "name"},
    };
    // The 3 shows up just for the empty name, as "attachment-3.bin".
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileName(c.in, 3), c.out) << c.in;
    const std::string longName = std::string(150, 'a') + std::string(100, '\xE3') + ".jpeg";
    std::string s = SafeFileName(std::string(300, 'x') + ".jpeg", 1);
    EXPECT_EQ(s.size(), 200u);
    // Shortening takes from the stem, not the end: 195 of the 300 "x" stay and the five characters
    // of ".jpeg" fill up the 200.
    EXPECT_EQ(s.substr(195), ".jpeg");
    // The number goes before the last dot, so the final extension survives; with no dot it goes at
    // the end.
    EXPECT_EQ(NumberedName("a.tar.gz", 2), "a.tar (2).gz");
    EXPECT_EQ(NumberedName("README", 3), "README (3)");
}

} // namespace
} // namespace kevo
