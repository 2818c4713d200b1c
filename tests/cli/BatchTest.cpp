// kevo-repair over folders and archives, where other hands may be at work: walks that stay in
// the tree, outputs that never collide or land on a link, mail that arrives meanwhile kept,
// nothing half written under a final name, and a summary that says what was left and why.

#include "AtomicFile.h"
#include "AttachmentFile.h"
#include "MessageMode.h"
#include "RunProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kevo::AtomicFileWriter;
using Result = kevo::test::ProcessResult;

// Takes a path rather than a string, so the tests can pass joined paths directly to the shared
// ReadFile.
std::string ReadAll(const fs::path& path) {
    return kevo::test::ReadFile(path.string());
}

// Makes the parent folders first, so a test can lay out a whole tree by naming its files. The
// stream is a temporary that closes at the end of its statement, so the bytes have left the
// process before the run under test starts.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A message as a mail program writes it, its subject and body in ISO-2022-JP (会議).
std::string Message(int n) {
    // The number goes into the subject, the Message-ID and the body, so a test can tell which
    // message ended up in which file. The encoded word and the body hold the same JIS bytes, 2q5D
    // between two escapes. Both places that name the character set spell it ISO-2022-JP, which the
    // signal test later searches for.
    return "Date: Mon, 7 Dec 2026 10:15:00 +0900\n"
           "From: yamada@example.jp\n"
           "To: suzuki@example.jp\n"
           "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?= " +
           std::to_string(n) +
           "\n"
           "Message-ID: <" +
           std::to_string(n) +
           "@example.jp>\n"
           "MIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=ISO-2022-JP\n"
           "Content-Transfer-Encoding: 7bit\n"
           "\n"
           "\x1b$B2q5D\x1b(B " +
           std::to_string(n) + "\n";
}

// Puts a "From " separator line before each message and a blank line after it. The pieces join
// without a seam: Mbox(1, 2) + Mbox(3, 1) is the same text as Mbox(1, 3), so appending one is what
// a delivery to the mbox looks like.
std::string Mbox(int first, int count) {
    std::string mbox;
    for (int i = first; i < first + count; ++i)
        mbox += "From yamada@example.jp Mon Dec  7 10:15:00 2026\n" + Message(i) + "\n";
    return mbox;
}

// Counts occurrences that do not overlap, since the search resumes after the whole match. `what`
// must not be empty: an empty string is found at p and moves p by nothing, so the loop would not
// end.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size())
        ++n;
    return n;
}

// Gives paths relative to `dir`, so a test can compare the whole content of a tree with one
// expected set and also catch leftover temporary or lock files. Folders are left out, and so are
// links to folders, which the iterator does not enter by default. A folder that does not exist
// gives an empty set.
std::set<std::string> FilesUnder(const fs::path& dir) {
    std::set<std::string> files;
    std::error_code ec;
    // Both the constructor and increment take `ec`, so an error ends the walk instead of throwing.
    // A plain ++ would throw.
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_directory())
            files.insert(it->path().lexically_relative(dir).string());
    }
    return files;
}

// Must stay the same number as in the setpriv arguments in Run, because a test gives its output
// folder to this user and then expects the run to write there.
constexpr uid_t kNobody = 65534;

