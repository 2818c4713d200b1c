// Many messages at once: the inputs are cut into units (a message file, an mbox file), each unit
// is done by one of the jobs, and every message by its own chain. A unit holds at most one
// message in memory at a time (an mbox is read in chunks), so memory follows the largest message
// times the number of jobs, never the size of the archive.
//
// Runs over other people's archives, often as root: a folder walk never leaves the tree by a link,
// a file reached by two names is done once, no two inputs write one output, an mbox is locked as
// mail programs lock it, and a file that changed while it was read is left for the next run.
//
// Here the jobs and what each does with a unit; collecting the inputs, where results go and what
// is said on standard error are in BatchInputs.cpp, BatchSinks.cpp and BatchReport.cpp.

#include "BatchParts.h"
#include "Headers.h"
#include "Mailbox.h"
#include "Message.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace kevo {
namespace batch {

volatile std::sig_atomic_t g_stop = 0;

namespace {

constexpr std::size_t kChunk = 256 * 1024;

extern "C" void AskToStop(int sig) {
    g_stop = sig;
}

// Kinds of damage for the summary: a note up to its first ":" (the rest names the instance).
std::string KindOf(const std::string& note) {
    const std::size_t colon = note.find(": ");
    return colon == std::string::npos ? note : note.substr(0, colon);
}

enum class Outcome { Repaired, Reencoded, Unchanged, Failed };

class Run {
public:
    explicit Run(const CMailOptions& options)
        : m_options(options), m_report(options), m_inputs(options, m_report) {}
    int Go();

private:
    void Worker();
    void DoUnit(const Unit& unit);
    // One message: writes what it became (or, when it cannot be read, the message as it came).
    // The result goes to `write`. A message that fails is written as it came, unless part of
    // its result had gone already: then `broken` says why, and the caller drops the output.
    Outcome OneMessage(const std::string& name, std::string_view bytes, bool mailChecked,
                       const MailSink& write, Totals& totals, std::string& broken);

    // Makes the folders of one name under --output-dir, each folder once per run.
    bool FoldersMade(const fs::path& relative, std::string& error);

    const CMailOptions& m_options;
    CReport m_report;
    CInputs m_inputs;
    std::vector<Unit>* m_units = nullptr;
    std::atomic<std::size_t> m_next{0};
    std::mutex m_foldersMutex;
    std::set<fs::path> m_folders; // made under --output-dir
    const mode_t m_umask = ProcessUmask(); // read once, not for each file written
};

bool Run::FoldersMade(const fs::path& relative, std::string& error) {
    {
        std::lock_guard<std::mutex> lock(m_foldersMutex);
        if (m_folders.count(relative))
            return true;
    }
    if (!MakeOutputFolders(m_options.outputDir, relative, error))
        return false;
    std::lock_guard<std::mutex> lock(m_foldersMutex);
    m_folders.insert(relative);
    return true;
}

Outcome Run::OneMessage(const std::string& name, std::string_view bytes, bool mailChecked,
                        const MailSink& write, Totals& totals, std::string& broken) {
    CMessageResult result;
    std::string error;
    bool ok = false;
    bool begun = false;
    // Named on the command line or in an mbox, any input that starts with a header field is
    // taken for a message; found in a folder, only what a mail program wrote (`mailChecked`: the
    // caller has seen to that).
    const std::string_view first = bytes.substr(0, bytes.find('\n'));
    if (!mailChecked &&
        !IsFieldLine(first.substr(0, first.size() - (first.ends_with('\r') ? 1 : 0))) &&
        !LooksLikeMessage(bytes)) {
        error = "not a message (no header at its start)";
    } else {
        try {
            ok = StreamMessage(bytes, m_options, write, result, error, begun);
        } catch (const std::bad_alloc&) {
            error = "too large to read in the memory there is";
        }
    }
    ++totals.messages;
    if (!ok) {
        ++totals.failedMessages;
        if (begun) {
            broken = name + ": " + error;
            return Outcome::Failed;
        }
        m_report.Complain(name + ": " + error + "; left as it was");
        write(bytes);
        return Outcome::Failed;
    }
    if (result.unmappable > 0) {
        m_report.Complain(name + ": " + std::to_string(result.unmappable) +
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
    if (input.IsRegular())
        out.reserve(static_cast<std::size_t>(input.Stat().st_size) + 1);
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const ssize_t n = input.Read(buffer.get(), kChunk, error);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.size() + static_cast<std::size_t>(n) > kMaxMessageBytes) {
            error = input.Name() + ": " + kMaxMessageText;
            return false;
        }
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
        m_report.FailFile(error);
        return;
    }
    struct stat before = input.Stat();
    const bool regular = input.IsRegular();
    // The walk looked at one file; a link or another file put at its name since is not read.
    if (unit.walked && (!regular || before.st_dev != unit.dev || before.st_ino != unit.ino)) {
        m_report.Leave(unit.path, Left::Changed);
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
                    m_report.Leave(unit.path, Left::Locked, error);
                else
                    m_report.FailFile(error);
                return;
            }
            // What is read is what the lock holds still.
            if (::fstat(input.Descriptor(), &before) != 0) {
                m_report.FailFile(unit.path + ": " + std::strerror(errno));
                return;
            }
        }
    }

