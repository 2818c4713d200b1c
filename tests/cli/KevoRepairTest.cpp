// kevo-repair run as a process: what a user or a script sees (output bytes, messages, exit status).

#include "Base64.h"
#include "EscapedJis.h"
#include "JisMail.h"
#include "TextRules.h"

#include "RunProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kevo::test::ReadFile;
std::string ReadAll(const std::string& path) { return ReadFile(path); }

void WriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using Result = kevo::test::ProcessResult;
using kevo::test::Stdin;

class KevoRepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        char tmpl[] = "/tmp/kevo-repair-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        if (!m_mount.empty())
            umount2(m_mount.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // Runs kevo-repair with `input` on standard input (from a file, or written into a pipe in
    // pieces), `stdoutFd` as standard output when given, else a file that is read back.
    Result Run(const std::vector<std::string>& args, const std::string& input = {},
               Stdin how = Stdin::File, int stdoutFd = -1) {
        return kevo::test::RunProcess(KEVO_REPAIR_PATH, args, m_dir,
                                      {input, how, stdoutFd, m_beforeEof});
    }

    std::string m_dir;
    std::string m_mount;
    // Called with the child's pid once all piped input is written, before the pipe is closed.
    std::function<void(pid_t)> m_beforeEof;
};

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

struct ModeCase {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string expected;
};

// Each mode, read as the editor opens a file and written as it saves one.
const std::vector<ModeCase> kModeCases = {
    {"jis, LF-only mail",
     {"jis"},
     "=1B$B$3$s$K$A$O=1B(J\nok\n",
     Bytes({0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD}) + "\r\nok\r\n"},
    {"jis, text after 0x1A ignored", {"jis"}, "ab\x1A=1B$B$3", "ab\r\n"},
    {"jis, last line gets CR LF", {"jis"}, "=1B$B$3=1B(B", Bytes({0x82, 0xB1}) + "\r\n"},
    {"base64-jis",
     {"base64-jis"},
     "GyRCJDMkcyRLJEEkTxsoSg==\r\n",
     Bytes({0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD})},
    {"base64-sjis", {"base64-sjis"}, "gqCCooKk\r\n", Bytes({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4})},
    {"base64-sjis, decoded lone LF saved as CR LF", {"base64-sjis"}, "YQpi\n", "a\r\nb"},
    {"binary", {"binary"}, "QUJD\r\nREVG\r\n", "ABCDEF"},
    {"binary, padding gives no extra bytes", {"binary"}, "QQ==", "A"},
    {"binary, zero bytes kept", {"binary"}, "AAEA\n", Bytes({0x00, 0x01, 0x00})},
    {"empty input", {"jis"}, "", ""},
    // --raw: the converter alone, no text reading or writing around it.
    {"raw jis keeps 0x1A",
     {"--raw", "jis"},
     "a\x1A"
     "b",
     "a\x1A"
     "b"},
    {"raw base64-sjis keeps a lone LF", {"--raw", "base64-sjis"}, "YQpi", "a\nb"},
    {"raw base64-jis drops the base64 line break", {"--raw", "base64-jis"}, "QUJD\nREVG", "ABCDEF"},
    {"jis, quoted-printable decoded first",
     {"jis"},
     "=1B$B$=3D$l=1B(B=\r\n!\r\n",
     Bytes({0x82, 0xBB, 0x82, 0xEA}) + "!\r\n"},
    {"jis, half-width kana", {"jis"}, "=1B(I12=1B(B\n", Bytes({0xB1, 0xB2}) + "\r\n"},
    {"binary, unpadded last group", {"binary"}, "QUJD\r\nQUI\r\n", "ABCAB"},
    {"base64-sjis, unpadded last group",
     {"base64-sjis"},
     "gqCCoo\n",
     Bytes({0x82, 0xA0, 0x82, 0xA2})},
    // --to utf-8: LF line breaks, bytes below 0x80 as themselves.
    {"utf-8", {"--to", "utf-8", "jis"}, "=1B$B$3$s=1B(J\r\nx\r\n", "\u3053\u3093\nx\n"},
    {"utf-8, attached value, katakana and NEC row 13",
     {"--to=UTF-8", "--raw", "base64-sjis"},
     "sYdA",
     "\uFF71\u2460"},
    {"utf-8 keeps control bytes",
     {"--raw", "--to", "utf-8", "jis"},
     "a\x1A\x1C\x7F"
     "b",
     "a\x1A\x1C\x7F"
     "b"},
};

