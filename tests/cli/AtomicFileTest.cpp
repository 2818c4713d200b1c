/*
 * Checks atomic saving on a real file system: a save replaces the file by a rename or, where that
 * would lose links or ownership, writes it in place behind a backup, and a failed save must keep
 * either the earlier file or a full copy of the new content. The fixture makes one fresh folder
 * for targets and one for backups and records. Faults and interference come through static hooks
 * of AtomicFileWriter, set before a save and cleared after it. Tests of ownership arrange files as
 * root and save in a forked child that has become an ordinary user.
 */
#include "AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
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
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using kevo::AtomicFileWriter;
using kevo::WriteFileAtomically;

namespace {

// A file that cannot be opened reads as an empty string, so where emptiness is expected the folder
// listing shows that the file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteRaw(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, flushed and closed when the statement ends. Truncating keeps the
    // inode, so a second hard link shows the new bytes too.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> ListDir(const std::string& dir) {
    std::set<std::string> names;
    // Hidden names are listed as well, which is how a leftover temporary file or backup is
    // noticed. A folder that cannot be opened gives an empty set.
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
    // The mask keeps the set-id and sticky bits beside the permissions and drops the file type.
    // stat follows links, so a link gives its target's mode.
    return st.st_mode & 07777;
}

// Every test runs twice: with the unnamed temporary file, and with the named one that file systems
// without O_TMPFILE get.
class AtomicFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        AtomicFileWriter::s_namedTempOnly = GetParam();
        // mkdtemp writes the final name into this array, so it cannot be a string literal. The
        // folder gets mode 0700, which tests saving as another user must widen first.
        char tmpl[] = "/tmp/kevo-atomic-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // Backups of in-place writes and their records go here, never to the real home.
        char state[] = "/tmp/kevo-atomic-state-XXXXXX";
        ASSERT_NE(mkdtemp(state), nullptr);
        m_state = state;
        setenv("XDG_STATE_HOME", m_state.c_str(), 1);
    }
    void TearDown() override {
        // The hooks are static and would carry over into the next test, some with references to
        // locals of this one. They are cleared here even when an assertion ended the test early.
        AtomicFileWriter::s_writeFault = nullptr;
        AtomicFileWriter::s_tempSuffix = nullptr;
        AtomicFileWriter::s_namedTempOnly = false;
        AtomicFileWriter::s_inPlaceStep = nullptr;
        AtomicFileWriter::s_beforeCommit = nullptr;
        unsetenv("XDG_STATE_HOME");
        if (!m_mount.empty())
            umount2(m_mount.c_str(), MNT_DETACH);
        // Unmounting comes before this, because a folder that is still a mount point cannot be
        // removed. The error_code overloads keep a failed clean-up from throwing.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        std::filesystem::remove_all(m_state, ec);
    }
    // A tiny tmpfs of our own, so that a full disk or a read-only folder is real even for root.
    bool MountTmpfs(const std::string& dir, const char* options) {
        mkdir(dir.c_str(), 0755);
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0)
            return false;
        // Recorded after the mount has succeeded, so TearDown unmounts just what was mounted. On
        // failure errno is left for the caller's skip message.
        m_mount = dir;
        return true;
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
    std::string m_state;
    std::string m_mount;
};

TEST_P(AtomicFileTest, NewFileGetsUmaskModeAndNoTempIsLeft) {
    // A file asked for as 0666 becomes 0640 under umask 027. The old umask returns before the
    // first assertion, since that may leave the function.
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
    // 0604 is not what a common umask gives a new file (022 gives 0644), so finding it afterwards
    // shows that the mode was carried over.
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
    // Before the commit the named file is the folder's single entry and closed to others; the
    // unnamed one has no entry until Commit gives it a name.
    if (GetParam()) {
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(ModeOf(Path(*names.begin())), 0600u);
        EXPECT_EQ(Path(*names.begin()), w.TempPath());
    } else {
        // The message is evaluated when the check fails, so begin() is not dereferenced on an
        // empty set.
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
        // rfind with position 0 is a prefix test: the message must start with the path as the
        // caller gave it.
        EXPECT_EQ(w.Error().rfind(c.path + ": ", 0), 0u) << w.Error();
        // After a failed Open the later calls must fail too, and the listing below shows that they
        // left nothing behind.
        EXPECT_FALSE(w.Write("x"));
        EXPECT_FALSE(w.Commit());
    }
    EXPECT_EQ(ListDir(m_dir), (std::set<std::string>{"folder", "plain"}));
    EXPECT_EQ(ReadAll(Path("plain")), "x");
    EXPECT_TRUE(ListDir(Path("folder")).empty());
}