    // Where the result goes: beside the others under --output-dir, over the input, or out.
    CSink sink;
    if (unit.inPlace) {
        if (!sink.OpenFile(unit.path, true, m_umask, error)) {
            m_report.FailFile(error);
            return;
        }
        // The file to be replaced is the one about to be read, and must stay as it is until the
        // result takes its place.
        const struct stat* examined = sink.Writer()->Examined();
        if (!examined || examined->st_dev != before.st_dev || examined->st_ino != before.st_ino ||
            !SameTime(*examined, before)) {
            m_report.Leave(unit.path, Left::Changed);
            return;
        }
        sink.Writer()->SetRequireUnchanged(true);
    } else if (!m_options.outputDir.empty()) {
        const fs::path relative(unit.relative);
        const fs::path target = fs::path(m_options.outputDir) / relative;
        // The folder that cannot be made is the cause to name, not the file then missing in it.
        if (!FoldersMade(relative.parent_path(), error) ||
            !sink.OpenFile(target.string(), false, m_umask, error)) {
            m_report.FailFile(error);
            return;
        }
    } else if (!sink.OpenOutput(m_options.output, input, error)) {
        m_report.FailFile(error);
        return;
    }
    bool writeFailed = false;
    auto emit = [&](std::string_view bytes) {
        if (writeFailed)
            return;
        if (sink.ToStdout()) {
            std::lock_guard<std::mutex> lock(m_report.Mutex());
            writeFailed = !sink.Write(bytes, error);
        } else {
            writeFailed = !sink.Write(bytes, error);
        }
    };

