// kevo-repair auto and diagnose run as a process: output bytes, messages and exit status.

#include "Charsets.h"
#include "RunProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) { return kevo::test::ReadFile(path); }

using Result = kevo::test::ProcessResult;
using kevo::test::Stdin;

class AutoRepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kevo-auto-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // `input` on standard input, from a file or (`pipe`) written into a pipe.
    Result Run(const std::vector<std::string>& args, const std::string& input, bool pipe = false) {
        kevo::test::RunOptions options;
        options.input = input;
        options.how = pipe ? Stdin::Pipe : Stdin::File;
        return kevo::test::RunProcess(KEVO_REPAIR_PATH, args, m_dir, options);
    }

    std::string m_dir;
};

std::string Sjis(const std::string& utf8) { return kevo::EncodeUtf8ToCp932(utf8); }

// Base64 in lines of 76 characters, as mail writes it.
std::string Base64Lines(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<std::uint8_t>(bytes[i + 2]);
        body += kAlphabet[v >> 18 & 63];
        body += kAlphabet[v >> 12 & 63];
        body += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
        body += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
        if (i % 57 == 54)
            body += '\n';
    }
    return body + '\n';
}

// Each row: garbled input, the repaired text (UTF-8, LF).
const struct {
    const char* what;
    std::string input;
    std::string text;
} kRepairs[] = {
    {"base64 of JIS", "GyRCMnE1RCRON28bKEIKGyRCJGgkbSQ3JC8bKEIK\n", "会議の件\nよろしく\n"},
    {"escaped JIS", "=1B$B2q5D$N7o=1B(B\r\n", "会議の件\n"},
    {"EUC-JP", "\xB2\xF1\xB5\xC4\xA4\xCE\xB7\xEF\n", "会議の件\n"},
    {"quoted-printable UTF-8", "=E4=BC=9A=E8=AD=B0=E3=81=AE=E4=BB=B6\n", "会議の件\n"},
    {"encoded word", "Subject: =?iso-2022-jp?b?GyRCMnE1RCRON28bKEI=?=\n", "Subject: 会議の件\n"},
};

TEST_F(AutoRepairTest, RepairsToShiftJisCrLfOrUtf8Lf) {
    for (const auto& c : kRepairs) {
        SCOPED_TRACE(c.what);
        Result sjis = Run({"auto"}, c.input);
        EXPECT_EQ(sjis.status, 0) << sjis.err;
        std::string crlf;
        for (char ch : Sjis(c.text))
            crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(sjis.out, crlf);
        EXPECT_EQ(sjis.err, "");

        Result utf8 = Run({"--to", "utf-8", "auto", "-"}, c.input);
        EXPECT_EQ(utf8.status, 0);
        EXPECT_EQ(utf8.out, c.text);

        std::ofstream(m_dir + "/named", std::ios::binary) << c.input;
        Result named = Run({"auto", "--to=utf-8", m_dir + "/named", "-o", m_dir + "/result"}, "");
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(ReadAll(m_dir + "/result"), c.text);
    }
}

TEST_F(AutoRepairTest, CleanTextComesOutUnchanged) {
    const std::string cases[] = {
        "\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\nLF only, Shift-JIS\n", // Shift-JIS, LF kept as it is
        "会議の件\r\nUTF-8 stays UTF-8\r\n",
        "plain ASCII with a=b, $B and QmFzZTY0IGxvb2tz words",
        "",
    };
    for (const auto& input : cases) {
        SCOPED_TRACE(input);
        Result r = Run({"auto"}, input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, input);
        EXPECT_EQ(r.err, "");
    }
    // As UTF-8 the characters stay and only the line breaks become LF.
    EXPECT_EQ(Run({"--to", "utf-8", "auto"}, "\x89\xEF\x8B\x63\r\n").out, "会議\n");
}