TEST_P(AtomicFileTest, WriteFailingPartWayLeavesTargetIntact) {
    WriteRaw(Path("t.txt"), "the earlier file");
    // The hook returns 0 to go on or an errno to fail the write. From 5000 of 100000 bytes on it
    // reports a full disk, so the failure comes in mid-content.
    AtomicFileWriter::s_writeFault = [](std::size_t written) {
        return written >= 5000 ? ENOSPC : 0;
    };
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(Path("t.txt"), std::string(100000, 'a'), error));
    // The message ends after the cause and names no backup: the target was not touched, so there
    // is nothing to recover.
    EXPECT_EQ(error, Path("t.txt") + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(ReadAll(Path("t.txt")), "the earlier file");
    EXPECT_EQ(ListDir(m_dir), std::set<std::string>{"t.txt"});
}

TEST_P(AtomicFileTest, DestructorAndAbortDiscardTheTempFile) {
    WriteRaw(Path("t.txt"), "keep");
    {
        // This writer goes out of scope without a commit, which tests the destructor; the one
        // after it tests Abort, after which Commit must refuse.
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
    // One link leads to an existing file, the other to a missing one. Following the first would
    // overwrite the victim, following the second would create "absent".
    ASSERT_EQ(symlink(Path("victim").c_str(), Path(".t.txt.kevo-planted").c_str()), 0);
    ASSERT_EQ(symlink(Path("absent").c_str(), Path(".t.txt.kevo-dangling").c_str()), 0);
    // Attempts 0 and 1 hit the two links, so a named temporary file has to move on to "fresh".
    AtomicFileWriter::s_tempSuffix = [](int attempt) {
        return attempt == 0 ? "planted" : attempt == 1 ? "dangling" : "fresh";
    };
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("t.txt"), "mine", error)) << error;
    EXPECT_EQ(ReadAll(Path("t.txt")), "mine");
    EXPECT_EQ(ReadAll(Path("victim")), "victim data");
    EXPECT_FALSE(std::ifstream(Path("absent")).good());
    struct stat st {};
    // lstat looks at the name itself: had a planted link been moved onto it, stat would still
    // report a regular file.
    ASSERT_EQ(lstat(Path("t.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_P(AtomicFileTest, SymlinkTargetStaysALink) {
    WriteRaw(Path("real.txt"), "old");
    // The link holds a relative name, which counts from the link's own folder and not from the
    // current one.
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
    // 1 << 20 is 1048576 bytes against the 65536 the mount holds, so the disk fills during the
    // write.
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
    // The earlier file has to be written before this remount. A read-only mount refuses root as
    // well, which permission bits would not.
    ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    // An existing file and a new name must give the same error, each under the path asked for.
    for (const std::string& path : {target, mnt + "/new.txt"}) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(path, "new", error));
        EXPECT_EQ(error, path + ": " + std::strerror(EROFS));
    }
    EXPECT_EQ(ReadAll(target), "the earlier file");
    EXPECT_EQ(ListDir(mnt), std::set<std::string>{"t.txt"});
}

// ---------------------------------------------------------------------------------------------
// The save policy as an ordinary user sees it: whichever way the content gets there, the target
// keeps its inode's owner, group, mode, links and attributes.

struct FileFacts {
    // Shows how a save was done: writing in place keeps the inode number, while a rename puts
    // another inode under the name.
    ino_t ino = 0;
    nlink_t links = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    unsigned mode = 0;
};