    Totals totals;
    std::string data;
    std::size_t count = 0;
    bool readFailed = false, notMail = false;
    // The first bytes tell an mbox from a message. A file is asked for whole (up to a chunk), so
    // that a message of an archive is mostly read in one call and its end found by the next.
    std::size_t want = 4096;
    if (input.IsRegular() && input.Stat().st_size > 0)
        want = std::clamp(static_cast<std::size_t>(input.Stat().st_size) + 1, want, kChunk);
    data.resize(want);
    std::size_t have = 0;
    ssize_t n;
    while ((n = input.Read(data.data() + have, want - have, error)) > 0) {
        have += static_cast<std::size_t>(n);
        if (have >= 4096 || have == want)
            break;
    }
    data.resize(have);
    readFailed = n < 0;
    if (!readFailed && LooksLikeMbox(data)) {
        MboxSplitter splitter;
        splitter.Feed(data);
        data.clear();
        std::string_view from, message;
        const MailSink write = emit;
        std::unique_ptr<char[]> chunk(new char[kChunk]);
        bool end = false;
        bool failedPartWay = false;
        while (!end && !g_stop && !failedPartWay) {
            const ssize_t got = input.Read(chunk.get(), kChunk, error);
            if (got < 0) {
                readFailed = true;
                break;
            }
            end = got == 0;
            splitter.Feed(std::string_view(chunk.get(), static_cast<std::size_t>(got)));
            if (splitter.Held() > kMaxMessageBytes) {
                error =
                    unit.path + ": message " + std::to_string(count + 1) + ": " + kMaxMessageText;
                readFailed = true;
                break;
            }
            while (!failedPartWay && splitter.Next(from, message, end)) {
                ++count;
                const std::string name = unit.path + ": message " + std::to_string(count);
                std::string broken;
                if (message.size() >= Message::kLargeBody) {
                    // A large message goes out as it is made, not held again whole; one that
                    // fails part way fails the file, which is then left as it was.
                    MboxMessageWriter writer(from, write);
                    OneMessage(name, message, false,
                               [&writer](std::string_view piece) { writer.Add(piece); }, totals,
                               broken);
                    if (!broken.empty()) {
                        failedPartWay = writeFailed = true;
                        error = broken;
                        break;
                    }
                    writer.Finish();
                    continue;
                }
                std::string record;
                const MailSink keep = [&record](std::string_view piece) { record += piece; };
                MboxMessageWriter writer(from, keep);
                OneMessage(name, message, false,
                           [&writer](std::string_view piece) { writer.Add(piece); }, totals,
                           broken);
                if (!broken.empty()) {
                    m_report.Complain(broken + "; left as it was");
                    record.clear();
                    AppendMboxMessage(record, from, message);
                } else {
                    writer.Finish();
                }
                emit(record);
            }
        }
    } else if (!readFailed) {
        readFailed = n != 0 && !ReadWhole(input, data, error); // n == 0: the end was read
        if (!readFailed) {
            // Found in a folder, a file that is not mail is no failure of ours: it is left alone
            // (copied as it is into --output-dir, so the copy of the tree stays whole).
            notMail = unit.walked && !LooksLikeMessage(data);
            if (notMail) {
                if (unit.inPlace) {
                    m_report.Leave(unit.path, Left::NotMail);
                    return;
                }
                emit(data);
            } else {
                ++count;
                std::string broken;
                // Written as it is made: a message of many parts is not held twice over.
                OneMessage(unit.path, data, unit.walked, emit, totals, broken);
                if (!broken.empty() && !writeFailed) {
                    writeFailed = true;
                    error = broken;
                }
            }
        }
    }
    auto countRead = [&] { m_report.CountRead(totals.messages); };
    if (g_stop) {
        // Ended by a signal part way: the result in hand is dropped, the input stays as it was.
        sink.Abort();
        countRead();
        return;
    }
    if (readFailed || writeFailed) {
        sink.Abort();
        countRead();
        m_report.FailFile(error);
        return;
    }
    // Mail that came in while the file was read would be lost under the result: a file that
    // changed, or is no longer at its name, is left for the next run.
    if (unit.inPlace) {
        struct stat now {
        }, named{};
        if (::fstat(input.Descriptor(), &now) != 0 || !SameTime(before, now) ||
            ::stat(unit.path.c_str(), &named) != 0 || named.st_dev != now.st_dev ||
            named.st_ino != now.st_ino) {
            sink.Abort();
            countRead();
            m_report.Leave(unit.path, Left::Changed);
            return;
        }
    }
    if (!sink.Commit(error)) {
        countRead();
        if (sink.ChangedMeanwhile())
            m_report.Leave(unit.path, Left::Changed);
        else
            m_report.FailFile(error);
        return;
    }
    if (notMail)
        ++totals.left[static_cast<int>(Left::NotMail)];
    m_report.Done(
        totals, unit.path + ": " + std::to_string(count) + (count == 1 ? " message" : " messages"),
        notMail ? unit.path + ": not mail, copied as it was" : std::string());
}

void Run::Worker() {
    for (;;) {
        if (g_stop)
            return;
        const std::size_t i = m_next.fetch_add(1);
        if (i >= m_units->size())
            return;
        DoUnit((*m_units)[i]);
    }
}

int Run::Go() {
    g_stop = 0;
    for (const std::string& input : m_options.inputs)
        m_inputs.Collect(input);
    if (!m_inputs.PlanOutputs())
        return 2;
    m_units = &m_inputs.Units();
    const bool batch =
        m_units->size() > 1 || m_options.inputs.size() > 1 ||
        std::any_of(m_options.inputs.begin(), m_options.inputs.end(), [](const std::string& i) {
            // One that cannot even be looked at is no folder; opening
            // it says why.
            std::error_code ec;
            return fs::is_directory(i, ec);
        });
    const bool toStdout = m_options.outputDir.empty() && !m_options.inPlace;
    m_report.Start(batch && ::isatty(STDERR_FILENO) == 1, m_units->size());
    unsigned jobs =
        m_options.jobs ? m_options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // Results written one after another to standard output keep the order of the inputs.
    if (toStdout)
        jobs = 1;
    jobs = static_cast<unsigned>(
        std::min<std::size_t>(jobs, std::max<std::size_t>(1, m_units->size())));

    // Ctrl+C or a SIGTERM ends the run between messages: what is in hand is finished (a file
    // being put in place) or dropped (a result not complete), never left half written. A second
    // one ends the process at once.
    struct sigaction ask {
    }, oldInt{}, oldTerm{};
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
    if (std::fflush(stdout) != 0)
        m_report.FailFile(std::string("standard output: ") + std::strerror(errno));
    return m_report.Finish(batch);
}

} // namespace
} // namespace batch

int RunMail(const CMailOptions& options) {
    batch::Run run(options);
    return run.Go();
}

} // namespace kevo