TEST_F(AutoRepairTest, ExplainSaysWhatWasChosenAndWeighed) {
    const std::string input = kRepairs[0].input;
    Result plain = Run({"auto"}, input);
    Result r = Run({"auto", "--explain"}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_NE(r.err.find("chose base64 -> ISO-2022-JP (score "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("weighed nothing to repair (score "), std::string::npos) << r.err;

    Result d = Run({"--to", "utf-8", "diagnose"}, input);
    EXPECT_EQ(d.status, 0);
    std::string first = d.out.substr(0, d.out.find('\n'));
    EXPECT_NE(first.find("  base64 -> ISO-2022-JP  会議の件"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("  nothing to repair  GyRC"), std::string::npos) << d.out;
}

// Characters Shift-JIS cannot hold: "?" and a note in Shift-JIS output, kept in UTF-8 output.
TEST_F(AutoRepairTest, UnmappableCharactersAreCountedInShiftJisOutput) {
    // base64 of "件\n😀 and ♫\n" in UTF-8.
    const std::string input = "5Lu2CvCfmIAgYW5kIOKZqwo=\n";
    Result sjis = Run({"auto"}, input);
    EXPECT_EQ(sjis.status, 0);
    EXPECT_EQ(sjis.out, "\x8C\x8F\r\n? and ?\r\n");
    EXPECT_EQ(sjis.err,
              "kevo-repair: 2 characters that Shift-JIS cannot hold written as \"?\"; the first "
              "on line 2\n");
    Result utf8 = Run({"--to", "utf-8", "auto"}, input);
    EXPECT_EQ(utf8.out, "件\n😀 and ♫\n");
    EXPECT_EQ(utf8.err, "");
}

// Beyond what is read whole, the head decides and the rest streams: a header block with an
// encoded word above a base64 JIS body of several megabytes, from a file and from a pipe.
TEST_F(AutoRepairTest, LongInputStreamsThroughTheChosenChain) {
    const std::string jisLine = "\x1B$B2q5D$N7o\x1B(B abc 123\n"; // 会議の件 abc 123
    std::string jis;
    while (jis.size() < 6u << 20)
        jis += jisLine;
    const std::string input = "Subject: =?iso-2022-jp?b?GyRCMnE1RCRON28bKEI=?=\n\n" + Base64Lines(jis);
    std::string expected = "Subject: 会議の件\n\n";
    for (std::size_t i = 0; i < jis.size() / jisLine.size(); ++i)
        expected += "会議の件 abc 123\n";
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        Result r = Run({"--to", "utf-8", "auto"}, input, pipe);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), expected.size());
        EXPECT_TRUE(r.out == expected);
    }
    std::string sjis;
    for (char ch : Sjis(expected))
        sjis += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    Result r = Run({"auto"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == sjis);
}

// Lines of "Word: value" make no message: every line comes out, and diagnose names the same
// choice auto made. A real header block is read as a message by both.
TEST_F(AutoRepairTest, OnlyMailHeadersMakeAMessage) {
    const std::string texts[] = {
        "TODO: fix\nDONE: test\n",
        "Date: Monday 10:00\nPlace: room 3\nAgenda: budget\n\nBring the figures.\n",
        "https://a.example/one\nhttps://b.example/two\nftp://c.example/three\n",
        "Package: nkf\nVersion: 1:2.1.5-1\nDepends: libc6\nDescription: kanji filter\n\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Result r = Run({"--to", "utf-8", "auto"}, text);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, text);
        Result d = Run({"--to", "utf-8", "diagnose"}, text);
        EXPECT_NE(d.out.substr(0, d.out.find('\n')).find("  nothing to repair  "),
                  std::string::npos)
            << d.out;
    }
    const std::string message = "From: a@example.com\nSubject: =?iso-2022-jp?b?GyRCMnE1RCRON28bKEI=?="
                                "\n\nbody\n";
    for (const std::string& input : {message, "\xEF\xBB\xBF" + message}) {
        Result r = Run({"--to", "utf-8", "auto"}, input);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Subject: 会議の件\n"), std::string::npos) << r.out;
        Result d = Run({"--to", "utf-8", "diagnose"}, input);
        EXPECT_EQ(d.out.rfind("message  read as a message", 0), 0u) << d.out;
        std::ofstream(m_dir + "/m.eml", std::ios::binary) << input;
        Result rewritten = Run({"--message", "auto", m_dir + "/m.eml"}, "");
        EXPECT_EQ(rewritten.status, 0) << rewritten.err;
        EXPECT_EQ(rewritten.out.rfind("From: a@example.com", 0), 0u) << rewritten.out;
    }
}

// Past the head a long input is diagnosed on, the same repair runs: Shift-JIS lines after an
// ASCII megabyte read as Shift-JIS; a line repeated past the limit comes out as it does below it.
TEST_F(AutoRepairTest, LongInputsAreRepairedAsShortOnes) {
    const std::string sjisLine = "\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\n"; // 会議の件
    std::string input, expected;
    while (input.size() < (5u << 20) / 4) {
        input += "plain ASCII line\n";
        expected += "plain ASCII line\n";
    }
    for (int i = 0; i < 1000; ++i) {
        input += sjisLine;
        expected += "会議の件\n";
    }
    Result r = Run({"--to", "utf-8", "auto"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected) << r.out.substr(r.out.size() - 40);

    // JIS X 0212 has no mapping here: the geta mark, whatever the size, in base64 or not.
    const std::string jisLine = "\x1B$B2q5D\x1B(B \x1B$(D\x30\x21\x1B(B\n";
    std::string jis, jisExpected;
    while (jis.size() < (5u << 20) / 4) {
        jis += jisLine;
        jisExpected += "会議 〓\n";
    }
    const std::string tenLines = jis.substr(0, 10 * jisLine.size());
    for (bool base64 : {false, true}) {
        const std::string small = base64 ? Base64Lines(tenLines) : tenLines;
        EXPECT_EQ(Run({"--to", "utf-8", "auto"}, small).out,
                  jisExpected.substr(0, 10 * std::string("会議 〓\n").size()));
        for (bool pipe : {false, true}) {
            Result big = Run({"--to", "utf-8", "auto"}, base64 ? Base64Lines(jis) : jis, pipe);
            EXPECT_EQ(big.status, 0) << big.err;
            EXPECT_TRUE(big.out == jisExpected) << big.out.substr(0, 100);
        }
    }
}

// A chain chosen on the head that cannot read what comes after: an error, and -o is not written.
TEST_F(AutoRepairTest, UnreadableBytesPastTheHeadFailTheRun) {
    std::string input;
    while (input.size() < (5u << 20) / 4)
        input += "\x1B$B2q5D\x1B(B abc\n";
    input += "\x89\xEF\x8B\x63\n";
    std::ofstream(m_dir + "/in", std::ios::binary) << input;
    std::ofstream(m_dir + "/out", std::ios::binary) << "kept";
    Result r = Run({"--to", "utf-8", "auto", m_dir + "/in", "-o", m_dir + "/out"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not be read as ISO-2022-JP"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(m_dir + "/out"), "kept");
}

// A part that holds only au pictographs (JIS rows no character set fills): their emoji, or
// U+FFFD for one without, and never the raw escape bytes under a UTF-8 label.
TEST_F(AutoRepairTest, AuPictographsNeverComeOutAsEscapes) {
    const std::string message = "From: a@ezweb.ne.jp\nTo: b@example.com\nSubject: x\n"
                                "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-2022-jp\n\n"
                                "\x1B$Bv}wt\x1B(B\n";
    std::ofstream(m_dir + "/au.eml", std::ios::binary) << message;
    Result reading = Run({"--to", "utf-8", "auto", m_dir + "/au.eml"}, "");
    EXPECT_EQ(reading.status, 0);
    EXPECT_NE(reading.out.find("1\u20E3\uFFFD\n"), std::string::npos) << reading.out;
    Result rewritten = Run({"--message", "auto", m_dir + "/au.eml"}, "");
    EXPECT_EQ(rewritten.status, 0);
    EXPECT_EQ(rewritten.out.find('\x1B'), std::string::npos) << rewritten.out;
}

TEST_F(AutoRepairTest, UsageErrors) {
    EXPECT_EQ(Run({"diagnose", "a", "b"}, "").status, 2);
    EXPECT_EQ(Run({"automatic"}, "").status, 2);
    EXPECT_EQ(Run({"auto", m_dir + "/missing"}, "").status, 1);
}

} // namespace
