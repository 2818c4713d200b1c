// Faults from outside the program: writers killed at any moment, full and read-only file systems,
// inputs that are not regular files, and file names a shell or a menu could misread. Each test
// shows that the user's earlier file is intact and that the failure was reported by name.

#include "AtomicFile.h"
#include "KEVODoc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kRepair = KEVO_REPAIR_PATH;
const std::string kDriver = KEVO_DRIVER_PATH;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
        if (++line == 19) { // 76-character lines, as mail has them
            out += "\r\n";
            line = 0;
        }
    }
    return out + "\r\n";
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

class TempDir {
public:
    // `base` a folder on a memory file system makes the loops that sync often quick.
    explicit TempDir(const char* base = "/tmp") {
        std::string tmpl = std::string(base) + "/kevo-faults-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error(std::strerror(errno));
        m_path = tmpl;
    }
    static const char* MemoryBase() { return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }
    ~TempDir() {
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

    // A small tmpfs of its own at `name`, or an empty optional with the reason when this machine
    // does not let the test mount one.
    std::optional<std::string> MountTmpfs(const std::string& name, std::size_t bytes,
                                          std::string& why) {
        const std::string dir = *this / name;
        fs::create_directory(dir);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        m_mounts.push_back(dir);
        return dir;
    }
    static bool RemountReadOnly(const std::string& dir, std::size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) == 0;
    }

private:
    std::string m_path;
    std::vector<std::string> m_mounts;
};

