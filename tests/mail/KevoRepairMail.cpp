// kevo-repair auto on whole messages, as the process a user runs: attachments into a folder,
// archives in place and into another folder, failures reported and the run going on.

#include "AtomicFile.h"
#include "RunProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Goes through the ReadFile helper of the tests and hands back the raw bytes, so a test can
// compare code page bytes and line ends exactly.
std::string ReadAll(const fs::path& path) {
    return kevo::test::ReadFile(path.string());
}

// Missing parent folders are made first, so a test can name a nested path like Maildir/cur/1:2,S
// in one call. The stream is a temporary and closes at the end of its statement; the bytes are
// therefore out of this process before a program is run on the file.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Fixture(const std::string& name) {
    return ReadAll(fs::path(KEVO_MAIL_FIXTURES) / name);
}

using Result = kevo::test::ProcessResult;

// Gives a test a new folder of its own and runs the program with it. A test that needs a second
// user or another program calls RunProcess itself.
class KevoRepairMail : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kevo-mail-test-XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty m_dir.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    Result Run(const std::vector<std::string>& args) {
        kevo::test::RunOptions options;
        options.how = kevo::test::Stdin::Null;
        return kevo::test::RunProcess(KEVO_REPAIR_PATH, args, m_dir.string(), options);
    }

    fs::path m_dir;
};

