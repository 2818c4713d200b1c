#include "AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using kevo::AtomicFileWriter;
using kevo::WriteFileAtomically;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> ListDir(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.insert(n);
        }
        closedir(d);
    }
    return names;
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Every test runs twice: with the unnamed temporary file, and with the named one that file systems
// without O_TMPFILE get.
class AtomicFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        AtomicFileWriter::s_namedTempOnly = GetParam();
        char tmpl[] = "/tmp/kevo-atomic-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        AtomicFileWriter::s_writeFault = nullptr;
        AtomicFileWriter::s_tempSuffix = nullptr;
        AtomicFileWriter::s_namedTempOnly = false;
        if (!m_mount.empty())
            umount2(m_mount.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // A tiny tmpfs of our own, so that a full disk or a read-only folder is real even for root.
    bool MountTmpfs(const std::string& dir, const char* options) {
        mkdir(dir.c_str(), 0755);
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0)
            return false;
        m_mount = dir;
        return true;
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
    std::string m_mount;
};

TEST_P(AtomicFileTest, NewFileGetsUmaskModeAndNoTempIsLeft) {
    mode_t old = umask(027);
    std::string error;
    bool ok = WriteFileAtomically(Path("new.txt"), "hello\r\n", error);
    umask(old);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ReadAll(Path("new.txt")), "hello\r\n");
    EXPECT_EQ(ModeOf(Path("new.txt")), 0640u);
    EXPECT_EQ(ListDir(m_dir), std::set<std::string>{"new.txt"});
}

TEST_P(AtomicFileTest, ReplacementKeepsModeAndEmptyWriteEmptiesTheFile) {
    WriteRaw(Path("t.txt"), "old contents");
    chmod(Path("t.txt").c_str(), 0604);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("t.txt"), "new", error)) << error;
    EXPECT_EQ(ReadAll(Path("t.txt")), "new");
    EXPECT_EQ(ModeOf(Path("t.txt")), 0604u);

    ASSERT_TRUE(WriteFileAtomically(Path("t.txt"), "", error)) << error;
    EXPECT_EQ(ReadAll(Path("t.txt")), "");
    EXPECT_EQ(ListDir(m_dir), std::set<std::string>{"t.txt"});
}

TEST_P(AtomicFileTest, TempFileIsPrivateUntilCommitted) {
    AtomicFileWriter w(Path("t.txt"));
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(w.Write("secret"));
    auto names = ListDir(m_dir);
    if (GetParam()) {
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(ModeOf(Path(*names.begin())), 0600u);
        EXPECT_EQ(Path(*names.begin()), w.TempPath());
    } else {
        EXPECT_TRUE(names.empty()) << "the unnamed file has a name: " << *names.begin();
    }
    ASSERT_TRUE(w.Commit()) << w.Error();
    EXPECT_EQ(ListDir(m_dir), std::set<std::string>{"t.txt"});
    EXPECT_EQ(ReadAll(Path("t.txt")), "secret");
}

