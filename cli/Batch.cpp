// Many messages at once: the inputs are cut into units (a message file, an mbox file), each unit
// is done by one of the jobs, and every message by its own chain. A unit holds at most one
// message in memory at a time (an mbox is read in chunks), so memory follows the largest message
// times the number of jobs, never the size of the archive.
//
// Runs over other people's archives, often as root: a folder walk never leaves the tree by a link,
// a file reached by two names is done once, no two inputs write one output, an mbox is locked as
// mail programs lock it, and a file that changed while it was read is left for the next run.

#include "AtomicFile.h"
#include "Headers.h"
#include "Mailbox.h"
#include "MessageMode.h"
#include "Streams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kevo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 256 * 1024;

// The signal that asked the run to end, 0 while none did. Work in hand is finished or dropped,
// never left half written.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void AskToStop(int sig) {
    g_stop = sig;
}

struct Unit {
    std::string path;     // "-" for standard input
    fs::path absolute;    // path, absolute and normal, for the name under --output-dir
    std::string relative; // the name under --output-dir
    bool walked = false;  // found in a folder: only mail is taken
    bool inPlace = false; // written over itself
    dev_t dev = 0;        // the file the walk found, which the read must still find
    ino_t ino = 0;
};

// Why a file was left as it was; each is named when it happens and counted in the summary.
enum class Left { NotMail, Link, NotRegular, Changed, Locked };
constexpr const char* kLeftWhy[] = {"not mail", "a link", "not a regular file",
                                    "changed during the run", "locked by another program"};

struct Totals {
    std::size_t messages = 0, repaired = 0, reencoded = 0, unchanged = 0, failedMessages = 0;
    std::size_t files = 0, failedFiles = 0;
    std::size_t left[std::size(kLeftWhy)] = {};
    std::map<std::string, std::size_t> kinds;
};

// Kinds of damage for the summary: a note up to its first ":" (the rest names the instance).
std::string KindOf(const std::string& note) {
    const std::size_t colon = note.find(": ");
    return colon == std::string::npos ? note : note.substr(0, colon);
}

bool IsMaildir(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir / "cur", ec) && fs::is_directory(dir / "new", ec);
}

fs::path AbsoluteOf(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec).lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path(); // "dir/" names "dir"
    return p;
}

// The longest folder that holds every path of `paths`.
fs::path CommonFolder(const std::vector<fs::path>& paths) {
    if (paths.empty())
        return {};
    fs::path common = paths.front();
    for (const fs::path& p : paths) {
        fs::path shared;
        auto a = common.begin(), b = p.begin();
        for (; a != common.end() && b != p.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    return common;
}

// An mbox locked as mail programs lock it while it is read and replaced: a "<mbox>.lock" file
// made exclusively beside it, then an fcntl write lock on the file. Where the folder cannot be
// written (a system spool) the fcntl lock alone is taken, as mail programs do then.
class CMailboxLock {
public:
    CMailboxLock() = default;
    ~CMailboxLock() { Release(); }
    CMailboxLock(const CMailboxLock&) = delete;
    CMailboxLock& operator=(const CMailboxLock&) = delete;

    // False when another program holds a lock (`busy`) or the lock cannot be taken (`error`).
    bool Take(const std::string& path, int fd, bool& busy, std::string& error) {
        busy = false;
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        const std::string dotLock = std::string(real) + ".lock";
        std::free(real);
        // Delivery holds its locks for moments; a lock held longer is someone's, and is left be.
        constexpr int kTries = 10;
        for (int attempt = 0;; ++attempt) {
            const int lfd = ::open(dotLock.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (lfd >= 0) {
                const std::string pid = std::to_string(::getpid()) + "\n";
                (void)!::write(lfd, pid.data(), pid.size());
                ::close(lfd);
                m_dotLock = dotLock;
                break;
            }
            if (errno == EACCES || errno == EROFS || errno == EPERM)
                break;
            if (errno != EEXIST) {
                error = dotLock + ": " + std::strerror(errno);
                return false;
            }
            if (RemoveStaleDotLock(dotLock))
                continue;
            if (attempt + 1 == kTries || g_stop) {
                busy = true;
                error = dotLock + " exists";
                return false;
            }
            ::usleep(200 * 1000);
        }
        // The same file reopened for writing: an fcntl write lock needs a descriptor that may write.
        m_fd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0) {
            error = path + ": " + std::strerror(errno);
            Release();
            return false;
        }
        for (int attempt = 0;; ++attempt) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (::fcntl(m_fd, F_SETLK, &lock) == 0)
                return true;
            if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
                error = path + ": " + std::strerror(errno);
                Release();
                return false;
            }
            if (attempt + 1 == kTries || g_stop) {
                busy = true;
                error = path + " is locked";
                Release();
                return false;
            }
            ::usleep(200 * 1000);
        }
    }
    // A lock left by a program that was killed would keep the mbox from every later run: one
    // whose process is gone (it names its pid, as ours does) or that is older than any delivery
    // takes is removed, as mail programs remove stale locks.
    static bool RemoveStaleDotLock(const std::string& dotLock) {
        constexpr time_t kStaleSeconds = 5 * 60;
        const int fd = ::open(dotLock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT; // gone meanwhile: try again
        struct stat st {};
        char text[32] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular)
            return false;
        char* end = nullptr;
        const long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
        const bool deadOwner = pid > 0 && end && *end == '\n' && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
                               errno == ESRCH;
        if (!deadOwner && ::time(nullptr) - st.st_mtime < kStaleSeconds)
            return false;
        return ::unlink(dotLock.c_str()) == 0;
    }

    void Release() {
        if (m_fd >= 0) {
            ::close(m_fd); // drops the fcntl lock
            m_fd = -1;
        }
        if (!m_dotLock.empty()) {
            ::unlink(m_dotLock.c_str());
            m_dotLock.clear();
        }
    }

private:
    std::string m_dotLock;
    int m_fd = -1;
};