// Gives each test its own folder and two ways to run the batch: Run starts the real program and
// sees its exit status and messages, while RunInProcess calls RunMail here so that the static
// hooks of AtomicFileWriter can step in at a chosen moment.
class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal. The folder is made with mode 0700, which a test running as another
        // user has to widen.
        char tmpl[] = "/tmp/kevo-batch-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // Records of interrupted saves go here, never to the real home.
        setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
    }
    // The hooks are static and hold lambdas that refer to a test's local variables. A failed
    // ASSERT leaves the test before its own reset, so they are cleared here before another test
    // can call them.
    void TearDown() override {
        AtomicFileWriter::s_beforeCommit = nullptr;
        AtomicFileWriter::s_writeFault = nullptr;
        AtomicFileWriter::s_inPlaceStep = nullptr;
        unsetenv("XDG_STATE_HOME");
        if (!m_mount.empty())
            umount2(m_mount.c_str(), MNT_DETACH);
        // Comes after the unmount, since a folder with something mounted on it cannot be removed.
        // The error code keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // kevo-repair as a user runs it; `asNobody` runs it as the ordinary user 65534.
    Result Run(std::vector<std::string> args, bool asNobody = false) {
        kevo::test::RunOptions options;
        options.how = kevo::test::Stdin::Null;
        if (!asNobody)
            return kevo::test::RunProcess(KEVO_REPAIR_PATH, args, m_dir.string(), options);
        // setpriv becomes the program that is started, and kevo-repair its first operand: {"auto"}
        // turns into --reuid=65534 --regid=65534 --clear-groups, the path of kevo-repair, then
        // auto. Clearing the groups matters because supplementary groups kept from root could
        // still open files to the run. `args` is a copy, so the caller's list is unchanged.
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", KEVO_REPAIR_PATH});
        return kevo::test::RunProcess("/usr/bin/setpriv", args, m_dir.string(), options);
    }

    // The batch run in this process, where the writer's seams reach it; standard error captured.
    int RunInProcess(const kevo::CMailOptions& options, std::string& err) {
        // Lies directly in m_dir, outside the trees the tests list with FilesUnder, so it does not
        // turn up in their expected sets.
        const fs::path errPath = m_dir / ".in-process-stderr";
        std::fflush(stderr);
        // Keeps the real standard error under another descriptor so it can be put back. The flush
        // before it sends text already buffered to the old target, and the flush after RunMail
        // sends the run's text into the file before descriptor 2 is switched back.
        const int saved = dup(STDERR_FILENO);
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
        const int status = kevo::RunMail(options);
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        err = ReadAll(errPath);
        return status;
    }

    // One job, because the hooks change plain local variables of the test and would need locking
    // if two jobs called them at once.
    kevo::CMailOptions InPlace(const std::vector<std::string>& inputs) {
        kevo::CMailOptions o;
        o.inputs = inputs;
        o.message = true;
        o.inPlace = true;
        o.jobs = 1;
        return o;
    }

    // Returns false when the mount is refused, as it is without the needed privilege, and leaves
    // errno for the caller's skip message. m_mount is set only after success, so TearDown does not
    // try to unmount something that was not mounted. It remembers a single mount, so a test can
    // use this once.
    bool MountTmpfs(const fs::path& dir, const char* options) {
        fs::create_directories(dir);
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0)
            return false;
        m_mount = dir.string();
        return true;
    }

    fs::path m_dir;
    // Empty means nothing is mounted.
    std::string m_mount;
};

// ---------------------------------------------------------------------------------------------
// Mail that arrives during a run