TEST_P(AtomicFileTest, OpenFailuresNameThePathAndCause) {
    WriteRaw(Path("plain"), "x");
    mkdir(Path("folder").c_str(), 0755);
    struct Case {
        const char* what;
        std::string path;
        int err;
    } cases[] = {
        {"missing folder", Path("nowhere/t.txt"), ENOENT},
        {"path is a folder", Path("folder"), EISDIR},
        {"path through a regular file", Path("plain/t.txt"), ENOTDIR},
        {"not a regular file", "/dev/null", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AtomicFileWriter w(c.path);
        EXPECT_FALSE(w.Open());
        EXPECT_EQ(w.ErrorNumber(), c.err);
        EXPECT_EQ(w.Error().rfind(c.path + ": ", 0), 0u) << w.Error();
        EXPECT_FALSE(w.Write("x"));
        EXPECT_FALSE(w.Commit());
    }
    EXPECT_EQ(ListDir(m_dir), (std::set<std::string>{"folder", "plain"}));
    EXPECT_EQ(ReadAll(Path("plain")), "x");
    EXPECT_TRUE(ListDir(Path("folder")).empty());
}

TEST_P(AtomicFileTest, WriteFailingPartWayLeavesTargetIntact) {
    WriteRaw(Path("t.txt"), "the earlier file");
    AtomicFileWriter::s_writeFault = [](std::size_t written) {
        return written >= 5000 ? ENOSPC : 0;
    };
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(Path("t.txt"), std::string(100000, 'a'), error));
    EXPECT_EQ(error, Path("t.txt") + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(ReadAll(Path("t.txt")), "the earlier file");
    EXPECT_EQ(ListDir(m_dir), std::set<std::string>{"t.txt"});
}

TEST_P(AtomicFileTest, DestructorAndAbortDiscardTheTempFile) {
    WriteRaw(Path("t.txt"), "keep");
    {
        AtomicFileWriter w(Path("t.txt"));
        ASSERT_TRUE(w.Open());
        ASSERT_TRUE(w.Write("lost"));
    }
    AtomicFileWriter w(Path("t.txt"));
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(w.Write("lost"));
    w.Abort();
    EXPECT_FALSE(w.Commit());
    EXPECT_EQ(ReadAll(Path("t.txt")), "keep");
    EXPECT_EQ(ListDir(m_dir), std::set<std::string>{"t.txt"});
}

// The temporary name is random, so an attacker cannot plant a link at it in advance; the seam
// plants one at exactly the name tried first to show that even then it is never followed.
TEST_P(AtomicFileTest, LinkPlantedAtTempNameIsNeverFollowed) {
    WriteRaw(Path("victim"), "victim data");
    ASSERT_EQ(symlink(Path("victim").c_str(), Path(".t.txt.kevo-planted").c_str()), 0);
    ASSERT_EQ(symlink(Path("absent").c_str(), Path(".t.txt.kevo-dangling").c_str()), 0);
    AtomicFileWriter::s_tempSuffix = [](int attempt) {
        return attempt == 0 ? "planted" : attempt == 1 ? "dangling" : "fresh";
    };
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("t.txt"), "mine", error)) << error;
    EXPECT_EQ(ReadAll(Path("t.txt")), "mine");
    EXPECT_EQ(ReadAll(Path("victim")), "victim data");
    EXPECT_FALSE(std::ifstream(Path("absent")).good());
    struct stat st {};
    ASSERT_EQ(lstat(Path("t.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_P(AtomicFileTest, SymlinkTargetStaysALink) {
    WriteRaw(Path("real.txt"), "old");
    ASSERT_EQ(symlink("real.txt", Path("link.txt").c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("link.txt"), "new", error)) << error;
    struct stat st {};
    ASSERT_EQ(lstat(Path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(Path("real.txt")), "new");
}

TEST_P(AtomicFileTest, FullDiskReportsAndKeepsEarlierFile) {
    std::string mnt = Path("small");
    if (!MountTmpfs(mnt, "size=64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::string target = mnt + "/t.txt";
    WriteRaw(target, "the earlier file");
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(target, std::string(1 << 20, 'a'), error));
    EXPECT_EQ(error, target + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(ReadAll(target), "the earlier file");
    EXPECT_EQ(ListDir(mnt), std::set<std::string>{"t.txt"});
}

TEST_P(AtomicFileTest, ReadOnlyFolderReportsAndKeepsEarlierFile) {
    std::string mnt = Path("ro");
    if (!MountTmpfs(mnt, "size=64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::string target = mnt + "/t.txt";
    WriteRaw(target, "the earlier file");
    ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    for (const std::string& path : {target, mnt + "/new.txt"}) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(path, "new", error));
        EXPECT_EQ(error, path + ": " + std::strerror(EROFS));
    }
    EXPECT_EQ(ReadAll(target), "the earlier file");
    EXPECT_EQ(ListDir(mnt), std::set<std::string>{"t.txt"});
}

INSTANTIATE_TEST_SUITE_P(Temp, AtomicFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

} // namespace