// Makes the folders of `relative` below `root`, one at a time and never through a link: another
// user who may write the output tree cannot send a result elsewhere by planting one.
bool MakeOutputFolders(const fs::path& root, const fs::path& relative, std::string& error) {
    // The output folder itself is the user's to name, a link or not.
    std::error_code ec;
    if (!fs::create_directories(root, ec) && ec) {
        error = root.string() + ": " + ec.message();
        return false;
    }
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = root.string() + ": " + std::strerror(errno);
        return false;
    }
    fs::path done = root;
    for (const fs::path& part : relative) {
        done /= part;
        if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = done.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        struct stat st {};
        const bool link = next < 0 && ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(st.st_mode);
        ::close(fd);
        if (next < 0) {
            error = done.string() + ": " +
                    (link ? std::string("a symbolic link; not written through") : std::strerror(err));
            return false;
        }
        fd = next;
    }
    ::close(fd);
    return true;
}

// Where one input's result goes: a file (over the input itself with --in-place, or under
// --output-dir) through the atomic writer, so that nothing but a complete result ever carries the
// name and a failure leaves what was there; else -o or standard output.
class CSink {
public:
    ~CSink() { Abort(); }

    bool OpenOutput(const std::string& output, const CInput& input, std::string& error) {
        m_output = std::make_unique<COutput>();
        if (!m_output->Open(output, error))
            return false;
        if (input.IsRegular() && m_output->IsSameFileAs(input.Descriptor())) {
            error = input.Name() + ": input file is output file";
            return false;
        }
        return true;
    }
    // `followLinks` false refuses a link at the name; a file made anew needs no flush to disk.
    bool OpenFile(const std::string& target, bool followLinks, std::string& error) {
        m_atomic = std::make_unique<AtomicFileWriter>(target);
        m_atomic->SetFollowLinks(followLinks);
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT)
            m_atomic->SetDurable(false);
        if (!m_atomic->Open()) {
            error = m_atomic->Error();
            return false;
        }
        return true;
    }
    AtomicFileWriter* Writer() { return m_atomic.get(); }
    // Whether Commit() failed because another hand changed the target meanwhile.
    bool ChangedMeanwhile() const { return m_changed; }
    bool ToStdout() const { return m_output != nullptr; }
    bool Write(std::string_view bytes, std::string& error) {
        if (m_output)
            return m_output->Write(bytes, error);
        if (m_atomic->Write(bytes))
            return true;
        error = m_atomic->Error();
        return false;
    }
    bool Commit(std::string& error) {
        if (m_output) {
            const bool ok = m_output->Commit(error);
            m_output.reset();
            return ok;
        }
        const bool ok = m_atomic->Commit();
        if (!ok)
            error = m_atomic->Error();
        m_changed = !ok && m_atomic->ChangedMeanwhile();
        m_atomic.reset();
        return ok;
    }
    void Abort() {
        m_output.reset();
        if (m_atomic) {
            m_atomic->Abort();
            m_atomic.reset();
        }
    }