TEST_F(KevoRepairMail, AttachmentsUnderSafeNamesNeverOverAFile) {
    const fs::path message = m_dir / "names.eml";
    Write(message, Fixture("attachment-names.eml"));
    const fs::path dir = m_dir / "parts";
    // The name of the first attachment is taken before the run: that attachment has to move to "資料
    // (2).pdf" and this content has to survive.
    Write(dir / "資料.pdf", "already here");

    const Result r =
        Run({"auto", "--to", "utf-8", "--attachments", dir.string(), message.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(dir / "資料.pdf"), "already here");
    EXPECT_EQ(ReadAll(dir / "資料 (2).pdf"), "%PDF-1.4 one");
    EXPECT_EQ(ReadAll(dir / "写真.png"), "\x89PNG two");
    EXPECT_EQ(ReadAll(dir / "表.xls"), "three!");
    // The name in the message decodes to "../../evil". On disk it has to be one plain name inside
    // the folder, with no path left in it.
    EXPECT_EQ(ReadAll(dir / "____evil"), "four");
    EXPECT_FALSE(fs::exists(m_dir / "evil"));
    // The name really used on disk is told on standard error, while the reading form on standard
    // output keeps the name the message gave. The 12 bytes are those of "%PDF-1.4 one".
    EXPECT_NE(r.err.find("資料 (2).pdf"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("資料.pdf (application/pdf, 12 bytes)"), std::string::npos) << r.out;

    // A folder that cannot be made: the path runs through a regular file.
    const Result bad = Run({"auto", "--attachments", (message / "x").string(), message.string()});
    // Status 1 stands for work that failed; wrong arguments give 2, as UsageErrors checks.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("names.eml/x"), std::string::npos) << bad.err;
}

TEST_F(KevoRepairMail, ReadingFormInShiftJisByDefault) {
    const fs::path message = m_dir / "bounce.eml";
    Write(message, Fixture("bounce.eml"));
    const Result r = Run({"auto", message.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // 会議 in code page 932, and CR LF line ends.
    EXPECT_NE(r.out.find("\x89\xEF\x8B\x63"), std::string::npos);
    EXPECT_NE(r.out.find("Status: 5.1.1\r\n"), std::string::npos);
}

// The reading form is written as it is made, in pieces: a text larger than a piece that ends in a
// CR meets the line break written after it in the next piece, and the two are still one CR LF.
TEST_F(KevoRepairMail, ReadingFormWholeAcrossPieces) {
    // With the CR added below this makes 70001 bytes, so the CR comes after the letters, at the
    // very end of the text.
    const std::string big(70000, 'x');
    std::string base64;
    {
        static const char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::string bytes = big + "\r";
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            // Three bytes are packed into 24 bits, first byte on top. "xxx" is 0x787878, which
            // splits into 30, 7, 33 and 56 and gives "eHh4". 70001 bytes leave two for the last
            // group, so the text ends in one "=".
            unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
            if (i + 1 < bytes.size())
                v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size())
                v |= static_cast<unsigned char>(bytes[i + 2]);
            base64 += kAlphabet[v >> 18];
            // The shift binds tighter than the &, so this is (v >> 12) & 63.
            base64 += kAlphabet[v >> 12 & 63];
            base64 += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
            base64 += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
            // i moves in steps of 3, so 54 is the 19th group of a line: 57 bytes in, 76 characters
            // out.
            if (i % 57 == 54)
                base64 += '\n';
        }
    }
    const fs::path message = m_dir / "big.eml";
    Write(message, "From: a@example.jp\nSubject: big\nContent-Type: multipart/mixed; boundary=q\n\n"
                   "--q\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: "
                   "base64\n\n" +
                       base64 + "\n--q\nContent-Type: text/plain; charset=utf-8\n\nnext\n--q--\n");
    const Result utf8 = Run({"auto", "--to", "utf-8", message.string()});
    ASSERT_EQ(utf8.status, 0) << utf8.err;
    // The CR of the text and the break after it count as one line end, the second LF is the blank
    // line before the next heading. A CR taken for a break of its own would give three.
    EXPECT_NE(utf8.out.find(big + "\n\n--- text/plain"), std::string::npos);
    EXPECT_EQ(utf8.out.find('\r'), std::string::npos);
    const Result sjis = Run({"auto", message.string()});
    ASSERT_EQ(sjis.status, 0) << sjis.err;
    EXPECT_NE(sjis.out.find(big + "\r\n\r\n--- text/plain"), std::string::npos);
    // Two CRs in a row would mean that the CR of the text was written out and a full CR LF put
    // after it.
    EXPECT_EQ(sjis.out.find("\r\r"), std::string::npos);
}

TEST_F(KevoRepairMail, MboxInPlaceStaysAnMbox) {
    std::string mbox;
    for (const char* f : {"bounce.eml", "lying-label.eml", "attachment-names.eml"}) {
        std::string m = Fixture(f);
        // Without the CRs the archive has one kind of line end, which the searches for "\n" plus
        // text below depend on.
        m.erase(std::remove(m.begin(), m.end(), '\r'), m.end());
        mbox += "From someone@example.jp Mon Dec  7 10:15:00 2026\n" + m + "\n>From quoted\n\n";
    }
    const fs::path path = m_dir / "old.mbox";
    Write(path, mbox);
    const Result r = Run({"auto", "--message", "--in-place", path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string after = ReadAll(path);
    std::size_t froms = 0, quoted = 0;
    // The search needs a line break in front, so it passes over the separator at offset 0. That
    // one is checked by itself with rfind at position 0, and the count is compared as froms + 1.
    // The step ++p moves off the match just found; without it the loop would not end.
    for (std::size_t p = 0; (p = after.find("\nFrom someone", p)) != std::string::npos; ++p)
        ++froms;
    for (std::size_t p = 0; (p = after.find("\n>From quoted\n", p)) != std::string::npos; ++p)
        ++quoted;
    EXPECT_EQ(after.rfind("From someone", 0), 0u);
    EXPECT_EQ(froms + 1, 3u);
    // A line already quoted keeps its single ">": neither a second one is added nor the first
    // taken away.
    EXPECT_EQ(quoted, 3u);
    EXPECT_EQ(after.find("charset=iso-2022-jp"), std::string::npos);
    EXPECT_NE(r.err.find("3 messages read"), std::string::npos) << r.err;
}

TEST_F(KevoRepairMail, FolderIntoAnotherFolderAFailureReportedTheRunGoesOn) {
    const fs::path in = m_dir / "Maildir";
    // In a Maildir the part after ":2," holds the flags of a message, S for seen. The colon and
    // comma have to come through into the output name unchanged.
    Write(in / "cur" / "1:2,S", Fixture("lying-label.eml"));
    Write(in / "new" / "2", Fixture("bounce.eml"));
    Write(in / "cur" / "3:2,S", "this is no message\n");
    // tmp is where a Maildir keeps mail not yet delivered in full, so this file is neither read
    // nor copied.
    Write(in / "tmp" / "4", "still being delivered\n");
    const fs::path out = m_dir / "out";
    const Result r =
        Run({"auto", "--message", "-j", "2", "--output-dir", out.string(), in.string()});
    // The one file that is not mail is enough for status 1, although the count of messages below
    // says 0 failed.
    EXPECT_EQ(r.status, 1);
    // Found in a folder, a file that is not mail is no message: copied, named and counted apart.
    EXPECT_NE(r.err.find("3:2,S: not mail"), std::string::npos) << r.err;
    // The repaired message is lying-label.eml, which holds a text that is EUC-JP against its
    // label. bounce.eml reads as labelled and is just encoded anew.
    EXPECT_NE(r.err.find("2 messages read: 1 repaired, 1 re-encoded only, 0 needed no repair, "
                         "0 failed"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 file left as it was: 1 not mail"), std::string::npos) << r.err;
    // The name of the input folder is kept below the output folder, so the path is out/Maildir/cur
    // and not out/cur.
    EXPECT_NE(ReadAll(out / "Maildir" / "cur" / "1:2,S").find("charset=\"utf-8\""),
              std::string::npos);
    EXPECT_TRUE(fs::exists(out / "Maildir" / "new" / "2"));
    EXPECT_EQ(ReadAll(out / "Maildir" / "cur" / "3:2,S"), "this is no message\n");
    EXPECT_FALSE(fs::exists(out / "Maildir" / "tmp" / "4"));
}

// An in-place write cut off part way (a second hard link makes the writer go in place): the next
// run, asked for messages, says where the complete new content is before anything else.
TEST_F(KevoRepairMail, NextRunNamesASaveLeftHalfDone) {
    // The state folder is shared by the writer in this process and the program started later, so
    // XDG_STATE_HOME has to be set before the writer opens and stay set until Run has returned.
    const fs::path state = m_dir / "state", target = m_dir / "old.mbox";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    Write(target, "the earlier archive");
    // Renaming a new file over old.mbox would leave second-name with the earlier content, which is
    // why two names call for writing in place.
    ASSERT_EQ(::link(target.c_str(), (m_dir / "second-name").c_str()), 0);
    // The hook gets the number of bytes copied so far and returns an errno value, or 0 to go on.
    // With 100000 bytes to write, the copy starts and then fails with EIO once 8192 are through.
    kevo::AtomicFileWriter::s_inPlaceStep = [](std::size_t copied) {
        return copied >= 8192 ? EIO : 0;
    };
    kevo::AtomicFileWriter writer(target.string());
    ASSERT_TRUE(writer.Open() && writer.Write(std::string(100000, 'x')));
    // EXPECT goes on after a failure, so the next line still takes the hook off. It is static and
    // would otherwise break later writers in this process; the program run below is another
    // process and never sees it.
    EXPECT_FALSE(writer.Commit());
    kevo::AtomicFileWriter::s_inPlaceStep = nullptr;
    ASSERT_FALSE(writer.BackupPath().empty());

    const fs::path message = m_dir / "bounce.eml";
    Write(message, Fixture("bounce.eml"));
    const Result r = Run({"auto", "--message", "--in-place", message.string()});
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 matches at the start alone, so the notice has to be the first thing on
    // standard error. The old save is told but does not count against this run, which ends with 0.
    EXPECT_EQ(r.err.rfind("kevo-repair: " + target.string() +
                              ": a save was interrupted while writing this file; its complete "
                              "new content is in " +
                              writer.BackupPath() + "\n",
                          0),
              0u)
        << r.err;
}

// Run as an ordinary user: a message in a folder it may not search, and an output folder it may
// not make. Each is named with its cause, and the run ends with status 1, not an abort.
TEST_F(KevoRepairMail, OrdinaryUserUnreadableInputUnmakeableOutput) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv";
    const fs::path locked = m_dir / "locked", readable = m_dir / "bounce.eml";
    Write(locked / "a.eml", Fixture("bounce.eml"));
    Write(readable, Fixture("bounce.eml"));
    // mkdtemp makes the folder 0700, which would shut the other user out of everything in it. With
    // 0755 that user can pass through and read but not create, so "out" below cannot be made.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    // With 0700 the folder belongs to root alone: the name a.eml can be given, but looking it up
    // is refused.
    ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
    // setpriv changes user and group and drops the supplementary groups, then runs the program;
    // groups kept from root could still open a way in. args is taken by value because the options
    // go in front of it. The program itself must be reachable for that user too.
    auto asUser = [&](std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", KEVO_REPAIR_PATH});
        kevo::test::RunOptions options;
        options.how = kevo::test::Stdin::Null;
        return kevo::test::RunProcess("/usr/bin/setpriv", args, m_dir.string(), options);
    };

    const Result one = asUser({"auto", "--message", (locked / "a.eml").string()});
    EXPECT_EQ(one.status, 1) << one.err;
    EXPECT_NE(one.err.find("a.eml: Permission denied"), std::string::npos) << one.err;

    const fs::path out = m_dir / "out";
    const Result two =
        asUser({"auto", "--message", "--output-dir", out.string(), readable.string()});
    EXPECT_EQ(two.status, 1) << two.err;
    EXPECT_NE(two.err.find(out.string() + ": Permission denied"), std::string::npos) << two.err;
}

TEST_F(KevoRepairMail, UsageErrors) {
    // The inputs "a" and "b" are never created, so these errors have to come from the arguments
    // alone, before a file is opened.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"auto", "--in-place", "a"}, "needs --message"},
        {{"auto", "--message", "--in-place", "-"}, "not standard input"},
        {{"auto", "-o", "x", "a", "b"}, "use --output-dir"},
        {{"jis", "--message", "a"}, "apply to auto"},
        {{"auto", "-j", "0", "a"}, "-j needs"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

} // namespace

// Separators without blank lines, a first header longer than any window the kind of file is told
// by, CR LF line ends: every message kept, and a second run changes nothing.
TEST_F(KevoRepairMail, MboxAsMailProgramsReadIt) {
    // Ten lines of 50 bytes and seventy of 51 make 4070 bytes of header before the first Subject.
    std::string received;
    for (int i = 0; i < 80; ++i)
        received += "Received: from relay" + std::to_string(i) + ".example.jp by mx.example.jp\n";
    for (const std::string eol : {"\n", "\r\n"}) {
        std::string mbox;
        for (int i = 0; i < 3; ++i) {
            // The last line of a message is followed directly by the next separator, so the
            // splitter gets no blank line to go by.
            std::string m = "From a@example.jp Mon Jan  1 00:00:00 2024\n" +
                            (i == 0 ? received : std::string()) +
                            "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\n"
                            "Content-Type: text/plain; charset=us-ascii\n\n"
                            "Agenda\n>From quoted\n";
            // Runs for CR LF alone. After the insert the LF stands at p + 1, so p has to move by
            // 2; by 1 it would find the same LF again without end.
            for (std::size_t p = 0; eol.size() == 2 && (p = m.find('\n', p)) != m.npos; p += 2)
                m.insert(p, "\r");
            mbox += m;
        }
        const fs::path path = m_dir / "old.mbox";
        Write(path, mbox);
        const Result r = Run({"auto", "--message", "--in-place", path.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("3 messages read"), std::string::npos) << r.err;
        const std::string once = ReadAll(path);
        std::size_t froms = 0;
        // No line break is asked for in front, so the separator at offset 0 counts as well and the
        // total is 3 without an addition.
        for (std::size_t p = 0; (p = once.find("From a@example.jp", p)) != once.npos; ++p)
            ++froms;
        EXPECT_EQ(froms, 3u);
        EXPECT_NE(once.find(">From quoted" + eol), std::string::npos);
        // The second run reads what the first one wrote. Equal bytes show that quoting, blank
        // lines and encodings do not grow from run to run.
        ASSERT_EQ(Run({"auto", "--message", "--in-place", path.string()}).status, 0);
        EXPECT_EQ(ReadAll(path), once) << (eol.size() == 2 ? "CR LF" : "LF");
    }
}

// Endless input ends at the limit of a message, said plainly, not with memory run out.
TEST_F(KevoRepairMail, EndlessInputEndsAtTheMessageLimit) {
    // The device never reports an end of file, so nothing but the limit can stop the read.
    const Result r = Run({"auto", "--message", "/dev/zero"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/dev/zero: larger than the 256 MiB a message may hold"),
              std::string::npos)
        << r.err;
}