FileFacts FactsOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // The struct is filled by position, so this list must follow the order of its fields.
    return {st.st_ino, st.st_nlink, st.st_uid, st.st_gid, st.st_mode & 07777u};
}

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process as the ordinary user 65534; its result is a failure text, empty
// when all went well. Root arranges the files first, as a test of other owners needs.
std::string RunAsNobody(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    // The child has its own copy of memory: test failures recorded there, changed variables and
    // hooks do not reach the parent. That is why the body reports by text through the pipe.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string message = "cannot become an ordinary user";
        // Groups go first, because once the user id is dropped the process may no longer change
        // them. Setting the real, effective and saved ids leaves no way back to root. If a step
        // fails, the body is not run and the preset message is sent.
        if (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
            setresuid(kNobody, kNobody, kNobody) == 0)
            message = body();
        (void)!write(fds[1], message.data(), message.size());
        // _exit skips exit handlers and the flushing of buffers inherited from the parent, whose
        // pending output would otherwise appear twice.
        _exit(0);
    }
    // While the parent holds a write end, read cannot report the end of the data and the loop
    // below would hang.
    close(fds[1]);
    std::string message;
    char buf[512];
    // Reading comes before waitpid: a message larger than the pipe's buffer would block the child
    // while the parent waited for it.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        message.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that crashed sends no message, and an empty one means success, so its exit status
    // has to be checked as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        message += " (the child ended abnormally)";
    return message;
}

std::string SaveAndExpect(const std::string& path, const std::string& bytes,
                          AtomicFileWriter::Method method) {
    AtomicFileWriter w(path);
    if (!w.Open() || !w.Write(bytes) || !w.Commit())
        return w.Error();
    // The file's bytes are the same either way, so the writer is asked which method it used. A
    // right save by the wrong method counts as a failure.
    if (w.CommittedBy() != method)
        return method == AtomicFileWriter::Method::Rename ? "written in place, not renamed"
                                                          : "renamed, not written in place";
    return {};
}

TEST_P(AtomicFileTest, OrdinaryUserKeepsOwnerModeAndLinks) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other owners";
    using Method = AtomicFileWriter::Method;
    // The ordinary user must be able to pass through the 0700 test folder and to write backups and
    // records in the state folder.
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(m_state.c_str(), kNobody, kNobody), 0);
    // Each row has one reason to write in place, or several, except the last. In the first, a
    // rename would make root's file belong to the saver; in the second it would part the two
    // links; in the third the folder takes no new name. The last row has none of these, so it is
    // renamed.
    struct Case {
        const char* what;
        uid_t fileOwner;
        unsigned fileMode;
        uid_t folderOwner; // the folder is 0755
        bool secondLink;
        Method method;
    } cases[] = {
        {"someone else's file we may write", 0, 0666, kNobody, false, Method::InPlace},
        {"a second hard link", kNobody, 0640, kNobody, true, Method::InPlace},
        {"a folder we may not write", kNobody, 0600, 0, false, Method::InPlace},
        {"someone else's file in a folder we may not write", 0, 0646, 0, true, Method::InPlace},
        {"our own file with one link", kNobody, 0604, kNobody, false, Method::Rename},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Path("case" + std::to_string(n++));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        const std::string target = folder + "/mail.txt", other = folder + "/other name";
        WriteRaw(target, "the earlier file");
        ASSERT_EQ(chown(target.c_str(), c.fileOwner, c.fileOwner), 0);
        // The file was created through the umask, so chmod is needed to get exactly the mode of
        // the row.
        ASSERT_EQ(chmod(target.c_str(), c.fileMode), 0);
        if (c.secondLink) {
            ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        }
        const FileFacts before = FactsOf(target);
        const std::set<std::string> names = ListDir(folder);

        EXPECT_EQ(RunAsNobody([&] { return SaveAndExpect(target, "new content", c.method); }), "");

        EXPECT_EQ(ReadAll(target), "new content");
        const FileFacts after = FactsOf(target);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.links, before.links);
        // A rename must change the inode, so equality is asked of the in-place rows alone.
        if (c.method == Method::InPlace) {
            EXPECT_EQ(after.ino, before.ino);
        }
        if (c.secondLink) {
            EXPECT_EQ(ReadAll(other), "new content");
        }
        EXPECT_EQ(ListDir(folder), names);
        // A state folder that was not made also lists as empty, which suits a save that needed no
        // backup.
        EXPECT_TRUE(ListDir(m_state + "/kevo").empty()) << "a backup or record was left";
    }
    // A file that does not exist yet still needs a folder we may write.
    std::string error;
    // Folders are numbered from 0, so case2 belongs to the third row, whose folder is root's. A
    // new file cannot be written in place, so the save has to fail.
    EXPECT_EQ(RunAsNobody([&] {
                  return WriteFileAtomically(Path("case2/new.txt"), "x", error)
                             ? std::string("created in a folder we may not write")
                             : std::string();
              }),
              "");
}