private:
    std::unique_ptr<COutput> m_output;
    std::unique_ptr<AtomicFileWriter> m_atomic;
    bool m_changed = false;
};

enum class Outcome { Repaired, Reencoded, Unchanged, Failed };

class Run {
public:
    explicit Run(const CMailOptions& options) : m_options(options) {}
    int Go();

private:
    void Collect(const std::string& input);
    void Walk(const fs::path& dir, const fs::path& absolute, std::set<std::pair<dev_t, ino_t>>& dirs);
    void AddFile(const std::string& path, const fs::path& absolute, const struct stat& st,
                 bool walked);
    bool PlanOutputs();
    void Worker();
    void DoUnit(const Unit& unit);
    // One message: writes what it became (or, when it cannot be read, the message as it came).
    Outcome OneMessage(const std::string& name, std::string_view bytes, bool onlyMail,
                       std::string& out, Totals& totals);
    void Complain(const std::string& text);
    void FailFile(const std::string& text);
    void Leave(const std::string& path, Left why, const std::string& detail = {});
    void Progress(const std::string& finished, bool force = false);

    const CMailOptions& m_options;
    std::vector<Unit> m_units;
    std::map<std::pair<dev_t, ino_t>, std::string> m_seen; // the files taken, by first name
    std::atomic<std::size_t> m_next{0};
    std::mutex m_mutex; // guards m_totals, standard error and standard output
    Totals m_totals;
    bool m_terminal = false;
    bool m_toStdout = false;
    std::chrono::steady_clock::time_point m_start, m_lastBar;
};

void Run::Complain(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terminal)
        std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "kevo-repair: %s\n", text.c_str());
}

void Run::FailFile(const std::string& text) {
    Complain(text);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_totals.failedFiles;
}

void Run::Leave(const std::string& path, Left why, const std::string& detail) {
    Complain(path + ": " + kLeftWhy[static_cast<int>(why)] + (detail.empty() ? "" : " (" + detail + ")") +
             (why == Left::Changed || why == Left::Locked ? ", left as it was for the next run"
                                                          : ", left as it was"));
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_totals.left[static_cast<int>(why)];
}

void Run::AddFile(const std::string& path, const fs::path& absolute, const struct stat& st,
                  bool walked) {
    // Two names of one file (hard links, or a file named and also inside a named folder) would
    // have two jobs read and write it at once: it is done once, under the first name.
    const auto [first, fresh] = m_seen.emplace(std::make_pair(st.st_dev, st.st_ino), path);
    if (!fresh) {
        Complain(path + ": the same file as " + first->second + "; done once, under that name");
        return;
    }
    Unit unit;
    unit.path = path;
    unit.absolute = absolute;
    unit.walked = walked;
    unit.inPlace = m_options.inPlace;
    unit.dev = st.st_dev;
    unit.ino = st.st_ino;
    m_units.push_back(std::move(unit));
}

void Run::Walk(const fs::path& dir, const fs::path& absolute,
               std::set<std::pair<dev_t, ino_t>>& dirs) {
    // A folder that cannot be read is named, and the walk goes on with the rest of the tree.
    std::error_code ec;
    std::vector<fs::path> names;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename());
    if (ec) {
        FailFile(dir.string() + ": " + ec.message() + "; the messages in it were not read");
        return;
    }
    std::sort(names.begin(), names.end());
    const bool maildir = IsMaildir(dir);
    for (const fs::path& name : names) {
        const fs::path p = dir / name;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) // gone since the folder was listed: nothing to do
                FailFile(p.string() + ": " + std::strerror(errno));
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            if (!m_options.followLinks) {
                Leave(p.string(), Left::Link);
                continue;
            }
            if (::stat(p.c_str(), &st) != 0) {
                FailFile(p.string() + ": " + std::strerror(errno));
                continue;
            }
        }
        if (S_ISDIR(st.st_mode)) {
            // A Maildir's tmp/ holds messages still being delivered.
            if (maildir && name == "tmp")
                continue;
            // Links followed can lead back up the tree.
            if (!dirs.insert({st.st_dev, st.st_ino}).second)
                continue;
            Walk(p, absolute / name, dirs);
        } else if (S_ISREG(st.st_mode)) {
            // A Maildir's own files beside cur/ and new/ are indexes.
            if (!maildir)
                AddFile(p.string(), absolute / name, st, true);
        } else {
            Leave(p.string(), Left::NotRegular);
        }
    }
}