TEST_F(BatchTest, MailDeliveredDuringAnInPlaceRunIsKeptAndTheMboxLeftForTheNextRun) {
    // The hook appends a third message after the run has read the mbox but before it commits. The
    // result must then be dropped: status 1, the file equal to the old bytes plus the new message,
    // and the lock file gone even though nothing was rewritten.
    const fs::path mbox = m_dir / "inbox";
    const std::string before = Mbox(1, 2), arrived = Mbox(3, 1);
    Write(mbox, before);
    bool locked = false;
    AtomicFileWriter::s_beforeCommit = [&](const std::string&) {
        // The mbox is locked as mail programs lock it while it is rewritten ...
        locked = fs::exists(mbox.string() + ".lock");
        // ... and a delivery that ignores the lock still loses nothing.
        std::ofstream(mbox, std::ios::app) << arrived;
    };
    std::string err;
    EXPECT_EQ(RunInProcess(InPlace({mbox.string()}), err), 1);
    // Must be cleared before the second run, or the hook would append the third message again and
    // that run would also find the file changed.
    AtomicFileWriter::s_beforeCommit = nullptr;
    EXPECT_TRUE(locked);
    EXPECT_FALSE(fs::exists(mbox.string() + ".lock"));
    EXPECT_EQ(ReadAll(mbox), before + arrived);
    EXPECT_NE(err.find(mbox.string() + ": changed during the run, left as it was for the next run"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("1 file left as it was: 1 changed during the run"), std::string::npos)
        << err;

    // The next run takes all three.
    EXPECT_EQ(RunInProcess(InPlace({mbox.string()}), err), 0) << err;
    EXPECT_NE(err.find("3 messages read"), std::string::npos) << err;
    EXPECT_EQ(Count(ReadAll(mbox), "From yamada@example.jp Mon Dec"), 3u);
}

TEST_F(BatchTest, MaildirMessageMovedOrDeletedDuringTheRunIsNotWrittenBack) {
    // All three of new, cur and tmp are made, as a maildir has them. The hook's rename also
    // depends on cur being there.
    const fs::path maildir = m_dir / "Maildir";
    Write(maildir / "new" / "1", Message(1));
    Write(maildir / "new" / "2", Message(2));
    fs::create_directories(maildir / "cur");
    fs::create_directories(maildir / "tmp");
    // A mail program reads message 1 (moving it to cur/) and deletes message 2 meanwhile.
    AtomicFileWriter::s_beforeCommit = [&](const std::string& path) {
        if (path.ends_with("/new/1"))
            fs::rename(path, maildir / "cur" / "1:2,S");
        else
            fs::remove(path);
    };
    std::string err;
    EXPECT_EQ(RunInProcess(InPlace({maildir.string()}), err), 1);
    // Comparing the whole tree shows that neither new/1 nor new/2 came back. Putting a finished
    // result under the old name would have made a duplicate of message 1 and revived the deleted
    // message 2.
    EXPECT_EQ(FilesUnder(maildir), std::set<std::string>{"cur/1:2,S"});
    EXPECT_EQ(ReadAll(maildir / "cur" / "1:2,S"), Message(1));
    EXPECT_NE(err.find("2 files left as they were: 2 changed during the run"), std::string::npos)
        << err;
}

TEST_F(BatchTest, MboxLockedByAnotherProgramIsLeftAlone) {
    const fs::path mbox = m_dir / "inbox";
    Write(mbox, Mbox(1, 2));
    struct Case {
        const char* what;
        bool dotLock;
    } cases[] = {{"an fcntl lock", false}, {"a dot-lock file", true}};
    for (const Case& c : cases) {
        // The fcntl lock belongs to the whole process and does not stop its owner, so this test
        // needs Run, which starts another process, and not RunInProcess. Closing any descriptor of
        // the mbox here would drop the lock, so the file must not be opened and closed again
        // before the run has ended.
        SCOPED_TRACE(c.what);
        // Held by this process, which the run is not: the run must wait and then give up.
        const int fd = open(mbox.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        if (c.dotLock)
            Write(mbox.string() + ".lock", "");
        else
            ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
        const Result r = Run({"auto", "--message", "--in-place", mbox.string()});
        close(fd);
        // Clears the dot-lock for what follows. In the fcntl case there is normally no such file,
        // and remove just returns false.
        fs::remove(mbox.string() + ".lock");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("locked by another program"), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(mbox), Mbox(1, 2));
    }

    // A dot-lock left by a program that was killed names a process that is gone: it is removed.
    const pid_t child = fork();
    // _exit ends the child without running the test program's exit handlers or flushing its copied
    // buffers a second time.
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    // Reaps the child so that its process number is really gone. Until then it would remain as a
    // zombie, and a check whether the process exists would still find it.
    waitpid(child, nullptr, 0);
    Write(mbox.string() + ".lock", std::to_string(child) + "\n");
    const Result r = Run({"auto", "--message", "--in-place", mbox.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(mbox.string() + ".lock"));
    EXPECT_NE(ReadAll(mbox), Mbox(1, 2));
}

// ---------------------------------------------------------------------------------------------
// Walks

TEST_F(BatchTest, WalkLeavesLinksAloneAndCountsTheRestHonestly) {
    const fs::path maildir = m_dir / "Maildir", outside = m_dir / "outside.eml";
    Write(maildir / "cur" / "1:2,S", Message(1));
    fs::create_directories(maildir / "new");
    fs::create_directories(maildir / "tmp");
    Write(outside, Message(9));
    // One link to a file and one to a folder, each leading out of the maildir. An in-place run
    // that followed either would rewrite mail outside the tree it was given.
    fs::create_symlink(outside, maildir / "cur" / "2:2,S");
    fs::create_directory_symlink(m_dir / "elsewhere", maildir / "cur" / "sub");
    Write(m_dir / "elsewhere" / "3", Message(3));

    const Result r = Run(
        {"auto", "--message", "--in-place", maildir.string(), (m_dir / "missing.eml").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadAll(outside), Message(9));
    EXPECT_EQ(ReadAll(m_dir / "elsewhere" / "3"), Message(3));
    EXPECT_NE(ReadAll(maildir / "cur" / "1:2,S"), Message(1)) << "the message itself was rewritten";
    EXPECT_NE(r.err.find("cur/2:2,S: a link, left as it was"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cur/sub: a link, left as it was"), std::string::npos) << r.err;
    // Messages and files are counted apart: one message read and re-encoded, one file missing.
    EXPECT_NE(r.err.find("1 messages read: 0 repaired, 1 re-encoded only, 0 needed no repair, "
                         "0 failed"),
              std::string::npos)
        << r.err;
    // The link to the folder counts as one file left, whatever lies behind it, so the two links
    // give 2. The missing input is counted apart, as a failure.
    EXPECT_NE(r.err.find("2 files left as they were: 2 a link"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.eml: No such file or directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 file failed"), std::string::npos) << r.err;

    // Asked to, the walk follows them.
    const Result follow = Run({"auto", "--message", "--follow-links", "--output-dir",
                               (m_dir / "out").string(), maildir.string()});
    EXPECT_EQ(follow.status, 0) << follow.err;
    // Results appear under the link's path, cur/sub/3, and not under the target's own folder. The
    // paths begin with Maildir, the name of the folder that was given.
    EXPECT_EQ(
        FilesUnder(m_dir / "out"),
        (std::set<std::string>{"Maildir/cur/1:2,S", "Maildir/cur/2:2,S", "Maildir/cur/sub/3"}));
}

TEST_F(BatchTest, FilesThatAreNotMailAreLeftAsTheyWere) {
    const fs::path tree = m_dir / "tree";
    // letter.txt has a line that looks like a Subject header, but it stands after a greeting and a
    // blank line, where no header block can be. The PNG bytes are given with their length, 8 + 4 +
    // 4 = 16, because a plain literal would stop at the first zero byte, after 8.
    const std::vector<std::pair<std::string, std::string>> others = {
        {"notes.json", "{\"subject\": \"x\", \"from\": \"y\"}\n"},
        {"letter.txt", "Dear Taro,\n\nSubject: the meeting on Monday\n"},
        {"image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    for (const auto& [name, text] : others)
        Write(tree / name, text);
    Write(tree / "m.eml", Message(1));
    const Result r = Run({"auto", "--message", "--in-place", tree.string()});
    EXPECT_EQ(r.status, 1);
    for (const auto& [name, text] : others) {
        EXPECT_EQ(ReadAll(tree / name), text) << name;
        EXPECT_NE(r.err.find(name + ": not mail, left as it was"), std::string::npos) << r.err;
    }
    EXPECT_NE(ReadAll(tree / "m.eml"), Message(1));
    EXPECT_NE(r.err.find("3 files left as they were: 3 not mail"), std::string::npos) << r.err;
}

// One file by two names (hard links) in one run, two jobs: done once, never read by one job
// while the other writes it.
TEST_F(BatchTest, OneFileByTwoNamesIsDoneOnce) {
    const fs::path tree = m_dir / "tree";
    Write(tree / "a.mbox", Mbox(1, 200));
    ASSERT_EQ(link((tree / "a.mbox").c_str(), (tree / "b.mbox").c_str()), 0);
    // The same file is reached three ways: as a.mbox and b.mbox in the walk, and as a.mbox named
    // on its own. The count must still be 200 messages, not 400 or 600.
    const Result r = Run(
        {"auto", "--message", "--in-place", "-j", "2", tree.string(), (tree / "a.mbox").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("200 messages read"), std::string::npos) << r.err;
    const std::string after = ReadAll(tree / "a.mbox");
    EXPECT_EQ(Count(after, "From yamada@example.jp Mon Dec"), 200u);
    EXPECT_EQ(Count(after, "Message-ID:"), 200u);
    // Both names must still show the same bytes. Replacing a.mbox by renaming a new file over it
    // would have left b.mbox with the old text.
    EXPECT_EQ(ReadAll(tree / "b.mbox"), after);
}

// As an ordinary user, one folder it may not read is named and the rest of the tree is done.
TEST_F(BatchTest, UnreadableSubfolderIsNamedAndTheWalkGoesOn) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    const fs::path tree = m_dir / "tree", out = m_dir / "out";
    Write(tree / "a" / "1.eml", Message(1));
    Write(tree / "b" / "2.eml", Message(2));
    Write(tree / "c" / "3.eml", Message(3));
    // The other user has to pass through m_dir, which mkdtemp closed to everyone but its owner.
    // Modes are set outright so the result does not depend on the umask of whoever runs the tests;
    // b stays at 0700 and is the one folder the run cannot read.
    for (const fs::path& p : {m_dir, tree, tree / "a", tree / "c"})
        ASSERT_EQ(chmod(p.c_str(), 0755), 0);
    ASSERT_EQ(chmod((tree / "b").c_str(), 0700), 0);
    for (const char* f : {"a/1.eml", "c/3.eml"})
        ASSERT_EQ(chmod((tree / f).c_str(), 0644), 0);
    fs::create_directories(out);
    ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);

    const Result r = Run({"auto", "--message", "--output-dir", out.string(), tree.string()}, true);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find((tree / "b").string() + ": Permission denied"), std::string::npos)
        << r.err;
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"tree/a/1.eml", "tree/c/3.eml"}));
}

// ---------------------------------------------------------------------------------------------
// Outputs

TEST_F(BatchTest, OutputsKeepTheirPathsBelowTheInputsCommonFolder) {
    Write(m_dir / "a" / "x.eml", Message(1));
    Write(m_dir / "b" / "x.eml", Message(2));
    const fs::path out = m_dir / "out";
    // Made with the run's umask (read once for the run, not assumed).
    const mode_t old = umask(027);
    const Result r = Run({"auto", "--message", "--output-dir", out.string(),
                          (m_dir / "a" / "x.eml").string(), (m_dir / "b" / "x.eml").string()});
    // Restored before the checks, so a failing ASSERT below cannot leave the changed umask to
    // later tests.
    umask(old);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"a/x.eml", "b/x.eml"}));
    for (const char* f : {"a/x.eml", "b/x.eml"}) {
        struct stat st {};
        ASSERT_EQ(stat((out / f).c_str(), &st), 0);
        // A new file asks for 0666, and the umask 027 takes away group write and everything for
        // others: 0666 & ~027 = 0640.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << f;
    }
    EXPECT_NE(ReadAll(out / "a" / "x.eml").find("<1@example.jp>"), std::string::npos);
    EXPECT_NE(ReadAll(out / "b" / "x.eml").find("<2@example.jp>"), std::string::npos);

    // Standard input is written as "standard-input": a file of that name is refused, both named,
    // rather than written over it.
    Write(m_dir / "standard-input", Message(3));
    const Result clash = Run({"auto", "--message", "--output-dir", (m_dir / "out2").string(), "-",
                              "standard-input"});
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.err.find("standard-input and - would both be written to " +
                             (m_dir / "out2" / "standard-input").string()),
              std::string::npos)
        << clash.err;
    EXPECT_EQ(ReadAll(m_dir / "out2" / "standard-input"), "");
}