struct Result {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The environment for a run that will be killed: a leak check cut short by SIGKILL has nothing to
// say, and under LeakSanitizer it would leave a report of the interrupted check.
std::vector<std::string> KilledRunEnvironment() {
    std::vector<std::string> env;
    bool found = false;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string var = *e;
        if (var.rfind("ASAN_OPTIONS=", 0) == 0) {
            var += ":detect_leaks=0";
            found = true;
        }
        env.push_back(var);
    }
    if (!found)
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath,
            const std::string& errPath, const std::string& inPath = "/dev/null",
            const std::vector<std::string>* environment = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment != nullptr) {
        for (const std::string& e : *environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                               environment != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Runs a command to its end; its output and messages go to files outside `dir`'s listing.
Result RunCommand(const std::vector<std::string>& args, const std::string& inPath = "/dev/null") {
    char outTmpl[] = "/tmp/kevo-faults-out-XXXXXX";
    char errTmpl[] = "/tmp/kevo-faults-err-XXXXXX";
    ::close(::mkstemp(outTmpl));
    ::close(::mkstemp(errTmpl));
    Result r;
    const pid_t pid = Spawn(args, outTmpl, errTmpl, inPath);
    if (pid < 0)
        return r;
    r.status = Wait(pid);
    r.out = ReadAll(outTmpl);
    r.err = ReadAll(errTmpl);
    ::unlink(outTmpl);
    ::unlink(errTmpl);
    return r;
}

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// ---------------------------------------------------------------------------------------------
// Killed at any moment: the target is always the complete old or the complete new content, and
// what killed runs leave is cleaned by a later save.

struct Writer {
    const char* name;
    // The command that writes `input`'s result to `target`.
    std::function<std::vector<std::string>(const std::string& target, const std::string& input)>
        command;
    // The two inputs, whose results differ in content and length.
    std::function<std::string(int which)> input;
};

void KillLoop(const Writer& w, int runs) {
    TempDir dir;
    const std::string inputs[2] = {dir / "input0", dir / "input1"};
    WriteAll(inputs[0], w.input(0));
    WriteAll(inputs[1], w.input(1));
    const std::string target = dir / "target file";

    // The complete results, and how long a whole run takes (kills are spread over that span).
    std::string results[2];
    std::chrono::nanoseconds longest{0};
    for (int which : {0, 1}) {
        const auto start = std::chrono::steady_clock::now();
        const Result r = RunCommand(w.command(target, inputs[which]));
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        ASSERT_EQ(r.status, 0) << r.err;
        results[which] = ReadAll(target);
    }
    ASSERT_NE(results[0], results[1]);
    ASSERT_FALSE(results[0].empty());

    const std::set<std::string> known = {"input0", "input1", "target file"};
    std::mt19937 rng(20261215);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(longest).count();
    std::uniform_int_distribution<long> delay(0, span + span / 4);
    const std::vector<std::string> env = KilledRunEnvironment();
    int partial = 0, finished = 0, killed = 0, exposed = 0;
    std::size_t mostLeftovers = 0;
    for (int i = 0; i < runs; ++i) {
        const pid_t pid =
            Spawn(w.command(target, inputs[i % 2]), "/dev/null", "/dev/null", "/dev/null", &env);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        (Wait(pid) == 128 + SIGKILL ? killed : finished)++;

        const std::string now = ReadAll(target);
        if (now != results[0] && now != results[1])
            ++partial;
        std::size_t leftovers = 0;
        for (const std::string& name : Entries(dir.Path())) {
            if (known.count(name) != 0)
                continue;
            ++leftovers;
            // A temporary file is a regular file that grants no one more than the target does.
            struct stat st {
            }, targetSt{};
            if (::lstat((dir / name).c_str(), &st) == 0 && ::stat(target.c_str(), &targetSt) == 0 &&
                (!S_ISREG(st.st_mode) || (st.st_mode & ~targetSt.st_mode & 0777) != 0))
                ++exposed;
        }
        mostLeftovers = std::max(mostLeftovers, leftovers);
    }
    std::printf("%s: %d runs, %d killed, %d finished, %d partial targets, at most %zu temporary "
                "files left\n",
                w.name, runs, killed, finished, partial, mostLeftovers);
    testing::Test::RecordProperty("killed", killed);
    EXPECT_EQ(partial, 0) << w.name;
    EXPECT_EQ(exposed, 0) << w.name << ": a temporary file open to more than the target is";
    // A fresh leftover may be a live writer's, so a save may leave it; once it is old, the next
    // save removes it. Age them all, as if the user came back later, and save once more.
    for (const std::string& name : Entries(dir.Path())) {
        if (known.count(name) != 0)
            continue;
        const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, (dir / name).c_str(), hourAgo, 0);
    }
    const Result last = RunCommand(w.command(target, inputs[0]));
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(Entries(dir.Path()), known) << w.name << ": temporary files of killed runs stay";
}

std::string TextOfSize(std::size_t n, unsigned seed) {
    // Shift-JIS-looking text with CR LF lines, so a save writes it unchanged.
    std::string s;
    std::mt19937 rng(seed);
    while (s.size() < n) {
        s += static_cast<char>(0x82);
        s += static_cast<char>(0xA0 + rng() % 80);
        if (rng() % 40 == 0)
            s += "\r\n";
    }
    return s + "\r\n";
}

const Writer kRepairOutput{
    "kevo-repair -o",
    [](const std::string& target, const std::string& input) {
        return std::vector<std::string>{kRepair, "binary", input, "-o", target};
    },
    [](int which) { return Base64(RandomBytes(which == 0 ? 400'000 : 250'000, which)); }};

const Writer kDocumentSave{
    "document save",
    [](const std::string& target, const std::string& input) {
        return std::vector<std::string>{kDriver, "save", target, input};
    },
    [](int which) { return TextOfSize(which == 0 ? 400'000 : 250'000, which); }};

const Writer kBinaryExport{
    "binary export",
    [](const std::string& target, const std::string& input) {
        return std::vector<std::string>{kDriver, "export", target, input};
    },
    [](int which) { return Base64(RandomBytes(which == 0 ? 400'000 : 250'000, which + 7)); }};

TEST(KilledWriter, KevoRepairOutput) {
    KillLoop(kRepairOutput, 200);
}
TEST(KilledWriter, DocumentSave) {
    KillLoop(kDocumentSave, 200);
}
TEST(KilledWriter, BinaryExport) {
    KillLoop(kBinaryExport, 200);
}

// Killed while writing in place (the target has a second hard link, so it is never renamed over):
// the target holds the complete old or new content, or else a recorded backup holds the complete
// new content and the next run names it. Nothing else is left once a later save succeeds.
void InPlaceKillLoop(const Writer& w, int runs, bool mustHitTheWindow) {
    TempDir dir(TempDir::MemoryBase());
    TempDir state(TempDir::MemoryBase());
    ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    const std::string inputs[2] = {dir / "input0", dir / "input1"};
    WriteAll(inputs[0], w.input(0));
    WriteAll(inputs[1], w.input(1));
    const std::string target = dir / "target file", other = dir / "second link";
    WriteAll(target, "the first content\r\n");
    ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
    struct stat first {};
    ASSERT_EQ(::stat(target.c_str(), &first), 0);

    std::string results[2];
    std::chrono::nanoseconds longest{0};
    for (int which : {0, 1}) {
        const auto start = std::chrono::steady_clock::now();
        const Result r = RunCommand(w.command(target, inputs[which]));
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        ASSERT_EQ(r.status, 0) << r.err;
        results[which] = ReadAll(target);
        ASSERT_EQ(ReadAll(other), results[which]) << "the second link was split off";
    }
    ASSERT_NE(results[0], results[1]);

    const std::set<std::string> known = {"input0", "input1", "target file", "second link"};
    std::mt19937 rng(20261216);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(longest).count();
    std::uniform_int_distribution<long> delay(0, span + span / 4);
    const std::vector<std::string> env = KilledRunEnvironment();
    int recoverable = 0, lost = 0, strays = 0, killed = 0;
    bool nextRunTold = false;
    for (int i = 0; i < runs; ++i) {
        const int which = i % 2;
        const pid_t pid =
            Spawn(w.command(target, inputs[which]), "/dev/null", "/dev/null", "/dev/null", &env);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        killed += Wait(pid) == 128 + SIGKILL;

        struct stat now {};
        ASSERT_EQ(::stat(target.c_str(), &now), 0);
        ASSERT_EQ(now.st_ino, first.st_ino);
        ASSERT_EQ(now.st_nlink, 2u);
        const std::string content = ReadAll(target);
        std::set<std::string> backups;
        if (content != results[0] && content != results[1]) {
            // The next run's view: a record names this target and a backup with all of it.
            // A run killed before its own in-place write leaves the partial target of an earlier
            // one, so any complete result may be the one recorded.
            const auto found = kevo::FindInterruptedSaves();
            bool saved = !found.empty();
            for (const auto& f : found) {
                const std::string backup = ReadAll(f.backup);
                saved = saved && f.target == target &&
                        (backup == results[0] || backup == results[1]);
            }
            (saved ? recoverable : lost)++;
            for (const auto& f : found)
                backups.insert(fs::path(f.backup).filename().string());
            if (saved && !nextRunTold) {
                const Result next = RunCommand(w.command(dir / "elsewhere", inputs[which]));
                EXPECT_NE(next.err.find(kevo::DescribeInterruptedSave(found[0])),
                          std::string::npos)
                    << next.err;
                ::unlink((dir / "elsewhere").c_str());
                nextRunTold = true;
            }
        }
        for (const std::string& name : Entries(dir.Path()))
            if (known.count(name) == 0 && backups.count(name) == 0 &&
                name.find(".kevo-") == std::string::npos)
                ++strays;
    }
    std::printf("%s in place: %d runs, %d killed, %d left the target partial with a recorded "
                "backup, %d without\n",
                w.name, runs, killed, recoverable, lost);
    EXPECT_EQ(lost, 0) << w.name;
    EXPECT_EQ(strays, 0) << w.name;
    if (mustHitTheWindow) {
        EXPECT_GT(recoverable, 0) << w.name << ": no kill landed inside the in-place write";
    }
    // As after the rename loops: once leftovers are old, a save removes them all, backups of this
    // target included, since its content is now newer than theirs.
    for (const std::string& name : Entries(dir.Path())) {
        if (known.count(name) != 0)
            continue;
        const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, (dir / name).c_str(), hourAgo, 0);
    }
    const Result last = RunCommand(w.command(target, inputs[0]));
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(ReadAll(other), results[0]);
    EXPECT_EQ(Entries(dir.Path()), known) << w.name << ": files of killed runs stay";
    EXPECT_TRUE(kevo::FindInterruptedSaves().empty());
    ::unsetenv("XDG_STATE_HOME");
}

