// The editor's own files failing under it: a profile that cannot be written at exit, and a save an
// earlier run left interrupted. Each is told to the user, in a box or, for a command-line print,
// on standard error; the old profile stays as it was.

#include "AtomicFile.h"
#include "ShellTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace kevo::test {
namespace {

class AppFaultsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("state")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));
    }
    void TearDown() override {
        AtomicFileWriter::s_writeFault = nullptr;
        AtomicFileWriter::s_inPlaceStep = nullptr;
        qunsetenv("XDG_STATE_HOME");
        ShellTest::TearDown();
    }
    static void FailProfileWrites() {
        AtomicFileWriter::s_writeFault = [](std::size_t) { return ENOSPC; };
    }
};

const std::string kOldProfile = "[Recent File List]\r\nFile1=/somewhere/old.txt\r\n";

TEST_F(AppFaultsTest, ProfileThatCannotBeWrittenAtExitIsReportedInABox) {
    WriteFile("config/kevo.INI", kOldProfile);
    const std::string mail = WriteFile("mail.txt", "text\r\n");
    ASSERT_TRUE(Start({mail}));
    ASSERT_TRUE(m_ui.messages.empty());
    FailProfileWrites();
    m_app->ExitInstance();
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_EQ(m_ui.messages[0], "設定ﾌｧｲﾙに書き込めません。\n" + ProfilePath() + ": " +
                                    std::strerror(ENOSPC));
    EXPECT_EQ(ReadFile(ProfilePath()), kOldProfile);
}

TEST_F(AppFaultsTest, ProfileThatCannotBeWrittenAfterACommandLinePrintGoesToStandardError) {
    WriteFile("config/kevo.INI", kOldProfile);
    // The file to print is missing: the open's own failure is reported as before, and the print
    // ends the program at once.
    EXPECT_FALSE(Start({"/p", Path("missing.txt")}));
    const std::size_t before = m_ui.messages.size();
    FailProfileWrites();
    testing::internal::CaptureStderr();
    m_app->ExitInstance();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kevo: " + ProfilePath() + ": " + std::strerror(ENOSPC)), std::string::npos)
        << err;
    EXPECT_EQ(m_ui.messages.size(), before) << "a box after a command-line print";
    EXPECT_EQ(ReadFile(ProfilePath()), kOldProfile);
}

TEST_F(AppFaultsTest, SaveInterruptedEarlierIsReportedAtStart) {
    // A save that failed part way through writing in place (a second link makes it write in
    // place), as a killed one would leave it.
    const std::string target = WriteFile("mail.txt", "the earlier file\r\n");
    ASSERT_EQ(::link(target.c_str(), Path("second link").c_str()), 0);
    AtomicFileWriter::s_inPlaceStep = [](std::size_t copied) { return copied > 0 ? EIO : 0; };
    AtomicFileWriter w(target);
    ASSERT_TRUE(w.Open() && w.Write(std::string(20000, 'x')));
    ASSERT_FALSE(w.Commit());
    AtomicFileWriter::s_inPlaceStep = nullptr;

    ASSERT_TRUE(Start());
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_EQ(m_ui.messages[0],
              "保存が中断されたﾌｧｲﾙがあります。\n" + target +
                  ": a save was interrupted while writing this file; its complete new content is "
                  "in " + w.BackupPath());
}

} // namespace
} // namespace kevo::test
