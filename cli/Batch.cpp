// Many messages at once: the inputs are cut into units (a message file, an mbox file), each unit
// is done by one of the jobs, and every message by its own chain. A unit holds at most one
// message in memory at a time (an mbox is read in chunks), so memory follows the largest message
// times the number of jobs, never the size of the archive.

#include "AtomicFile.h"
#include "Headers.h"
#include "Mailbox.h"
#include "Message.h"
#include "MessageMode.h"
#include "Streams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kevo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 256 * 1024;

struct Unit {
    std::string path;     // "-" for standard input
    std::string relative; // the name under --output-dir
};

struct Totals {
    std::size_t messages = 0, repaired = 0, unchanged = 0, failed = 0, files = 0;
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

// The name an input keeps under --output-dir: a relative operand as given (so that a folder and
// the files in it give the same names), an absolute one by its last component; never a name that
// climbs out of the output folder.
fs::path KeptName(const std::string& input) {
    const fs::path p = fs::path(input).lexically_normal();
    if (p.is_relative() && !p.empty() && *p.begin() != "..")
        return p;
    return p.has_filename() ? p.filename() : p.parent_path().filename();
}

void Collect(const std::string& input, std::vector<Unit>& units, std::string& error) {
    std::error_code ec;
    if (input != "-" && fs::is_directory(input, ec)) {
        const fs::path root(input);
        const fs::path kept = KeptName(input);
        std::vector<Unit> found;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path& p = it->path();
            // A Maildir's tmp/ holds messages still being delivered; its other files are indexes.
            if (it->is_directory(ec)) {
                if (p.filename() == "tmp" && IsMaildir(p.parent_path()))
                    it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file(ec) || IsMaildir(p.parent_path()))
                continue;
            found.push_back({p.string(), (kept / p.lexically_relative(root)).string()});
        }
        if (ec)
            error = input + ": " + ec.message();
        std::sort(found.begin(), found.end(),
                  [](const Unit& a, const Unit& b) { return a.path < b.path; });
        units.insert(units.end(), found.begin(), found.end());
        return;
    }
    units.push_back({input, input == "-" ? "standard-input" : KeptName(input).string()});
}

// Where one input's result goes. Over an existing file (--in-place, or a name already in the
// output folder) through the atomic writer, so a failure leaves that file as it was. A new file in
// the output folder is created exclusively and written directly: there is nothing to protect, and
// a flush to disk for every message would cost more than its repair; a failure removes it.
// Otherwise -o or standard output.
class CSink {
public:
    ~CSink() { Abort(); }

    bool Open(const std::string& target, bool fresh, const std::string& output, const CInput& input,
              std::string& error) {
        if (target.empty()) {
            m_output = std::make_unique<COutput>();
            if (!m_output->Open(output, error))
                return false;
            if (input.IsRegular() && m_output->IsSameFileAs(input.Descriptor())) {
                error = input.Name() + ": input file is output file";
                return false;
            }
            return true;
        }
        if (fresh) {
            m_fd =
                ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (m_fd >= 0) {
                m_path = target;
                return true;
            }
            if (errno != EEXIST) {
                error = target + ": " + std::strerror(errno);
                return false;
            }
        }
        m_atomic = std::make_unique<AtomicFileWriter>(target);
        if (!m_atomic->Open()) {
            error = m_atomic->Error();
            return false;
        }
        return true;
    }
    bool ToStdout() const { return m_output != nullptr; }
    bool Write(std::string_view bytes, std::string& error) {
        if (m_output)
            return m_output->Write(bytes, error);
        if (m_atomic) {
            if (m_atomic->Write(bytes))
                return true;
            error = m_atomic->Error();
            return false;
        }
        while (!bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = m_path + ": " + std::strerror(errno);
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool Commit(std::string& error) {
        if (m_output) {
            const bool ok = m_output->Commit(error);
            m_output.reset();
            return ok;
        }
        if (m_atomic) {
            const bool ok = m_atomic->Commit();
            if (!ok)
                error = m_atomic->Error();
            m_atomic.reset();
            return ok;
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            error = m_path + ": " + std::strerror(errno);
            ::unlink(m_path.c_str());
            return false;
        }
        return true;
    }
    void Abort() {
        m_output.reset();
        if (m_atomic) {
            m_atomic->Abort();
            m_atomic.reset();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_path.c_str());
            m_fd = -1;
        }
    }

private:
    std::unique_ptr<COutput> m_output;
    std::unique_ptr<AtomicFileWriter> m_atomic;
    int m_fd = -1;
    std::string m_path;
};

class Run {
public:
    explicit Run(const CMailOptions& options) : m_options(options) {}
    int Go();

private:
    void Worker();
    void DoUnit(const Unit& unit);
    // One message: writes what it became (or, when it cannot be read, the message as it came).
    bool OneMessage(const std::string& name, std::string_view bytes, std::string& out);
    void Complain(const std::string& text);
    void Progress(const std::string& finished, bool force = false);

    const CMailOptions& m_options;
    std::vector<Unit> m_units;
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
        const int filled = total ? static_cast<int>(width * done / total) : width;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu files, %zu messages, %.0f/s, %ld:%02ld left ",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), done,
                     total, m_totals.messages, rate, left / 60, left % 60);
    } else if (m_options.verbose && !finished.empty()) {
        std::fprintf(stderr, "kevo-repair: %s\n", finished.c_str());
    }
}