// Smaller than the rename loops' files: every run of these writes the whole content twice.
const Writer kSlowDocumentSave{
    "document save",
    [](const std::string& target, const std::string& input) {
        return std::vector<std::string>{kDriver, "save-slowly", target, input};
    },
    [](int which) { return TextOfSize(which == 0 ? 120'000 : 80'000, which); }};

const Writer kSmallRepairOutput{
    "kevo-repair -o",
    kRepairOutput.command,
    [](int which) { return Base64(RandomBytes(which == 0 ? 160'000 : 100'000, which)); }};

TEST(KilledWriter, KevoRepairOutputInPlace) {
    InPlaceKillLoop(kSmallRepairOutput, 200, false);
}
TEST(KilledWriter, DocumentSaveInPlace) {
    InPlaceKillLoop(kSlowDocumentSave, 200, true);
}

// A run killed after its temporary file got a name, before the rename, leaves that file (complete,
// under a hidden name). The next save must clean it, or every such kill adds one for good.
TEST(KilledWriter, NextSaveRemovesTheLeftOfAKilledOne) {
    for (const Writer* w : {&kRepairOutput, &kDocumentSave, &kBinaryExport}) {
        SCOPED_TRACE(w->name);
        TempDir dir;
        const std::string input = dir / "input0";
        WriteAll(input, w->input(1));
        const std::string left = dir / ".target file.kevo-Ab3dEf6hIj9k";
        WriteAll(left, "what a killed run wrote");
        const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, left.c_str(), hourAgo, 0);

        const Result r = RunCommand(w->command(dir / "target file", input));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"input0", "target file"}));
    }
}

