// Whole messages of our own, each showing one way real mail arrives: what the reading form shows,
// which attachments come out under which names, and what the rewritten message holds.

#include "Reading.h"
#include "Decode.h"
#include "Message.h"
#include "Rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kevo {
namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(KEVO_MAIL_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Case {
    const char* fixture;
    std::vector<std::string> shown;       // in the reading form
    std::vector<std::string> attachments; // decoded names, in order
    std::vector<std::string> notes;       // texts read otherwise than labelled
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"bounce.eml",
         {"Subject: Undelivered Mail Returned to Sender", "The mail could not be delivered.",
          "Status: 5.1.1", "Subject: 会議の件", "From: 山田 <yamada@example.jp>",
          "明日の会議は十時からです。"},
         {},
         {}},
        {"lying-label.eml",
         {"Subject: 確認", "このメールは文字コードを間違えています。", "こちらはUTF-8です。①㈱髙"},
         {},
         // The UTF-8 part reads as it stands: only the EUC-JP one is a repair.
         {"Read it as EUC-JP."}},
        {"broken-boundary.eml",
         {"親の文字コードで読む。", "シフトJISの部分。", "ヘッダのない部分。"},
         {},
         {}},
        {"attachment-names.eml",
         {"添付が三つ。", "資料.pdf (application/pdf, 12 bytes)", "写真.png (image/png, 8 bytes)",
          "表.xls (application/octet-stream, 6 bytes)"},
         {"資料.pdf", "写真.png", "表.xls", "../../evil"},
         {}},
    };
    return cases;
}

TEST(Reading, WhatTheReaderSees) {
    for (const Case& c : Cases()) {
        const std::string bytes = Fixture(c.fixture);
        const Message m(bytes);
        std::vector<std::string> notes;
        const std::string form = ReadingForm(m, &notes);
        EXPECT_EQ(notes, c.notes) << c.fixture;
        for (const std::string& s : c.shown)
            EXPECT_NE(form.find(s), std::string::npos) << c.fixture << ": " << s << "\n" << form;
        std::vector<std::string> names;
        for (const Attachment& a : Attachments(m))
            names.push_back(a.name);
        EXPECT_EQ(names, c.attachments) << c.fixture;
    }
}

TEST(Reading, UnpaddedBase64GivesEveryByte) {
    const std::string bytes = Fixture("attachment-names.eml");
    const Message m(bytes);
    const std::vector<Attachment> a = Attachments(m);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(DecodedBody(m.At(a[3].index)), "four");
}

// The texts of a message in order, as UTF-8 without CR.
std::vector<std::string> Texts(const Message& m) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < m.Size(); ++i) {
        if (!IsTextPart(m.At(i)))
            continue;
        std::string t;
        for (char c : DecodeTextPart(m, i))
            if (c != '\r')
                t.push_back(c);
        out.push_back(t);
    }
    return out;
}

TEST(Rewriting, SameStructureTextsAsUtf8OtherBytesKept) {
    for (const Case& c : Cases()) {
        const std::string bytes = Fixture(c.fixture);
        const Message before(bytes);
        const std::string rewritten = RewriteMessage(before);
        const Message after(rewritten);
        ASSERT_EQ(after.Size(), before.Size()) << c.fixture;
        for (std::size_t i = 0; i < after.Size(); ++i) {
            EXPECT_EQ(after.At(i).Type(), before.At(i).Type()) << c.fixture << " part " << i;
            EXPECT_TRUE(after.At(i).Defects().empty())
                << c.fixture << " part " << i << ": " << after.At(i).Defects().front().Text();
            if (IsTextPart(after.At(i))) {
                EXPECT_EQ(after.At(i).ContentType().Find("charset")->value, "utf-8");
            } else if (after.At(i).Kind() == PartKind::Leaf) {
                EXPECT_EQ(DecodedBody(after.At(i)), DecodedBody(before.At(i)));
            }
        }
        EXPECT_EQ(Texts(after), Texts(before)) << c.fixture;
        EXPECT_EQ(DecodedHeader(after.Root(), "Subject"), DecodedHeader(before.Root(), "Subject"));
        EXPECT_EQ(DecodedHeader(after.Root(), "From"), DecodedHeader(before.Root(), "From"));
        for (const char ch : rewritten)
            ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << c.fixture << ": 8-bit byte written";
    }
}