void Run::Collect(const std::string& input) {
    if (input == "-") {
        Unit unit;
        unit.path = "-";
        unit.relative = "standard-input";
        m_units.push_back(std::move(unit));
        return;
    }
    // What is named on the command line is taken through a link, as the user named it.
    struct stat st {};
    if (::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::set<std::pair<dev_t, ino_t>> dirs{{st.st_dev, st.st_ino}};
        Walk(input, AbsoluteOf(input), dirs);
        return;
    }
    if (::stat(input.c_str(), &st) != 0) {
        // Opening it says why.
        Unit unit;
        unit.path = input;
        unit.absolute = AbsoluteOf(input);
        unit.inPlace = m_options.inPlace;
        m_units.push_back(std::move(unit));
        return;
    }
    AddFile(input, AbsoluteOf(input), st, false);
}

// Every input's name under --output-dir: its path below the folder that holds all the inputs.
// Two inputs never write one name, and a result that would land on its own input is that
// input's replacement, which needs --message as --in-place does.
bool Run::PlanOutputs() {
    if (m_options.outputDir.empty())
        return true;
    std::vector<fs::path> folders;
    for (const std::string& input : m_options.inputs) {
        if (input != "-")
            folders.push_back(AbsoluteOf(input).parent_path());
    }
    const fs::path root = CommonFolder(folders);
    const fs::path outRoot = AbsoluteOf(m_options.outputDir);
    std::map<std::string, const Unit*> taken;
    std::vector<Unit> kept;
    for (Unit& unit : m_units) {
        if (unit.path != "-")
            unit.relative = unit.absolute.lexically_relative(root).string();
        const fs::path out = (outRoot / unit.relative).lexically_normal();
        struct stat st {};
        const bool self = out == unit.absolute ||
                          (unit.ino && ::stat(out.c_str(), &st) == 0 && st.st_dev == unit.dev &&
                           st.st_ino == unit.ino);
        if (self && !m_options.message) {
            std::fprintf(stderr,
                         "kevo-repair: --output-dir would write over %s itself; replacing a "
                         "message by its reading form would lose it: add --message\n",
                         unit.path.c_str());
            return false;
        }
        unit.inPlace = self;
        auto [at, fresh] = taken.emplace(out.string(), &unit);
        if (!fresh) {
            FailFile(unit.path + " and " + at->second->path + " would both be written to " +
                     out.string() + "; " + unit.path + " was not written");
            continue;
        }
        kept.push_back(unit);
    }
    m_units = std::move(kept);
    return true;
}

Outcome Run::OneMessage(const std::string& name, std::string_view bytes, bool onlyMail,
                        std::string& out, Totals& totals) {
    CMessageResult result;
    std::string error;
    bool ok = false;
    // Named on the command line, any input that starts with a header field is taken for a
    // message; found in a folder, only what a mail program wrote.
    const std::string_view first = bytes.substr(0, bytes.find('\n'));
    if (!LooksLikeMessage(bytes) &&
        (onlyMail || !IsFieldLine(first.substr(0, first.size() - (first.ends_with('\r') ? 1 : 0))))) {
        error = "not a message (no header at its start)";
    } else {
        try {
            ok = ProcessMessage(bytes, m_options, out, result, error);
        } catch (const std::bad_alloc&) {
            error = "too large to read in the memory there is";
        }
    }
    ++totals.messages;
    if (!ok) {
        ++totals.failedMessages;
        Complain(name + ": " + error + "; left as it was");
        out.assign(bytes);
        return Outcome::Failed;
    }
    if (result.unmappable > 0) {
        Complain(name + ": " + std::to_string(result.unmappable) +
                 " characters Shift-JIS cannot hold written as ?");
    }
    if (result.repairs.empty()) {
        if (result.changed && m_options.message) {
            ++totals.reencoded;
            return Outcome::Reencoded;
        }
        ++totals.unchanged;
        return Outcome::Unchanged;
    }
    ++totals.repaired;
    std::vector<std::string> kinds;
    for (const std::string& r : result.repairs)
        kinds.push_back(KindOf(r));
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    for (const std::string& k : kinds)
        ++totals.kinds[k];
    return Outcome::Repaired;
}