TEST_F(KevoRepairTest, ModesFromStdinDashAndFile) {
    for (const auto& c : kModeCases) {
        SCOPED_TRACE(c.what);
        Result fromStdin = Run(c.args, c.input);
        EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
        EXPECT_EQ(fromStdin.out, c.expected);
        EXPECT_EQ(fromStdin.err, "");

        auto dashArgs = c.args;
        dashArgs.push_back("-");
        EXPECT_EQ(Run(dashArgs, c.input).out, c.expected);

        WriteRaw(Path("in.txt"), c.input);
        auto fileArgs = c.args;
        fileArgs.push_back(Path("in.txt"));
        Result fromFile = Run(fileArgs);
        EXPECT_EQ(fromFile.status, 0) << fromFile.err;
        EXPECT_EQ(fromFile.out, c.expected);
    }
}

TEST_F(KevoRepairTest, InvalidCodePage932IsCountedOnStderr) {
    // 82 A0 valid; 80 invalid alone; 82 0A lead without trail (the LF stays); FD invalid;
    // 85 40 in the trail range but unassigned; a lead byte cut off at the end.
    std::string input = Bytes({0x82, 0xA0, 0x80, 0x82, 0x0A, 0xFD, 0x85, 0x40, 0x41, 0x82});
    Result r = Run({"--raw", "--to", "utf-8", "jis"}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\u3042\uFFFD\uFFFD\n\uFFFD\uFFFDA\uFFFD");
    EXPECT_EQ(r.err,
              "kevo-repair: 5 byte sequences that are not code page 932 written as U+FFFD\n");
}

// The reference is the editor's own path: whole text read, converted and written at once. The
// tool must give the same bytes however its input is cut, here into reads of a few KiB from a
// pipe and 256 KiB from a file, with escapes, pairs and groups across every kind of boundary.
TEST_F(KevoRepairTest, StreamingMatchesWholeTextOnLargeInput) {
    std::string jis, base64Jis;
    const std::string line = "Subject: =1B$B$3$s$K$A$O=1B(J test=1B$B!!$\"=1B(B end";
    for (int i = 0; jis.size() < 700000; ++i) {
        jis += line.substr(0, static_cast<std::size_t>(i % 7) * 8 + 3);
        jis += i % 3 ? "\r\n" : "\n";
    }
    const std::string b64 =
        "GyRCJDMkcyRLJEEkTxsoSiBrZXZvIBskQiQzJHMkSyRBJE8bKEIgdGVzdCBsaW5lIDEyMzQ1Njc4OTAr";
    for (int i = 0; base64Jis.size() < 700000; ++i) {
        base64Jis += b64.substr(0, 76 - static_cast<std::size_t>(i % 5));
        base64Jis += "\r\n";
    }
    std::vector<std::uint8_t> bytes;
    kevo::DecodeBase64ToBytes(kevo::ReadTextFile(base64Jis), bytes);
    struct Case {
        const char* mode;
        const std::string& input;
        std::string expected;
    } cases[] = {
        {"jis", jis, kevo::WriteTextFile(kevo::DecodeJisMail(kevo::ReadTextFile(jis)))},
        {"base64-jis", base64Jis,
         kevo::WriteTextFile(kevo::DecodeEscapedJis(
             kevo::DecodeBase64ToEscapedJis(kevo::ReadTextFile(base64Jis))))},
        {"base64-sjis", base64Jis,
         kevo::WriteTextFile(kevo::DecodeBase64ToText(kevo::ReadTextFile(base64Jis)))},
        {"binary", base64Jis, std::string(bytes.begin(), bytes.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_GT(c.expected.size(), 300000u);
        Result piped = Run({c.mode}, c.input, Stdin::Pipe);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(piped.out == c.expected) << "piped output differs";
        Result fromFile = Run({c.mode}, c.input);
        EXPECT_TRUE(fromFile.out == c.expected) << "file output differs";
    }
}

// The byte modes skip the full text reading where it cannot change their result; these inputs
// hold everything the reading acts on, and the tool must agree with the editor on each.
TEST_F(KevoRepairTest, ByteModesAgreeWithTheEditorsReading) {
    using namespace std::string_literals;
    const std::string inputs[] = {
        "QUJD\nREVG"s,
        "QUJD\rREVG\r"s,
        "QU\0JD\r\n"s,
        "QUJD\r\0\nREVG\r\n"s,
        "QUJD\r\n\x1AREVG\n"s,
        "\x1AQUJD\n"s,
        "\nQUJD\n\n\rREVG"s,
        "QUI=\r\nQQ==\n"s,
        "AAAA\0AAAA\n"s,
        "Q\0\0UJD\0"s,
        "\0"s,
        "QUJD\x1A"s,
        "GyRC\rJDMb\0\nKEI=\r\n"s, // JIS: ESC $ B, a kanji, ESC ( B
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(::testing::PrintToString(input));
        std::string text = kevo::ReadTextFile(input);
        std::vector<std::uint8_t> bytes;
        kevo::DecodeBase64ToBytes(text, bytes);
        EXPECT_EQ(Run({"binary"}, input).out, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(Run({"base64-sjis"}, input).out,
                  kevo::WriteTextFile(kevo::DecodeBase64ToText(text)));
        EXPECT_EQ(Run({"base64-jis"}, input).out, kevo::WriteTextFile(kevo::DecodeEscapedJis(
                                                      kevo::DecodeBase64ToEscapedJis(text))));
    }
}

TEST_F(KevoRepairTest, OutputFileIsCreatedOrReplacedWhole) {
    WriteRaw(Path("in.txt"), "=1B$B$3=1B(J\r\n");
    std::string expected = Bytes({0x82, 0xB1}) + "\r\n";

    Result created = Run({"jis", Path("in.txt"), "-o", Path("new.txt")});
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.out, "");
    EXPECT_EQ(ReadAll(Path("new.txt")), expected);
    EXPECT_EQ(Run({"jis", Path("in.txt"), "-o", "-"}).out, expected);

    WriteRaw(Path("old.txt"), "a much longer earlier content that must not survive");
    chmod(Path("old.txt").c_str(), 0640);
    EXPECT_EQ(Run({"--output=" + Path("old.txt"), "jis", Path("in.txt")}).status, 0);
    EXPECT_EQ(ReadAll(Path("old.txt")), expected);
    struct stat st {};
    ASSERT_EQ(stat(Path("old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Written through a new file, so the input may also be the output.
    EXPECT_EQ(Run({"jis", Path("in.txt"), "-o" + Path("in.txt")}).status, 0);
    EXPECT_EQ(ReadAll(Path("in.txt")), expected);

    EXPECT_EQ(fs::directory_iterator(m_dir) != fs::directory_iterator(), true);
    for (const auto& e : fs::directory_iterator(m_dir))
        EXPECT_EQ(e.path().filename().string().find(".kevo-"), std::string::npos)
            << "temporary file left: " << e.path();
}

TEST_F(KevoRepairTest, NonRegularOutputIsWrittenNotReplaced) {
    Result r = Run({"binary", "-o", "/dev/null"}, "QUJD\n");
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // /dev/stdout goes through the descriptor the caller gave, appending as the caller asked,
    // and the file behind it is not replaced.
    WriteRaw(Path("log"), "before:");
    int append = open(Path("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(append, 0);
    struct stat before {};
    fstat(append, &before);
    Result viaStdout = Run({"binary", "-o", "/dev/stdout"}, "QUJD\n", Stdin::File, append);
    close(append);
    EXPECT_EQ(viaStdout.status, 0) << viaStdout.err;
    EXPECT_EQ(ReadAll(Path("log")), "before:ABC");
    ASSERT_EQ(stat(Path("log").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);

    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    std::string fromFifo;
    std::thread reader([&] { fromFifo = ReadAll(Path("fifo")); });
    Result toFifo = Run({"binary", "-o", Path("fifo")}, "QUJD\n");
    // Had the tool never opened the FIFO, the reader would wait forever: be its writer then.
    int unblock = open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (unblock >= 0)
        close(unblock);
    reader.join();
    EXPECT_EQ(toFifo.status, 0) << toFifo.err;
    EXPECT_EQ(fromFifo, "ABC");
    ASSERT_EQ(lstat(Path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(KevoRepairTest, FileErrorsNameTheFileAndExit1) {
    WriteRaw(Path("plain"), "x");
    WriteRaw(Path("in.txt"), "QUJD\n");
    fs::create_directory(Path("folder"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"missing input",
         {"jis", Path("missing.txt")},
         Path("missing.txt") + ": No such file or directory"},
        {"folder as input", {"jis", Path("folder")}, Path("folder") + ": Is a directory"},
        {"folder as output",
         {"jis", Path("in.txt"), "-o", Path("folder")},
         Path("folder") + ": Is a directory"},
        {"output in a missing folder",
         {"jis", Path("in.txt"), "-o", Path("none/out")},
         Path("none/out") + ": No such file or directory"},
        {"output through a regular file",
         {"jis", Path("in.txt"), "-o", Path("plain/out")},
         Path("plain/out") + ": Not a directory"},
        {"full device",
         {"binary", Path("in.txt"), "-o", "/dev/full"},
         "/dev/full: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kevo-repair: " + c.message + "\n");
    }
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Result r = Run({"binary"}, "QUJD\n", Stdin::File, full);
    close(full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kevo-repair: standard output: No space left on device\n");
    EXPECT_EQ(ReadAll(Path("plain")), "x");

    // Appending to the input would never end.
    int append = open(Path("in.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(append, 0);
    Result same = Run({"binary", Path("in.txt")}, "", Stdin::File, append);
    close(append);
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "kevo-repair: " + Path("in.txt") + ": input file is output file\n");
    EXPECT_EQ(ReadAll(Path("in.txt")), "QUJD\n");
}

TEST_F(KevoRepairTest, InterruptedRunLeavesNoTempFileAndKeepsTarget) {
    WriteRaw(Path("out.bin"), "the earlier file");
    m_beforeEof = [&](pid_t pid) {
        // Wait until the output is open (a descriptor of the child's on a new file in the
        // folder, named or not), then interrupt.
        auto writing = [&] {
            std::error_code ec;
            for (const auto& e :
                 fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
                std::string to = fs::read_symlink(e.path(), ec).string();
                if (to.rfind(m_dir + "/", 0) == 0 && to.find("/.std") == std::string::npos)
                    return true;
            }
            return false;
        };
        for (int i = 0; i < 1000 && !writing(); ++i)
            usleep(10000);
        EXPECT_TRUE(writing());
        kill(pid, SIGINT);
    };
    Result r = Run({"binary", "-o", Path("out.bin")}, "QUJD\n", Stdin::Pipe);
    EXPECT_EQ(r.status, -1) << "should have died of SIGINT";
    EXPECT_EQ(ReadAll(Path("out.bin")), "the earlier file");
    for (const auto& e : fs::directory_iterator(m_dir))
        EXPECT_EQ(e.path().filename().string().find(".kevo-"), std::string::npos)
            << "temporary file left: " << e.path();
}

TEST_F(KevoRepairTest, DiskFullLeavesEarlierOutputFile) {
    m_mount = Path("small");
    fs::create_directory(m_mount);
    if (mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=64k") != 0) {
        m_mount.clear();
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    std::string target = m_mount + "/out.bin";
    WriteRaw(target, "the earlier file");
    std::string input;
    for (int i = 0; i < 4000; ++i)
        input += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\n";
    Result r = Run({"binary", "-o", target}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kevo-repair: " + target + ": No space left on device\n");
    EXPECT_EQ(ReadAll(target), "the earlier file");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_mount), fs::directory_iterator()), 1);
}

TEST_F(KevoRepairTest, UsageErrorsExit2WithUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"rot13"},
        {"--bogus", "jis"},
        {"jis", "a", "b"},
        {"--to", "latin1", "jis"},
        {"--to", "utf-8", "binary"},
        {"jis", "-o"},
        {"jis", "--output="},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Result r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("kevo-repair: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: kevo-repair"), std::string::npos);
    }
}

TEST_F(KevoRepairTest, HelpAndVersion) {
    Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: kevo-repair [OPTIONS] MODE [FILE]\n", 0), 0u);
    EXPECT_EQ(help.err, "");
    Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kevo-repair 1.0.0.1\n");
}

TEST_F(KevoRepairTest, BinaryIsNotWrittenToATerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    Result r = Run({"binary"}, "QUJD\n", Stdin::File, slave);
    close(slave);
    close(master);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not written to a terminal"), std::string::npos) << r.err;
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory must not grow with the input. The child's own high-water mark is read while it waits for
// the end of 32 MB of piped input (its rusage would include the test's memory, from which it was
// spawned).
TEST_F(KevoRepairTest, PeakMemoryDoesNotGrowWithInput) {
    const std::string line =
        "GyRCJDMkcyRLJEEkTxsoSiBrZXZvIBskQiQzJHMkSyRBJE8bKEIgdGVzdCBsaW5lIDEyMzQ1Njc4\r\n";
    std::string input;
    input.reserve(32u << 20);
    while (input.size() < (32u << 20))
        input += line;
    long peakKb = -1;
    m_beforeEof = [&](pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string l; std::getline(status, l);)
            if (l.rfind("VmHWM:", 0) == 0)
                peakKb = std::stol(l.substr(6));
    };
    // An escape held open by 32 MB of "=" or of line breaks writes all it held once it breaks off
    // or completes; plain text after it makes sure that has happened before the peak is read.
    std::string after;
    while (after.size() < (1u << 20))
        after += "plain text after the escape\r\n";
    const std::string equals = "=1" + std::string(32u << 20, '=') + "x" + after;
    const std::string breaks = "=1B$" + std::string(32u << 20, '\n') + "B$3" + after;
    const struct {
        const char* mode;
        const std::string& input;
    } cases[] = {{"base64-jis", input}, {"binary", input}, {"jis", equals}, {"jis", breaks}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.input.substr(0, 4));
        peakKb = -1;
        Result r = Run({c.mode, "-o", "/dev/null"}, c.input, Stdin::Pipe);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_GT(peakKb, 0);
        EXPECT_LT(peakKb, 16 * 1024);
    }
}
#endif
} // namespace