// Python's email package is what many tools read mail with: the rewritten message must give it
// nothing to complain of.
TEST(Rewriting, PythonFindsNoDefect) {
    if (std::system("python3 -c 'import email' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    std::string paths;
    for (const Case& c : Cases()) {
        const std::string path = testing::TempDir() + "/rewritten-" + c.fixture;
        std::ofstream out(path, std::ios::binary);
        const std::string bytes = Fixture(c.fixture);
        out << RewriteMessage(Message(bytes));
        paths += " " + path;
    }
    // Defects of the structure and of every header, and every text part decoded.
    const std::string command =
        "python3 -c \"import email, email.policy, sys\n"
        "bad = 0\n"
        "for p in sys.argv[1:]:\n"
        "    m = email.message_from_bytes(open(p, 'rb').read(), policy=email.policy.default)\n"
        "    d = [type(x).__name__ for q in m.walk() for x in q.defects]\n"
        "    d += [k + ': ' + str(x) for q in m.walk() for k, h in q.items() for x in h.defects]\n"
        "    [q.get_content() for q in m.walk() if q.get_content_maintype() == 'text']\n"
        "    if d: print(p, d); bad = 1\n"
        "sys.exit(bad)\"" +
        paths;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(Rewriting, HeaderWords) {
    const struct {
        const char* in;
        bool address;
        const char* out;
    } cases[] = {
        {"plain ascii", false, "plain ascii"},
        {"Re: 会議", false, "Re: =?utf-8?B?5Lya6K2w?="},
        {"会議 (再送) です", false, "=?utf-8?B?5Lya6K2wICjlho3pgIEpIOOBp+OBmQ==?="},
        {"山田 <yamada@example.jp>", true, "=?utf-8?B?5bGx55Sw?= <yamada@example.jp>"},
        {"\"山田, 太郎\" <y@example.jp>, 佐藤 <s@example.jp>", true,
         "=?utf-8?B?5bGx55SwLCDlpKrpg44=?= <y@example.jp>, =?utf-8?B?5L2Q6Jek?= <s@example.jp>"},
        {"Yamada, Taro <y@example.jp>", true, "Yamada, Taro <y@example.jp>"},
        {"nul\x01 here", false, "=?utf-8?B?bnVsAQ==?= here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeHeaderValue(c.in, c.address, "\n"), c.out) << c.in;
    // Long values: words of at most 75 characters, split between characters.
    const std::string longValue = std::string(40, 'x') + " " + std::string(30 * 3, '\xE3');
    std::string jp;
    for (int i = 0; i < 30; ++i)
        jp += "あ";
    const std::string encoded = EncodeHeaderValue("x " + jp, false, "\n");
    std::size_t start = 0;
    for (std::size_t p; (p = encoded.find('\n', start)) != std::string::npos; start = p + 1)
        EXPECT_LE(p - start, 76u);
}

// A text far larger than the blocks the writer passes on is encoded a block at a time; it must
// read back whole, in both encodings, with lines of every length (one longer than a block).
TEST(Rewriting, LongTextEncodedWholeAcrossBlocks) {
    const struct {
        const char* name;
        std::string line; // repeated with growing lengths
        const char* eol;
        const char* encoding;
    } cases[] = {
        {"mostly Japanese", "日本語の文章です。", "\n", "base64"},
        {"mostly ASCII", "caf\xC3\xA9 au lait = 1 ", "\n", "quoted-printable"},
        {"mostly ASCII, CR LF", "caf\xC3\xA9 au lait = 1 ", "\r\n", "quoted-printable"},
    };
    for (const auto& c : cases) {
        std::string text;
        for (int i = 0; text.size() < 600 * 1024; ++i) {
            for (int k = 0; k < i % 23; ++k)
                text += c.line;
            if (i == 40)
                for (int k = 0; k < 5000; ++k)
                    text += c.line; // a line longer than a block
            text += c.eol;
        }
        const std::string in = std::string("From: a@example.jp") + c.eol +
                               "Subject: long" + c.eol +
                               "Content-Type: text/plain; charset=utf-8" + c.eol +
                               "Content-Transfer-Encoding: 8bit" + c.eol + c.eol + text;
        const Message before(in);
        const std::string out = RewriteMessage(before);
        EXPECT_NE(out.find(std::string("Content-Transfer-Encoding: ") + c.encoding),
                  std::string::npos)
            << c.name;
        const Message after(out);
        EXPECT_TRUE(DecodeTextPart(after, 0) == text) << c.name;
        std::size_t start = 0, longest = 0;
        for (std::size_t p; (p = out.find('\n', start)) != std::string::npos; start = p + 1)
            longest = std::max(longest, p - start);
        EXPECT_LE(longest, 78u) << c.name;
    }
}

} // namespace
} // namespace kevo