bool ReadWhole(CInput& input, std::string& out, std::string& error) {
    // A file's size known beforehand spares the copies of a growing string.
    struct stat st {};
    if (::fstat(input.Descriptor(), &st) == 0 && S_ISREG(st.st_mode))
        out.reserve(static_cast<std::size_t>(st.st_size) + 1);
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const ssize_t n = input.Read(buffer.get(), kChunk, error);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer.get(), static_cast<std::size_t>(n));
    }
}

bool SameTime(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void Run::DoUnit(const Unit& unit) {
    std::string error;
    CInput input;
    if (!input.Open(unit.path, error)) {
        FailFile(error);
        return;
    }
    struct stat before {};
    const bool regular = input.IsRegular() && ::fstat(input.Descriptor(), &before) == 0;
    // The walk looked at one file; a link or another file put at its name since is not read.
    if (unit.walked && (!regular || before.st_dev != unit.dev || before.st_ino != unit.ino)) {
        Leave(unit.path, Left::Changed);
        return;
    }

    // An mbox replaced in place is locked first, so that mail delivered meanwhile waits for us
    // rather than being lost under our rewrite.
    CMailboxLock mailboxLock;
    if (unit.inPlace && regular) {
        char head[4096];
        const ssize_t n = ::pread(input.Descriptor(), head, sizeof head, 0);
        if (n > 0 && LooksLikeMbox(std::string_view(head, static_cast<std::size_t>(n)))) {
            bool busy = false;
            if (!mailboxLock.Take(unit.path, input.Descriptor(), busy, error)) {
                if (busy)
                    Leave(unit.path, Left::Locked, error);
                else
                    FailFile(error);
                return;
            }
            // What is read is what the lock holds still.
            if (::fstat(input.Descriptor(), &before) != 0) {
                FailFile(unit.path + ": " + std::strerror(errno));
                return;
            }
        }
    }

    // Where the result goes: beside the others under --output-dir, over the input, or out.
    CSink sink;
    if (unit.inPlace) {
        if (!sink.OpenFile(unit.path, true, error)) {
            FailFile(error);
            return;
        }
        // The file to be replaced is the one about to be read, and must stay as it is until the
        // result takes its place.
        const struct stat* examined = sink.Writer()->Examined();
        if (!examined || examined->st_dev != before.st_dev || examined->st_ino != before.st_ino ||
            !SameTime(*examined, before)) {
            Leave(unit.path, Left::Changed);
            return;
        }
        sink.Writer()->SetRequireUnchanged(true);
    } else if (!m_options.outputDir.empty()) {
        const fs::path relative(unit.relative);
        const fs::path target = fs::path(m_options.outputDir) / relative;
        // The folder that cannot be made is the cause to name, not the file then missing in it.
        if (!MakeOutputFolders(m_options.outputDir, relative.parent_path(), error) ||
            !sink.OpenFile(target.string(), false, error)) {
            FailFile(error);
            return;
        }
    } else if (!sink.OpenOutput(m_options.output, input, error)) {
        FailFile(error);
        return;
    }
    bool writeFailed = false;
    auto emit = [&](std::string_view bytes) {
        if (writeFailed)
            return;
        if (sink.ToStdout()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            writeFailed = !sink.Write(bytes, error);
        } else {
            writeFailed = !sink.Write(bytes, error);
        }
    };

    Totals totals;
    std::string data;
    std::size_t count = 0;
    bool readFailed = false, notMail = false;
    char buffer[4096];
    // The first bytes tell an mbox from a message.
    ssize_t n;
    while ((n = input.Read(buffer, sizeof buffer, error)) > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() >= 4096)
            break;
    }
    readFailed = n < 0;
    if (!readFailed && LooksLikeMbox(data)) {
        MboxSplitter splitter;
        splitter.Feed(data);
        data.clear();
        std::string from, message, out;
        std::unique_ptr<char[]> chunk(new char[kChunk]);
        bool end = false;
        while (!end && !g_stop) {
            const ssize_t got = input.Read(chunk.get(), kChunk, error);
            if (got < 0) {
                readFailed = true;
                break;
            }
            end = got == 0;
            splitter.Feed(std::string_view(chunk.get(), static_cast<std::size_t>(got)));
            while (splitter.Next(from, message, end)) {
                ++count;
                out.clear();
                OneMessage(unit.path + ": message " + std::to_string(count), message, false, out,
                           totals);
                if (!out.empty() && out.back() != '\n')
                    out += '\n';
                if (out.size() < 2 || out[out.size() - 2] != '\n')
                    out += '\n';
                emit(from);
                emit(out);
            }
        }
    } else if (!readFailed) {
        readFailed = !ReadWhole(input, data, error);
        if (!readFailed) {
            // Found in a folder, a file that is not mail is no failure of ours: it is left alone
            // (copied as it is into --output-dir, so the copy of the tree stays whole).
            notMail = unit.walked && !LooksLikeMessage(data);
            if (notMail) {
                if (unit.inPlace) {
                    Leave(unit.path, Left::NotMail);
                    return;
                }
                emit(data);
            } else {
                std::string out;
                ++count;
                OneMessage(unit.path, data, unit.walked, out, totals);
                emit(out);
            }
        }
    }
    auto countRead = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_totals.messages += totals.messages;
    };
    if (g_stop) {
        // Ended by a signal part way: the result in hand is dropped, the input stays as it was.
        sink.Abort();
        countRead();
        return;
    }
    if (readFailed || writeFailed) {
        sink.Abort();
        countRead();
        FailFile(error);
        return;
    }
    // Mail that came in while the file was read would be lost under the result: a file that
    // changed, or is no longer at its name, is left for the next run.
    if (unit.inPlace) {
        struct stat now {}, named {};
        if (::fstat(input.Descriptor(), &now) != 0 || !SameTime(before, now) ||
            ::stat(unit.path.c_str(), &named) != 0 || named.st_dev != now.st_dev ||
            named.st_ino != now.st_ino) {
            sink.Abort();
            countRead();
            Leave(unit.path, Left::Changed);
            return;
        }
    }
    if (!sink.Commit(error)) {
        countRead();
        if (sink.ChangedMeanwhile())
            Leave(unit.path, Left::Changed);
        else
            FailFile(error);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_totals.messages += totals.messages;
    m_totals.repaired += totals.repaired;
    m_totals.reencoded += totals.reencoded;
    m_totals.unchanged += totals.unchanged;
    m_totals.failedMessages += totals.failedMessages;
    for (const auto& [kind, k] : totals.kinds)
        m_totals.kinds[kind] += k;
    if (notMail)
        ++m_totals.left[static_cast<int>(Left::NotMail)];
    ++m_totals.files;
    Progress(unit.path + ": " + std::to_string(count) + (count == 1 ? " message" : " messages"));
    if (notMail) {
        if (m_terminal)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "kevo-repair: %s: not mail, copied as it was\n", unit.path.c_str());
    }
}