// ---------------------------------------------------------------------------------------------
// A full or read-only file system: the failure names the file and its cause, and the earlier file
// is exactly as it was, with no temporary file beside it.

void ExpectRefusedAndIntact(const std::string& dir, const std::string& target,
                            const std::string& cause) {
    const std::string old = "the earlier file\r\n";
    for (const Writer* w : {&kRepairOutput, &kDocumentSave, &kBinaryExport}) {
        SCOPED_TRACE(w->name);
        const std::string input = "/tmp/kevo-faults-input-" + std::to_string(::getpid());
        WriteAll(input, w->input(0));
        const Result r = RunCommand(w->command(target, input));
        ::unlink(input.c_str());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(target), old);
        EXPECT_EQ(Entries(dir), std::set<std::string>{"mail.txt"});
    }
}

TEST(FileSystemFault, DiskFullKeepsTheEarlierFile) {
    TempDir dir;
    std::string why;
    constexpr std::size_t kSize = 256 * 1024;
    const auto small = dir.MountTmpfs("small", kSize, why);
    if (!small)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << why << "); see SaveSeam.DiskFull";
    const std::string target = *small + "/mail.txt";
    WriteAll(target, "the earlier file\r\n");
    ExpectRefusedAndIntact(*small, target, "No space left on device");
}

TEST(FileSystemFault, ReadOnlyTargetKeepsTheEarlierFile) {
    TempDir dir;
    std::string why;
    constexpr std::size_t kSize = 256 * 1024;
    const auto ro = dir.MountTmpfs("ro", kSize, why);
    if (!ro)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << why << ")";
    const std::string target = *ro + "/mail.txt";
    WriteAll(target, "the earlier file\r\n");
    if (!TempDir::RemountReadOnly(*ro, kSize))
        GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
    ExpectRefusedAndIntact(*ro, target, "Read-only file system");
}

// Where no file system can be mounted, the writer's seam gives the same failure in-process.
class CSeamView : public kevo::CEditViewBase {
public:
    std::string GetWindowText() const override { return m_text; }
    void SetWindowText(std::string_view text) override { m_text = text; }
    void SerializeRaw(kevo::CArchive& ar) override { m_text = ar.bytes; }
    std::string m_text;
};

class CSeamUi : public kevo::CUiServices {
public:
    void MessageBox(const std::string& text) override { m_shown += text + "\n"; }
    void ErrorBox(const std::string& text, const std::string& detail) override {
        m_shown += text + "\n" + detail + "\n";
    }
    std::optional<std::string> FileDialog(const kevo::FileDialogRequest&) override {
        return m_answer;
    }
    kevo::SaveChangesAnswer AskSaveChanges(const std::string&) override {
        return kevo::SaveChangesAnswer::Cancel;
    }
    std::optional<std::string> m_answer;
    std::string m_shown;
};