// An access ACL in the form the kernel keeps it: rw for the owner and for user 65534, r for the
// group and others, mask rw.
std::string AccessAcl() {
    std::string v;
    // Writes the low byte first whatever the machine's byte order: 2 becomes 02 00 00 00.
    auto u32 = [&v](std::uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v += static_cast<char>(x >> (8 * i));
    };
    // An entry is eight bytes: two for the tag, two for the permissions, four for the id.
    auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        v += static_cast<char>(tag);
        v += static_cast<char>(tag >> 8);
        v += static_cast<char>(perm);
        v += static_cast<char>(perm >> 8);
        u32(id);
    };
    // The header is followed by five entries, 4 + 5 * 8 = 44 bytes. The entries stand in the order
    // the kernel demands, and ~0u fills the id where an entry names no one.
    u32(2);
    entry(0x01, 6, ~0u);
    entry(0x02, 6, kNobody);
    entry(0x04, 4, ~0u);
    entry(0x10, 6, ~0u);
    entry(0x20, 4, ~0u);
    return v;
}

std::string AttributeOf(const std::string& path, const char* name) {
    char buf[256];
    // The string is built by length, since ACL bytes include zeros. "(none)" tells a missing
    // attribute from an empty one; a value over 256 bytes also ends there.
    const ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("(none)") : std::string(buf, static_cast<std::size_t>(n));
}

