#pragma once
// The parts of a run over many inputs (Batch.cpp): collecting the inputs, the report on standard
// error (progress, complaints, the summary), and where results go (sinks, mbox locks).

#include "AtomicFile.h"
#include "MessageMode.h"
#include "Streams.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace kevo {
namespace batch {

namespace fs = std::filesystem;

// The signal that asked the run to end, 0 while none did. Work in hand is finished or dropped,
// never left half written.
extern volatile std::sig_atomic_t g_stop;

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
inline constexpr const char* kLeftWhy[] = {"not mail", "a link", "not a regular file",
                                           "changed during the run", "locked by another program"};

struct Totals {
    std::size_t messages = 0, repaired = 0, reencoded = 0, unchanged = 0, failedMessages = 0;
    std::size_t files = 0, failedFiles = 0;
    std::size_t left[std::size(kLeftWhy)] = {};
    std::map<std::string, std::size_t> kinds;

    void Add(const Totals& other);
};

// Standard error of a run: complaints, the progress bar on a terminal, the summary; and the
// totals behind them. Safe to call from every job.
class CReport {
public:
    explicit CReport(const CMailOptions& options) : m_options(options) {}
    // Once the inputs are known: whether a progress bar is drawn, and over how many files.
    void Start(bool terminal, std::size_t units);

    void Complain(const std::string& text);
    void FailFile(const std::string& text);
    void Leave(const std::string& path, Left why, const std::string& detail = {});
    // Messages read in a file whose result was not kept.
    void CountRead(std::size_t messages);
    // A file done: its totals, and a line for --verbose.
    void Done(const Totals& totals, const std::string& finished, const std::string& note = {});
    // The summary; the exit status.
    int Finish(bool batch);
    std::mutex& Mutex() { return m_mutex; }

private:
    void Progress(const std::string& finished, bool force = false);

    const CMailOptions& m_options;
    std::mutex m_mutex; // guards m_totals, standard error and standard output
    Totals m_totals;
    bool m_terminal = false;
    std::size_t m_units = 0;
    std::chrono::steady_clock::time_point m_start, m_lastBar;
};

// The inputs cut into units: files as named, folders walked without leaving the tree, each file
// once, and each unit's name under --output-dir.
class CInputs {
public:
    CInputs(const CMailOptions& options, CReport& report) : m_options(options), m_report(report) {}
    void Collect(const std::string& input);
    // The names under --output-dir; false (a usage error, said) when one would replace its own
    // input without --message.
    bool PlanOutputs();
    std::vector<Unit>& Units() { return m_units; }

private:
    void Walk(const fs::path& dir, const fs::path& absolute,
              std::set<std::pair<dev_t, ino_t>>& dirs);
    void AddFile(const std::string& path, const fs::path& absolute, const struct stat& st,
                 bool walked);

    const CMailOptions& m_options;
    CReport& m_report;
    std::vector<Unit> m_units;
    std::map<std::pair<dev_t, ino_t>, std::string> m_seen; // the files taken, by first name
};

bool IsMaildir(const fs::path& dir);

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
    bool Take(const std::string& path, int fd, bool& busy, std::string& error);
    void Release();

private:
    static bool RemoveStaleDotLock(const std::string& dotLock);

    std::string m_dotLock;
    int m_fd = -1;
};

// Makes the folders of `relative` below `root`, one at a time and never through a link.
bool MakeOutputFolders(const fs::path& root, const fs::path& relative, std::string& error);

// Where one input's result goes: a file (over the input itself with --in-place, or under
// --output-dir) through the atomic writer, so that nothing but a complete result ever carries the
// name and a failure leaves what was there; else -o or standard output.
class CSink {
public:
    ~CSink() { Abort(); }

    bool OpenOutput(const std::string& output, const CInput& input, std::string& error);
    // `followLinks` false refuses a link at the name; a file made anew needs no flush to disk.
    // `umask` is the process's, read once for the run.
    bool OpenFile(const std::string& target, bool followLinks, mode_t umask, std::string& error);
    AtomicFileWriter* Writer() { return m_atomic.get(); }
    // Whether Commit() failed because another hand changed the target meanwhile.
    bool ChangedMeanwhile() const { return m_changed; }
    bool ToStdout() const { return m_output != nullptr; }
    bool Write(std::string_view bytes, std::string& error);
    bool Commit(std::string& error);
    void Abort();

private:
    std::unique_ptr<COutput> m_output;
    std::unique_ptr<AtomicFileWriter> m_atomic;
    bool m_changed = false;
};

} // namespace batch
} // namespace kevo