TEST(SaveSeam, DiskFull) {
    TempDir dir;
    const std::string target = dir / "mail.txt";
    WriteAll(target, "the earlier file\r\n");
    kevo::CKEVODoc doc;
    CSeamView view;
    CSeamUi ui;
    doc.SetView(&view);
    doc.SetUiServices(&ui);
    view.m_text = TextOfSize(100'000, 3);
    doc.SetModifiedFlag(true);

    kevo::AtomicFileWriter::s_writeFault = [](std::size_t written) {
        return written >= 8192 ? ENOSPC : 0;
    };
    const bool saved = doc.OnSaveDocument(target);
    kevo::AtomicFileWriter::s_writeFault = nullptr;

    EXPECT_FALSE(saved);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_NE(ui.m_shown.find(target + ": No space left on device"), std::string::npos)
        << ui.m_shown;
    EXPECT_EQ(ReadAll(target), "the earlier file\r\n");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"mail.txt"});
}

// ---------------------------------------------------------------------------------------------
// Inputs that are not regular files. kevo-repair reads pipes to their end as a Unix filter does,
// and refuses a folder; the editor refuses all of them at once instead of hanging on a read.

TEST(NonRegularInput, KevoRepairReadsAFifoToItsEnd) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer pauses inside groups and inside a line: the reader must wait, not stop.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (const char* piece : {"QU", "JD\r\nRE", "VG\r\n"}) {
            (void)!::write(fd, piece, std::strlen(piece));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        ::close(fd);
    });
    const Result r = RunCommand({kRepair, "binary", fifo, "-o", dir / "out"});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(dir / "out"), "ABCDEF");
}

TEST(NonRegularInput, KevoRepairReadsAProcessSubstitution) {
    if (::access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "no bash";
    TempDir dir;
    const Result r = RunCommand(
        {"/bin/bash", "-c", "exec \"$0\" base64-sjis <(printf 'gqCCooKk\\r\\n')", kRepair});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\x82\xA0\x82\xA2\x82\xA4");
}

TEST(NonRegularInput, KevoRepairRefusesAFolder) {
    TempDir dir;
    const Result r = RunCommand({kRepair, "jis", dir.Path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.Path() + ": Is a directory"), std::string::npos) << r.err;
}

TEST(NonRegularInput, EditorRefusesAtOnce) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir / "socket";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(sock, 1);

    // A FIFO nobody writes and /dev/zero would each hang a program that reads them; the driver
    // is stopped by an alarm after 20 s, which shows as status 128 + SIGALRM.
    for (const std::string& path : {dir.Path(), fifo, std::string("/dev/zero"), socketPath}) {
        SCOPED_TRACE(path);
        const Result r = RunCommand({kDriver, "open", path});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    ::close(sock);
}

// ---------------------------------------------------------------------------------------------
// Saved by an ordinary user (65534, through setpriv) where a rename would lose something: a file of
// root's the user may write, a file with a second hard link, a file in a folder the user may not
// write. Each is written in place and keeps its owner, mode and links; nothing is left beside it.

TEST(OrdinaryUser, SavesKeepOwnerModeAndLinks) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other owners";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv";
    constexpr uid_t kUser = 65534;
    TempDir dir;
    TempDir state;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(state.Path().c_str(), kUser, kUser), 0);
    ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    struct Case {
        const char* what;
        uid_t fileOwner;
        unsigned fileMode;
        uid_t folderOwner; // the folder is 0755
        bool secondLink;
    } cases[] = {
        {"root's file, mode 666", 0, 0666, kUser, false},
        {"a second hard link", kUser, 0640, kUser, true},
        {"a folder the user may not write", kUser, 0604, 0, false},
    };
    int n = 0;
    for (const Writer* w : {&kRepairOutput, &kDocumentSave, &kBinaryExport}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w->name) + ", " + c.what);
            const std::string folder = dir / ("case" + std::to_string(n++));
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            const std::string input = folder + "/input", target = folder + "/mail.txt",
                              other = folder + "/other name";
            WriteAll(input, w->input(1));
            ASSERT_EQ(::chmod(input.c_str(), 0644), 0);
            ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
            WriteAll(target, "the earlier file\r\n");
            ASSERT_EQ(::chown(target.c_str(), c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(::chmod(target.c_str(), c.fileMode), 0);
            if (c.secondLink) {
                ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
            }
            struct stat before {};
            ASSERT_EQ(::stat(target.c_str(), &before), 0);
            const std::set<std::string> names = Entries(folder);

            std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups"};
            for (const std::string& a : w->command(target, input))
                args.push_back(a);
            const Result r = RunCommand(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");

            struct stat after {};
            ASSERT_EQ(::stat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_nlink, before.st_nlink);
            EXPECT_EQ(after.st_ino, before.st_ino);
            const std::string saved = ReadAll(target);
            EXPECT_NE(saved, "the earlier file\r\n");
            EXPECT_FALSE(saved.empty());
            if (c.secondLink) {
                EXPECT_EQ(ReadAll(other), saved);
            }
            EXPECT_EQ(Entries(folder), names);
        }
    }
    EXPECT_TRUE(kevo::FindInterruptedSaves().empty());
    ::unsetenv("XDG_STATE_HOME");
}