TEST_F(BatchTest, OutputOverItsOwnInputNeedsMessage) {
    Write(m_dir / "x.eml", Message(1));
    // The only input lies in m_dir itself, so its path below the common folder is just x.eml and
    // the output name is the input's own. Without --message this is refused as a usage error,
    // status 2, before the file is touched.
    const Result refused =
        Run({"auto", "--output-dir", m_dir.string(), (m_dir / "x.eml").string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("add --message"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadAll(m_dir / "x.eml"), Message(1));

    const Result replaced =
        Run({"auto", "--message", "--output-dir", m_dir.string(), (m_dir / "x.eml").string()});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(ReadAll(m_dir / "x.eml"), Message(1));
    EXPECT_NE(ReadAll(m_dir / "x.eml").find("<1@example.jp>"), std::string::npos);
}

TEST_F(BatchTest, LinkOrSpecialFileAtAnOutputNameIsRefused) {
    const fs::path out = m_dir / "out", victim = m_dir / "victim";
    Write(m_dir / "in" / "x.eml", Message(1));
    Write(m_dir / "in" / "y.eml", Message(2));
    Write(m_dir / "in" / "sub" / "z.eml", Message(3));
    Write(victim, "victim data");
    fs::create_directories(out / "in");
    fs::create_symlink(victim, out / "in" / "x.eml");
    // Opening a FIFO for writing normally waits for a reader, so a run that simply opened this
    // name would hang instead of reporting an error.
    ASSERT_EQ(mkfifo((out / "in" / "y.eml").c_str(), 0600), 0);
    fs::create_directory_symlink(m_dir / "elsewhere", out / "in" / "sub");
    fs::create_directories(m_dir / "elsewhere");

    const Result r =
        Run({"auto", "--message", "--output-dir", out.string(), (m_dir / "in").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadAll(victim), "victim data");
    // Checks the folder link as well: the output z.eml has an ordinary name, but its parent is the
    // link, and nothing may be written through that either.
    EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
    EXPECT_NE(r.err.find("x.eml: a symbolic link; not written through"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("y.eml: Not a regular file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sub: a symbolic link; not written through"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------------------------
// Ended by a signal: what is in hand is finished or dropped, never left half under its name.

TEST_F(BatchTest, SignalEndsTheRunWithNothingHalfWritten) {
    struct Case {
        const char* what;
        int sig;
        bool inPlace;
    } cases[] = {
        {"SIGINT while a result is written into --output-dir", SIGINT, false},
        {"SIGTERM while an mbox is written in place", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = m_dir / "in", out = m_dir / "out";
        // Both trees are removed so the second case starts from fresh mail and not from what the
        // first one left.
        fs::remove_all(in);
        fs::remove_all(out);
        Write(in / "a.mbox", Mbox(1, 50));
        Write(in / "b.eml", Message(60));
        // A second name sends the in-place save down the path that writes the file itself.
        ASSERT_EQ(link((in / "a.mbox").c_str(), (m_dir / "a second name").c_str()), 0);
        kevo::CMailOptions o;
        o.inputs = {(in / "a.mbox").string(), (in / "b.eml").string()};
        o.message = true;
        o.jobs = 1;
        if (c.inPlace) {
            o.inPlace = true;
            AtomicFileWriter::s_inPlaceStep = [&](std::size_t copied) {
                // Raised before any byte is copied, with the whole save still ahead. The signal
                // goes to this very process, so the test itself would be ended if the run did not
                // catch it.
                if (copied == 0)
                    std::raise(c.sig);
                return 0;
            };
        } else {
            o.outputDir = out.string();
            AtomicFileWriter::s_writeFault = [&](std::size_t written) {
                if (written == 0)
                    std::raise(c.sig);
                return 0;
            };
        }
        std::string err;
        // The usual shell convention for a run ended by a signal: SIGINT is 2 and gives 130,
        // SIGTERM is 15 and gives 143.
        EXPECT_EQ(RunInProcess(o, err), 128 + c.sig) << err;
        AtomicFileWriter::s_inPlaceStep = nullptr;
        AtomicFileWriter::s_writeFault = nullptr;
        if (c.inPlace) {
            // The file being written was finished; the one not reached is as it was.
            EXPECT_EQ(Count(ReadAll(in / "a.mbox"), "From yamada"), 50u);
            // The original messages name ISO-2022-JP in the subject and in the content type, so
            // even one message left unconverted would show here.
            EXPECT_EQ(ReadAll(in / "a.mbox").find("ISO-2022-JP"), std::string::npos);
            EXPECT_EQ(ReadAll(in / "b.eml"), Message(60));
        } else {
            // The text after << is evaluated only when the check fails. The set then has a first
            // element, so begin() is not dereferenced on an empty set.
            EXPECT_TRUE(FilesUnder(out).empty()) << *FilesUnder(out).begin();
        }
        EXPECT_EQ(FilesUnder(in), (std::set<std::string>{"a.mbox", "b.eml"}));
        // This name lies outside `in`, so removing that tree would not take it away, and link() in
        // the next case would fail because it already exists.
        fs::remove(m_dir / "a second name");
    }
}

// ---------------------------------------------------------------------------------------------
// Attachments

// A full disk: nothing under the attachment's name, and the next try gets the name itself.
TEST_F(BatchTest, AttachmentNeverHalfWrittenUnderItsName) {
    const fs::path dir = m_dir / "small";
    // The text of 1 << 20 bytes is 1 MiB, sixteen times what this file system holds, so the write
    // must fail part way. The 16 pieces of 64 KiB below add up to the same size.
    if (!MountTmpfs(dir, "size=64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::string error;
    EXPECT_EQ(kevo::WriteAttachment(dir.string(), "big.bin", 1, std::string(1 << 20, 'x'), error),
              "");
    EXPECT_NE(error.find("big.bin: " + std::string(std::strerror(ENOSPC))), std::string::npos)
        << error;
    EXPECT_TRUE(FilesUnder(dir).empty());
    // Given in pieces, as a message's attachments are: the disk fills part way the same.
    EXPECT_EQ(kevo::WriteAttachment(
                  dir.string(), "big.bin", 1,
                  [](const kevo::MailSink& sink) {
                      for (int i = 0; i < 16; ++i)
                          sink(std::string(64 << 10, 'y'));
                  },
                  error),
              "");
    EXPECT_NE(error.find("big.bin: " + std::string(std::strerror(ENOSPC))), std::string::npos)
        << error;
    EXPECT_TRUE(FilesUnder(dir).empty());
    // Two failed tries came before, yet the file is called big.bin and not big (2).bin: a failed
    // write must not use up the name.
    EXPECT_EQ(kevo::WriteAttachment(dir.string(), "big.bin", 1, "small", error),
              (dir / "big.bin").string())
        << error;
    EXPECT_EQ(ReadAll(dir / "big.bin"), "small");
}

// The next free number is remembered, and still never taken over a file someone else made.
TEST_F(BatchTest, AttachmentNumbersContinueAndSkipTakenNames) {
    const fs::path dir = m_dir / "parts";
    Write(dir / "image (3).png", "someone else's");
    std::vector<std::string> written;
    std::string error;
    for (int i = 0; i < 4; ++i) {
        written.push_back(fs::path(kevo::WriteAttachment(dir.string(), "image.png", 1,
                                                         "part " + std::to_string(i), error))
                              .filename()
                              .string());
        if (i == 1)
            Write(dir / "image (4).png", "made meanwhile");
    }
    // The first two tries take the plain name and (2). Then (3) was there from the start and (4)
    // was made after the second write, so the third try goes on to (5) and the fourth to (6),
    // which holds "part 3".
    EXPECT_EQ(written, (std::vector<std::string>{"image.png", "image (2).png", "image (5).png",
                                                 "image (6).png"}));
    EXPECT_EQ(ReadAll(dir / "image (3).png"), "someone else's");
    EXPECT_EQ(ReadAll(dir / "image (4).png"), "made meanwhile");
    EXPECT_EQ(ReadAll(dir / "image (6).png"), "part 3");
}

// A name freed since (the editor's user deleted the export) is taken again, not numbered past.
TEST_F(BatchTest, AttachmentNameFreedMeanwhileIsTakenAgain) {
    const fs::path dir = m_dir / "freed";
    std::string error;
    for (int i = 0; i < 2; ++i) {
        // The first round's file is deleted at the end of the loop body, so the second must get
        // data.bin again. A remembered number has to give way when the plain name is free.
        const fs::path got =
            kevo::WriteAttachment(dir.string(), "data.bin", 1, "try " + std::to_string(i), error);
        EXPECT_EQ(got.filename(), "data.bin") << error;
        EXPECT_EQ(ReadAll(got), "try " + std::to_string(i));
        fs::remove(got);
    }
}

} // namespace