bool Run::OneMessage(const std::string& name, std::string_view bytes, std::string& out) {
    CMessageResult result;
    std::string error;
    bool ok = false;
    // Asked for messages, any input that starts with a header field is taken for one.
    const std::string_view first = bytes.substr(0, bytes.find('\n'));
    if (!IsFieldLine(first.substr(0, first.size() - (first.ends_with('\r') ? 1 : 0))) &&
        !LooksLikeMessage(bytes)) {
        error = "not a message (no header at its start)";
    } else {
        try {
            ok = ProcessMessage(bytes, m_options, out, result, error);
        } catch (const std::bad_alloc&) {
            error = "too large to read in the memory there is";
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_totals.messages;
    if (!ok) {
        ++m_totals.failed;
        if (m_terminal)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "kevo-repair: %s: %s; left as it was\n", name.c_str(), error.c_str());
        out.assign(bytes);
        return false;
    }
    if (result.repairs.empty()) {
        ++m_totals.unchanged;
    } else {
        ++m_totals.repaired;
        std::vector<std::string> kinds;
        for (const std::string& r : result.repairs)
            kinds.push_back(KindOf(r));
        std::sort(kinds.begin(), kinds.end());
        kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
        for (const std::string& k : kinds)
            ++m_totals.kinds[k];
    }
    if (result.unmappable > 0) {
        std::fprintf(stderr, "kevo-repair: %s: %zu characters Shift-JIS cannot hold written as ?\n",
                     name.c_str(), result.unmappable);
    }
    return true;
}

bool ReadWhole(int fd, std::string& out, std::string& error, const std::string& name) {
    // A file's size known beforehand spares the copies of a growing string.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        out.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buffer[kChunk];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = name + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        if (out.size() + static_cast<std::size_t>(n) > kMaxMessageBytes) {
            error = name + ": " + kMaxMessageText;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void Run::DoUnit(const Unit& unit) {
    std::string error;
    CInput input;
    if (!input.Open(unit.path, error)) {
        Complain(error);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_totals.failed;
        ++m_totals.files;
        return;
    }
    // Where the result goes: beside the others under --output-dir, over the input, or out.
    CSink sink;
    std::string target;
    if (!m_options.outputDir.empty()) {
        target = (fs::path(m_options.outputDir) / unit.relative).string();
        // The folder that cannot be made is the cause to name, not the file then missing in it.
        const fs::path folder = fs::path(target).parent_path();
        std::error_code ec;
        if (!fs::create_directories(folder, ec) && ec) {
            Complain(folder.string() + ": " + ec.message());
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_totals.failed;
            ++m_totals.files;
            return;
        }
    } else if (m_options.inPlace) {
        target = unit.path;
    }
    if (!sink.Open(target, !m_options.outputDir.empty(), m_options.output, input, error)) {
        Complain(error);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_totals.failed;
        ++m_totals.files;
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

    std::string data;
    std::size_t count = 0;
    bool readFailed = false;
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
        while (!end) {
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
            while (splitter.Next(from, message, end)) {
                ++count;
                out.clear();
                OneMessage(unit.path + ": message " + std::to_string(count), message, out);
                std::string record;
                AppendMboxMessage(record, from, out);
                emit(record);
            }
        }
    } else if (!readFailed) {
        std::string rest;
        readFailed = !ReadWhole(input.Descriptor(), data, error, input.Name());
        if (!readFailed) {
            std::string out;
            ++count;
            OneMessage(unit.path, data, out);
            emit(out);
        }
    }
    if (readFailed || writeFailed) {
        Complain(error);
        sink.Abort();
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_totals.failed;
        ++m_totals.files;
        return;
    }
    if (!sink.Commit(error)) {
        Complain(error);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_totals.failed;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_totals.files;
    Progress(unit.path + ": " + std::to_string(count) + (count == 1 ? " message" : " messages"));
}

void Run::Worker() {
    for (;;) {
        const std::size_t i = m_next.fetch_add(1);
        if (i >= m_units.size())
            return;
        DoUnit(m_units[i]);
    }
}

int Run::Go() {
    std::string error;
    for (const std::string& input : m_options.inputs) {
        Collect(input, m_units, error);
        if (!error.empty()) {
            Complain(error);
            error.clear();
            ++m_totals.failed;
        }
    }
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
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j)
        threads.emplace_back([this] { Worker(); });
    Worker();
    for (auto& t : threads)
        t.join();
    if (std::fflush(stdout) != 0) {
        Complain(std::string("standard output: ") + std::strerror(errno));
        ++m_totals.failed;
    }

    if (batch || m_options.verbose || m_totals.messages > 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_terminal) {
            Progress({}, true);
            std::fputc('\n', stderr);
        }
        std::fprintf(
            stderr,
            "kevo-repair: %zu messages read: %zu repaired, %zu needed no repair, %zu failed\n",
            m_totals.messages, m_totals.repaired, m_totals.unchanged, m_totals.failed);
        for (const auto& [kind, n] : m_totals.kinds)
            std::fprintf(stderr, "  %6zu  %s\n", n, kind.c_str());
    }
    return m_totals.failed > 0 ? 1 : 0;
}

} // namespace

int RunMail(const CMailOptions& options) {
    Run run(options);
    return run.Go();
}

} // namespace kevo
