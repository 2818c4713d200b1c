// What a run says on standard error: each file left or failed, named with its cause as it
// happens; a progress bar on a terminal; and a summary that counts messages and files apart.

#include "BatchParts.h"

#include <algorithm>
#include <cstdio>

namespace kevo::batch {

// Adds counter by counter and takes no lock; Done calls it while holding m_mutex. A kind not met
// before starts at zero through operator[], so its first count is stored as it is.
void Totals::Add(const Totals& other) {
    messages += other.messages;
    repaired += other.repaired;
    reencoded += other.reencoded;
    unchanged += other.unchanged;
    failedMessages += other.failedMessages;
    files += other.files;
    failedFiles += other.failedFiles;
    for (std::size_t k = 0; k < std::size(left); ++k)
        left[k] += other.left[k];
    for (const auto& [kind, n] : other.kinds)
        kinds[kind] += n;
}

// Sets its fields without m_mutex, so it belongs before other threads begin to report. The start
// time is the base of both rates in Progress, and units is the bar's total.
void CReport::Start(bool terminal, std::size_t units) {
    m_terminal = terminal;
    m_units = units;
    m_start = std::chrono::steady_clock::now();
}

void CReport::Complain(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The bar ends without a newline, so the cursor still stands on its line. Going back to column
    // one and erasing to the end keeps the message from being mixed with it.
    if (m_terminal)
        std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "kevo-repair: %s\n", text.c_str());
}

// Complain takes and releases m_mutex itself. Locking before that call would deadlock, because
// std::mutex is not recursive.
void CReport::FailFile(const std::string& text) {
    Complain(text);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_totals.failedFiles;
}

void CReport::Leave(const std::string& path, Left why, const std::string& detail) {
    // The enum's number picks both the text here and the counter below, so Left, kLeftWhy and the
    // left array must keep the same order.
    Complain(path + ": " + kLeftWhy[static_cast<int>(why)] +
             (detail.empty() ? "" : " (" + detail + ")") +
             (why == Left::Changed || why == Left::Locked ? ", left as it was for the next run"
                                                          : ", left as it was"));
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_totals.left[static_cast<int>(why)];
}

// Done adds the messages of its totals as well, so a message counted here must not be in those
// totals too, or it counts twice.
void CReport::CountRead(std::size_t messages) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_totals.messages += messages;
}

void CReport::Done(const Totals& totals, const std::string& finished, const std::string& note) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_totals.Add(totals);
    // Raised before Progress runs, so that the bar already includes this file.
    ++m_totals.files;
    Progress(finished);
    if (!note.empty()) {
        if (m_terminal)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "kevo-repair: %s\n", note.c_str());
    }
}

void CReport::Progress(const std::string& finished, bool force) {
    // Called with m_mutex held.
    const auto now = std::chrono::steady_clock::now();
    if (m_terminal) {
        // Redraws at most about ten times a second, however fast files finish. Finish passes force
        // so that the last state is shown.
        if (!force && now - m_lastBar < std::chrono::milliseconds(100))
            return;
        m_lastBar = now;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const std::size_t done = m_totals.files, total = m_units;
        const double rate = seconds > 0 ? m_totals.messages / seconds : 0;
        const double filesRate = seconds > 0 ? done / seconds : 0;
        // With 20 of 80 files done after 10 seconds the rate is 2 files a second, so the other 60
        // need 30 seconds, shown as 0:30.
        const long left = filesRate > 0 ? static_cast<long>((total - done) / filesRate) : 0;
        const int width = 30;
        // 5 of 20 files fill 30 * 5 / 20 = 7 cells, rounded down. With no units the bar is full,
        // which also avoids dividing by zero.
        const int filled = total ? static_cast<int>(width * std::min(done, total) / total) : width;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu files, %zu messages, %.0f/s, %ld:%02ld left ",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), done,
                     total, m_totals.messages, rate, left / 60, left % 60);
    } else if (m_options.verbose && !finished.empty()) {
        std::fprintf(stderr, "kevo-repair: %s\n", finished.c_str());
    }
}

int CReport::Finish(bool batch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t left = 0;
    for (std::size_t k : m_totals.left)
        left += k;
    const bool failed = m_totals.failedFiles > 0 || m_totals.failedMessages > 0;
    // One message that leaves no file behind gets no summary unless verbose, batch or a signal
    // asks for it; the exit status below is worked out either way.
    if (batch || m_options.verbose || m_totals.messages > 1 || left > 0 || g_stop) {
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
                         left == 1 ? "file left as it was" : "files left as they were",
                         why.c_str());
        }
        if (m_totals.failedFiles > 0)
            std::fprintf(stderr, "kevo-repair: %zu %s failed, each named above\n",
                         m_totals.failedFiles, m_totals.failedFiles == 1 ? "file" : "files");
        if (g_stop)
            std::fprintf(stderr, "kevo-repair: stopped by %s; files not reached are as they were\n",
                         g_stop == SIGINT ? "SIGINT" : "SIGTERM");
    }
    // The shell's convention for a signal: SIGINT (2) gives 130 and SIGTERM (15) gives 143. It
    // wins over the status for failures.
    if (g_stop)
        return 128 + g_stop;
    return failed || left > 0 ? 1 : 0;
}

} // namespace kevo::batch