void Run::Progress(const std::string& finished, bool force) {
    // Called with m_mutex held.
    const auto now = std::chrono::steady_clock::now();
    if (m_terminal) {
        if (!force && now - m_lastBar < std::chrono::milliseconds(100))
            return;
        m_lastBar = now;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const std::size_t done = m_totals.files, total = m_units.size();
        const double rate = seconds > 0 ? m_totals.messages / seconds : 0;
        const double filesRate = seconds > 0 ? done / seconds : 0;
        const long left = filesRate > 0 ? static_cast<long>((total - done) / filesRate) : 0;
        const int width = 30;
        const int filled = total ? static_cast<int>(width * std::min(done, total) / total) : width;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu files, %zu messages, %.0f/s, %ld:%02ld left ",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), done,
                     total, m_totals.messages, rate, left / 60, left % 60);
    } else if (m_options.verbose && !finished.empty()) {
        std::fprintf(stderr, "kevo-repair: %s\n", finished.c_str());
    }
}

void Run::Worker() {
    for (;;) {
        if (g_stop)
            return;
        const std::size_t i = m_next.fetch_add(1);
        if (i >= m_units.size())
            return;
        DoUnit(m_units[i]);
    }
}

int Run::Go() {
    g_stop = 0;
    for (const std::string& input : m_options.inputs)
        Collect(input);
    if (!PlanOutputs())
        return 2;
    const bool batch = m_units.size() > 1 || m_options.inputs.size() > 1 ||
                       std::any_of(m_options.inputs.begin(), m_options.inputs.end(),
                                   [](const std::string& i) {
                                       // One that cannot even be looked at is no folder; opening
                                       // it says why.
                                       std::error_code ec;
                                       return fs::is_directory(i, ec);
                                   });
    m_toStdout = m_options.outputDir.empty() && !m_options.inPlace;
    m_terminal = batch && ::isatty(STDERR_FILENO) == 1;
    m_start = std::chrono::steady_clock::now();
    unsigned jobs =
        m_options.jobs ? m_options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // Results written one after another to standard output keep the order of the inputs.
    if (m_toStdout)
        jobs = 1;
    jobs = static_cast<unsigned>(
        std::min<std::size_t>(jobs, std::max<std::size_t>(1, m_units.size())));

    // Ctrl+C or a SIGTERM ends the run between messages: what is in hand is finished (a file
    // being put in place) or dropped (a result not complete), never left half written. A second
    // one ends the process at once.
    struct sigaction ask {}, oldInt {}, oldTerm {};
    ask.sa_handler = AskToStop;
    sigemptyset(&ask.sa_mask);
    ask.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, nullptr, &oldInt);
    sigaction(SIGTERM, nullptr, &oldTerm);
    if (oldInt.sa_handler != SIG_IGN)
        sigaction(SIGINT, &ask, nullptr);
    if (oldTerm.sa_handler != SIG_IGN)
        sigaction(SIGTERM, &ask, nullptr);

    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j)
        threads.emplace_back([this] { Worker(); });
    Worker();
    for (auto& t : threads)
        t.join();
    if (std::fflush(stdout) != 0) {
        Complain(std::string("standard output: ") + std::strerror(errno));
        ++m_totals.failedFiles;
    }

    std::size_t left = 0;
    for (std::size_t k : m_totals.left)
        left += k;
    const bool failed = m_totals.failedFiles > 0 || m_totals.failedMessages > 0;
    if (batch || m_options.verbose || m_totals.messages > 1 || left > 0 || g_stop) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_terminal) {
            Progress({}, true);
            std::fputc('\n', stderr);
        }
        std::fprintf(stderr,
                     "kevo-repair: %zu messages read: %zu repaired, %zu re-encoded only, %zu "
                     "needed no repair, %zu failed\n",
                     m_totals.messages, m_totals.repaired, m_totals.reencoded, m_totals.unchanged,
                     m_totals.failedMessages);
        for (const auto& [kind, n] : m_totals.kinds)
            std::fprintf(stderr, "  %6zu  %s\n", n, kind.c_str());
        if (left > 0) {
            std::string why;
            for (std::size_t k = 0; k < std::size(kLeftWhy); ++k) {
                if (m_totals.left[k])
                    why += (why.empty() ? "" : ", ") + std::to_string(m_totals.left[k]) + " " +
                           kLeftWhy[k];
            }
            std::fprintf(stderr, "kevo-repair: %zu %s: %s\n", left,
                         left == 1 ? "file left as it was" : "files left as they were", why.c_str());
        }
        if (m_totals.failedFiles > 0)
            std::fprintf(stderr, "kevo-repair: %zu %s failed, each named above\n",
                         m_totals.failedFiles, m_totals.failedFiles == 1 ? "file" : "files");
        if (g_stop)
            std::fprintf(stderr, "kevo-repair: stopped by %s; files not reached are as they were\n",
                         g_stop == SIGINT ? "SIGINT" : "SIGTERM");
    }
    if (g_stop)
        return 128 + g_stop;
    return failed || left > 0 ? 1 : 0;
}

} // namespace

int RunMail(const CMailOptions& options) {
    Run run(options);
    return run.Go();
}

} // namespace kevo