TEST_P(AtomicFileTest, AttributesAndAclKeptEitherWay) {
    using Method = AtomicFileWriter::Method;
    const std::string acl = AccessAcl();
    for (Method method : {Method::Rename, Method::InPlace}) {
        SCOPED_TRACE(method == Method::Rename ? "renamed" : "in place");
        const std::string target = Path("t.txt"), other = Path("other");
        // Each round starts from a new inode, so attributes or links of the round before cannot
        // make the check pass. In the first round there is nothing to remove and the failure is
        // ignored.
        unlink(target.c_str());
        unlink(other.c_str());
        WriteRaw(target, "old");
        if (setxattr(target.c_str(), "user.kevo", "kept", 4, 0) != 0 ||
            setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
            GTEST_SKIP() << "no extended attributes or ACLs here: " << std::strerror(errno);
        // The second hard link is what makes the writer choose to write in place.
        if (method == Method::InPlace) {
            ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        }
        // Read after the ACL is set, because that rewrites the permission bits: the group bits
        // then show the mask, giving 0664 here.
        const unsigned mode = ModeOf(target);

        EXPECT_EQ(SaveAndExpect(target, "new", method), "");
        EXPECT_EQ(ReadAll(target), "new");
        EXPECT_EQ(AttributeOf(target, "user.kevo"), "kept");
        EXPECT_EQ(AttributeOf(target, "system.posix_acl_access"), acl);
        EXPECT_EQ(ModeOf(target), mode);
    }
}

// An in-place write that fails part way leaves the target damaged: the error, and every later
// run, say where the complete new content is, until a later save of the file supersedes it.
TEST_P(AtomicFileTest, FailedInPlaceWriteKeepsTheBackupForTheNextRun) {
    const std::string target = Path("t.txt"), other = Path("other");
    std::string content;
    // Numbered lines make every part of the content different, so a lost, repeated or misplaced
    // piece would show in the comparison.
    for (int i = 0; content.size() < 100000; ++i)
        content += "line " + std::to_string(i) + "\r\n";
    for (bool completedByHand : {false, true}) {
        SCOPED_TRACE(completedByHand ? "target completed by hand" : "a later save");
        // The second round needs this: link() refuses a name that exists.
        unlink(other.c_str());
        WriteRaw(target, "the earlier file");
        ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        // Copying onto the target fails once 8192 bytes are there, by which time the 16 bytes of
        // the earlier file are gone and the backup is the sole complete copy.
        AtomicFileWriter::s_inPlaceStep = [](std::size_t copied) { return copied >= 8192 ? EIO : 0; };
        AtomicFileWriter w(target);
        ASSERT_TRUE(w.Open() && w.Write(content));
        EXPECT_FALSE(w.Commit());
        AtomicFileWriter::s_inPlaceStep = nullptr;
        const std::string backup = w.BackupPath();
        ASSERT_FALSE(backup.empty());
        EXPECT_EQ(w.Error(), target + ": " + std::strerror(EIO) +
                                 "; its complete new content is in " + backup);
        EXPECT_EQ(ReadAll(backup), content);
        // The content is over 100000 bytes, so 8192 is expected: the copy has to stop exactly at
        // that boundary and not overshoot it.
        EXPECT_EQ(ReadAll(target).size(), content.size() > 8192 ? 8192u : 0u);

        const auto found = kevo::FindInterruptedSaves();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].target, target);
        EXPECT_EQ(found[0].backup, backup);
        EXPECT_EQ(kevo::DescribeInterruptedSave(found[0]),
                  target + ": a save was interrupted while writing this file; its complete new "
                           "content is in " + backup);
        // Looking must not use up the record, or a warning missed once would be lost.
        EXPECT_EQ(kevo::FindInterruptedSaves().size(), 1u) << "reported once only";

        if (completedByHand) {
            // The target now equals the backup, so there is nothing left to recover although no
            // save has run.
            WriteRaw(target, content);
        } else {
            std::string error;
            ASSERT_TRUE(WriteFileAtomically(target, "later", error)) << error;
        }
        // This call comes before the listings on purpose: in the by-hand round it is what must
        // notice the finished target and remove both backup and record.
        EXPECT_TRUE(kevo::FindInterruptedSaves().empty());
        EXPECT_EQ(ListDir(m_dir), (std::set<std::string>{"t.txt", "other"}));
        EXPECT_TRUE(ListDir(m_state + "/kevo").empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Another hand at work between Open() and Commit(): the seam stands for a hostile user who swaps
// what a name leads to while a save (root's, or another user's) runs. Whatever the swap, nothing
// outside the folder examined is written, and a target that is not the file examined is not
// written at all.

struct Swap {
    const char* what;
    // Done in the seam: `dir` is the target's folder, `target` the file, `outside` a file that
    // must not change.
    std::function<void(const std::string& dir, const std::string& target,
                       const std::string& outside)>
        swap;
    bool committed; // the save goes on (into the folder examined) or is refused
};

// Runs one swap during one save and returns an empty string when the outcome is the expected one.
// It answers in text because it may run in the child of RunAsNobody.
std::string SwapAndSave(const std::string& base, const Swap& s, bool secondLink) {
    const std::string dir = base + "/mail", target = dir + "/t.txt";
    const std::string outsideDir = base + "/outside", outside = outsideDir + "/t.txt";
    if (mkdir(dir.c_str(), 0755) != 0 || mkdir(outsideDir.c_str(), 0755) != 0)
        return std::string("mkdir: ") + std::strerror(errno);
    WriteRaw(target, "the earlier file");
    WriteRaw(outside, "outside");
    // Mode 0666 lets an ordinary user write the outside file, so a stray write would succeed and
    // be seen instead of being stopped by permissions. The second link forces the in-place method.
    if (chmod(outside.c_str(), 0666) != 0 ||
        (secondLink && link(target.c_str(), (dir + "/second").c_str()) != 0))
        return std::string("setup: ") + std::strerror(errno);
    // The swap runs after Open has examined the target and before the commit takes effect.
    AtomicFileWriter::s_beforeCommit = [&](const std::string&) { s.swap(dir, target, outside); };
    AtomicFileWriter w(target);
    if (!w.Open() || !w.Write("new content"))
        return "open: " + w.Error();
    const bool ok = w.Commit();
    AtomicFileWriter::s_beforeCommit = nullptr;
    if (ReadAll(outside) != "outside")
        return "the outside file was written: " + ReadAll(outside);
    if (ok != s.committed)
        return ok ? "committed" : "refused: " + w.Error();
    // A refusal has to come from noticing the change; one for another cause, such as a missing
    // permission, would hide that the check did not work.
    if (!ok && !w.ChangedMeanwhile())
        return "refused, but not as changed meanwhile: " + w.Error();
    return {};
}

TEST_P(AtomicFileTest, SwapBetweenExamineAndCommitNeverReachesAnotherFile) {
    const Swap swaps[] = {
        {"folder swapped for a link to another folder",
         [](const std::string& dir, const std::string&, const std::string& outside) {
             // The target's path now leads to outside/t.txt. The save must still land in the
             // folder it examined, which is now called mail.moved.
             rename(dir.c_str(), (dir + ".moved").c_str());
             symlink(std::filesystem::path(outside).parent_path().c_str(), dir.c_str());
         },
         true},
        {"file swapped for a hard link to another file",
         [](const std::string&, const std::string& target, const std::string& outside) {
             // From here on the target's name and the outside file share one inode, so writing in
             // place through the name would change the outside file.
             unlink(target.c_str());
             link(outside.c_str(), target.c_str());
         },
         false},
        {"file swapped for a symbolic link to another file",
         [](const std::string&, const std::string& target, const std::string& outside) {
             unlink(target.c_str());
             symlink(outside.c_str(), target.c_str());
         },
         false},
        {"file moved away (a Maildir message read meanwhile)",
         [](const std::string& dir, const std::string& target, const std::string&) {
             // The name is gone and the message lives on under another; writing the old name again
             // would bring back a second copy.
             rename(target.c_str(), (dir + "/t.txt:2,S").c_str());
         },
         false},
    };
    // Root passes over permission bits, so the ordinary user's round may take other paths. Without
    // root the tests run once, as the current user.
    for (bool asNobody : {false, true}) {
        if (asNobody && geteuid() != 0)
            continue;
        for (bool secondLink : {false, true}) {
            for (const Swap& s : swaps) {
                SCOPED_TRACE(std::string(s.what) + (secondLink ? ", in place" : ", renamed") +
                             (asNobody ? ", as an ordinary user" : ", as root"));
                const std::string base = Path("swap");
                // Every combination starts from an empty base, as the swaps leave renamed folders
                // and links behind.
                std::filesystem::remove_all(base);
                ASSERT_EQ(mkdir(base.c_str(), 0777), 0);
                if (asNobody) {
                    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
                    ASSERT_EQ(chown(base.c_str(), kNobody, kNobody), 0);
                    ASSERT_EQ(chown(m_state.c_str(), kNobody, kNobody), 0);
                    EXPECT_EQ(RunAsNobody([&] { return SwapAndSave(base, s, secondLink); }), "");
                } else {
                    EXPECT_EQ(SwapAndSave(base, s, secondLink), "");
                }
                if (!s.committed) {
                    // Where a link was put in place, reading the name reaches the untouched
                    // outside file. A missing name passes too, as it does when the message was
                    // moved away.
                    EXPECT_EQ(ListDir(base + "/mail").count("t.txt") ? ReadAll(base + "/mail/t.txt")
                                                                      : "outside",
                              "outside")
                        << "the name was written after all";
                } else {
                    EXPECT_EQ(ReadAll(base + "/mail.moved/t.txt"), "new content");
                }
            }
        }
    }
}

// Mail delivered into a file while it was read: a writer told to keep such changes refuses.
TEST_P(AtomicFileTest, TargetGrownMeanwhileIsLeftWhenAskedToKeepChanges) {
    const std::string target = Path("inbox");
    WriteRaw(target, "From a\n\nold\n");
    AtomicFileWriter::s_beforeCommit = [&](const std::string&) {
        // Appending keeps the inode, so comparing the file's identity would not be enough; the
        // change shows in its size and times.
        std::ofstream(target, std::ios::app) << "From b\n\narrived\n";
    };
    AtomicFileWriter w(target);
    // Set before Open, so that the demand holds from the first look at the target.
    w.SetRequireUnchanged(true);
    ASSERT_TRUE(w.Open() && w.Write("rewritten"));
    EXPECT_FALSE(w.Commit());
    EXPECT_TRUE(w.ChangedMeanwhile());
    EXPECT_EQ(ReadAll(target), "From a\n\nold\nFrom b\n\narrived\n");
    EXPECT_EQ(ListDir(m_dir), std::set<std::string>{"inbox"});
}

TEST_P(AtomicFileTest, LinkAtTheNameRefusedWhenNotToBeFollowed) {
    WriteRaw(Path("victim"), "victim data");
    ASSERT_EQ(symlink(Path("victim").c_str(), Path("live").c_str()), 0);
    ASSERT_EQ(symlink(Path("absent").c_str(), Path("dangling").c_str()), 0);
    for (const char* name : {"live", "dangling"}) {
        SCOPED_TRACE(name);
        AtomicFileWriter w(Path(name));
        w.SetFollowLinks(false);
        // Both links are refused already at Open, whether or not they lead anywhere, and the
        // checks below show that neither was followed.
        EXPECT_FALSE(w.Open());
        EXPECT_EQ(w.ErrorNumber(), ELOOP);
    }
    EXPECT_EQ(ReadAll(Path("victim")), "victim data");
    EXPECT_FALSE(std::ifstream(Path("absent")).good());
}

// The record of a save left half done names both files absolutely, so that a run started in any
// folder finds it and warns, until a later save of the file succeeds.
TEST_P(AtomicFileTest, HalfDoneRecordFoundFromAnyFolder) {
    // The current folder belongs to the whole process, so it is saved here and restored at the end
    // for the tests that follow.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(mkdir(Path("elsewhere").c_str(), 0755), 0);
    WriteRaw(Path("t.txt"), "the earlier file");
    ASSERT_EQ(link(Path("t.txt").c_str(), Path("other").c_str()), 0);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    AtomicFileWriter::s_inPlaceStep = [](std::size_t copied) { return copied >= 4096 ? EIO : 0; };
    {
        // The name is relative on purpose: after the chdir below it would lead elsewhere if the
        // record kept it as given.
        AtomicFileWriter w("t.txt");
        ASSERT_TRUE(w.Open() && w.Write(std::string(20000, 'n')));
        EXPECT_FALSE(w.Commit());
    }
    AtomicFileWriter::s_inPlaceStep = nullptr;
    ASSERT_EQ(chdir(Path("elsewhere").c_str()), 0);
    for (int run = 0; run < 2; ++run) {
        const auto found = kevo::FindInterruptedSaves();
        ASSERT_EQ(found.size(), 1u) << "run " << run;
        EXPECT_EQ(found[0].target, Path("t.txt"));
        // Just the prefix is compared, since the end of the name varies. The backup lies beside
        // the target because this folder can be written.
        EXPECT_EQ(found[0].backup.rfind(m_dir + "/.t.txt.kevo-backup-", 0), 0u) << found[0].backup;
        EXPECT_EQ(ReadAll(found[0].backup), std::string(20000, 'n'));
    }
    std::string error;
    // The save uses the absolute path although the first one used a relative name; both must be
    // taken for the same file for the record to go.
    ASSERT_TRUE(WriteFileAtomically(Path("t.txt"), "later", error)) << error;
    EXPECT_TRUE(kevo::FindInterruptedSaves().empty());
    ASSERT_EQ(chdir(cwd), 0);
}

// A folder we may not write sends the content through the state folder; when that cannot be
// made, the error names it rather than a bare "Permission denied".
TEST_P(AtomicFileTest, StateFolderThatCannotBeMadeIsNamed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up a folder an ordinary user may not write";
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const std::string target = Path("theirs.txt");
    WriteRaw(target, "the earlier file");
    // The user owns the file but not the folder, so the save has to go in place and the backup
    // cannot lie beside the target.
    ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
    WriteRaw(Path("plain"), "x");
    // The parent of this path is a regular file, so making the folder fails for any user. The
    // variable is set before the fork and the child inherits it.
    const std::string state = Path("plain") + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(RunAsNobody([&] {
                  AtomicFileWriter w(target);
                  if (w.Open() && w.Write("new") && w.Commit())
                      return std::string("saved");
                  return w.Error().find(state + "/kevo") == std::string::npos
                             ? "the state folder is not named: " + w.Error()
                             : std::string();
              }),
              "");
    // Without a place for the backup the save must stop before it touches the target.
    EXPECT_EQ(ReadAll(target), "the earlier file");
}

// The parameter reaches SetUp as GetParam(): false runs with the unnamed temporary file, true with
// the named one. The lambda puts that word into the test's name.
INSTANTIATE_TEST_SUITE_P(Temp, AtomicFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

} // namespace