// ---------------------------------------------------------------------------------------------
// Started with descriptors 0, 1 or 2 closed (`>&-`, `<&-`): the first file opened must not be
// taken for standard input or output.

Result RunWithClosed(const std::vector<std::string>& args, const std::vector<int>& closed) {
    char errTmpl[] = "/tmp/kevo-faults-err-XXXXXX";
    ::close(::mkstemp(errTmpl));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errTmpl, O_WRONLY | O_TRUNC, 0);
    for (int fd : closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Result r;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        r.status = Wait(pid);
    posix_spawn_file_actions_destroy(&actions);
    r.err = ReadAll(errTmpl);
    ::unlink(errTmpl);
    return r;
}

TEST(ClosedDescriptors, KevoRepairRunsOnDevNull) {
    TempDir dir;
    const std::string input = dir / "in.txt";
    const std::string escaped = "=1B$B$3=1B(J\r\n";
    const std::string out = dir / "out.txt";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<int> closed;
        std::string wantOut; // "" when nothing is written to a file
    } cases[] = {
        {"output closed", {kRepair, "jis", input}, {1}, ""},
        {"input closed, reading standard input", {kRepair, "jis", "-", "-o", out}, {0}, ""},
        {"input closed, reading a file", {kRepair, "jis", input, "-o", out}, {0}, "\x82\xB1\r\n"},
        {"all three closed", {kRepair, "jis", input, "-o", out}, {0, 1, 2}, "\x82\xB1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(input, escaped);
        ::unlink(out.c_str());
        const Result r = RunWithClosed(c.args, c.closed);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadAll(input), escaped);
        if (std::find(c.args.begin(), c.args.end(), "-o") != c.args.end()) {
            EXPECT_EQ(ReadAll(out), c.wantOut);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// File names with spaces, Japanese, "&", a leading "-" or a newline reach the file system as they
// are: nothing splits, expands or reads them as options.

const std::vector<std::string> kOddNames = {
    "mail one.txt",
    "\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB.txt",
    "a&b.txt",
    "-p.txt",
    "-",
    "line\nbreak.txt",
    " leading space",
    "$(touch pwned).txt",
};

TEST(OddFileNames, KevoRepairReadsAndWritesThem) {
    TempDir dir;
    for (const std::string& name : kOddNames) {
        if (name == "-")
            continue; // standard input, as for every Unix filter
        SCOPED_TRACE(name);
        WriteAll(dir / name, "=1B$B$3=1B(J\r\n");
        const std::string out = dir / ("out " + name);
        // Relative names from the folder, "--" before the input as a Unix user writes it.
        const Result r =
            RunCommand({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" jis -o \"$3\" -- \"$2\"",
                        kRepair, dir.Path(), name, "out " + name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(out), "\x82\xB1\r\n");
    }
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(OddFileNames, DocumentSavesAndOpensThem) {
    TempDir dir;
    for (const std::string& name : kOddNames) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        WriteAll(dir / "source", "a&b\r\n");
        Result r = RunCommand({kDriver, "save", path, dir / "source"});
        EXPECT_EQ(r.status, 0) << r.err;
        r = RunCommand({kDriver, "open", path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "a&b\r\n");
    }
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

} // namespace
