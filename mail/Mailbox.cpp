#include "Mailbox.h"

#include "Headers.h"

#include <algorithm>

namespace kevo {

bool LooksLikeMbox(std::string_view head) {
    if (head.substr(0, 5) != "From ")
        return false;
    const std::size_t lf = head.find('\n');
    return lf != std::string_view::npos && LooksLikeMessage(head);
}

void MboxSplitter::Feed(std::string_view chunk) {
    // Taken messages are cut off only now and then, so that many small ones cost no copying.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(chunk);
}

bool MboxSplitter::Next(std::string& fromLine, std::string& message, bool end) {
    if (m_start >= m_buffer.size())
        return false;
    const std::string_view buffer = std::string_view(m_buffer).substr(m_start);
    // The buffer starts at a "From " line (or at the start of a file that lacks one).
    std::size_t bodyStart = 0;
    if (buffer.substr(0, 5) == "From ") {
        const std::size_t lf = buffer.find('\n');
        if (lf == std::string_view::npos) {
            if (!end)
                return false;
            bodyStart = buffer.size();
        } else {
            bodyStart = lf + 1;
        }
    }
    // The next separator: "\nFrom " after a blank line ("\n\n" or "\n\r\n").
    std::size_t from = std::max(m_scanned, bodyStart);
    std::size_t sep = std::string_view::npos;
    for (std::size_t p = from; (p = buffer.find("\nFrom ", p)) != std::string_view::npos; ++p) {
        if (p >= bodyStart + 1 &&
            (buffer[p - 1] == '\n' || (buffer[p - 1] == '\r' && p >= 2 && buffer[p - 2] == '\n'))) {
            sep = p + 1;
            break;
        }
    }
    if (sep == std::string_view::npos && !end) {
        m_scanned = buffer.size() > 6 ? buffer.size() - 6 : 0;
        return false;
    }
    const std::size_t stop = sep == std::string_view::npos ? buffer.size() : sep;
    fromLine.assign(buffer, 0, bodyStart);
    message.assign(buffer, bodyStart, stop - bodyStart);
    m_start += stop;
    m_scanned = 0;
    return true;
}

} // namespace kevo
