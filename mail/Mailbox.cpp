#include "Mailbox.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kevo {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigits(std::string_view s, std::size_t min, std::size_t max) {
    return s.size() >= min && s.size() <= max &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsNameIn(std::string_view word, const std::array<std::string_view, 12>& names,
              std::size_t count) {
    if (word.size() < 3)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        bool same = true;
        for (std::size_t k = 0; k < 3 && same; ++k)
            same = std::tolower(static_cast<unsigned char>(word[k])) == names[i][k];
        if (same)
            return true;
    }
    return false;
}

constexpr std::array<std::string_view, 12> kDays = {"mon", "tue", "wed", "thu",
                                                    "fri", "sat", "sun"};
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// hh:mm or hh:mm:ss
bool IsTime(std::string_view s) {
    const std::size_t c1 = s.find(':');
    if (c1 == std::string_view::npos || !IsDigits(s.substr(0, c1), 1, 2))
        return false;
    const std::string_view rest = s.substr(c1 + 1);
    const std::size_t c2 = rest.find(':');
    if (c2 == std::string_view::npos)
        return IsDigits(rest, 2, 2);
    return IsDigits(rest.substr(0, c2), 2, 2) && IsDigits(rest.substr(c2 + 1), 2, 2);
}

// The line from `pos` to its LF (or the end), and whether the LF was there.
std::string_view LineFrom(std::string_view s, std::size_t pos, bool* complete = nullptr) {
    const std::size_t lf = s.find('\n', pos);
    if (complete)
        *complete = lf != std::string_view::npos;
    return s.substr(pos, (lf == std::string_view::npos ? s.size() : lf + 1) - pos);
}

} // namespace

bool IsFromLine(std::string_view line) {
    if (line.substr(0, 5) != "From ")
        return false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // A sender may hold blanks when quoted; the date is found as the words after it, so the
    // words are looked at from every position: a line is short, and only its first 32 are read.
    std::array<std::string_view, 32> words{};
    std::size_t n = 0;
    for (std::size_t i = 5; i < line.size() && n < words.size();) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start)
            words[n++] = line.substr(start, i - start);
    }
    for (std::size_t w = 0; w + 4 < n + 1 && w + 3 < n; ++w) {
        if (!IsNameIn(words[w], kDays, 7) || words[w].size() > 4 ||
            !IsNameIn(words[w + 1], kMonths, 12) || words[w + 1].size() > 4 ||
            !IsDigits(words[w + 2], 1, 2) || !IsTime(words[w + 3]))
            continue;
        // The year, after an optional time zone or two ("JST", "+0900").
        for (std::size_t y = w + 4; y < n && y <= w + 6; ++y) {
            if (IsDigits(words[y], 4, 4))
                return true;
        }
    }
    return false;
}

bool LooksLikeMbox(std::string_view head) {
    bool complete = false;
    const std::string_view first = LineFrom(head, 0, &complete);
    return complete && IsFromLine(first);
}

void AppendMboxMessage(std::string& mbox, std::string_view fromLine, std::string_view message) {
    const std::size_t lf = message.find('\n');
    const std::string_view eol = lf != std::string_view::npos && lf > 0 && message[lf - 1] == '\r'
                                     ? std::string_view("\r\n")
                                     : std::string_view("\n");
    mbox += fromLine;
    if (fromLine.empty() || fromLine.back() != '\n')
        mbox += eol;
    for (std::size_t pos = 0; pos < message.size();) {
        const std::string_view line = LineFrom(message, pos);
        // Every "From " line, not only those that parse: some readers split at any.
        if (line.starts_with("From "))
            mbox += '>';
        mbox += line;
        pos += line.size();
    }
    // The blank line that ends a message: the last line ended, then an empty one.
    if (message.empty())
        return;
    if (message.back() != '\n')
        mbox += eol;
    const std::string_view tail =
        std::string_view(mbox).substr(mbox.size() - std::min<std::size_t>(mbox.size(), 4));
    const bool blank = tail.ends_with("\n\n") || tail.ends_with("\n\r\n");
    if (!blank)
        mbox += eol;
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
    // The buffer starts at a From_ line (or at the start of a file that lacks one).
    std::size_t bodyStart = 0;
    bool complete = false;
    const std::string_view first = LineFrom(buffer, 0, &complete);
    if (!complete && !end)
        return false;
    if (IsFromLine(first))
        bodyStart = first.size();
    // The next separator: a whole From_ line at the start of a line.
    const std::size_t from = std::max(m_scanned, bodyStart);
    std::size_t sep = std::string_view::npos;
    for (std::size_t p = from > 0 ? from - 1 : 0;
         (p = buffer.find("\nFrom ", p)) != std::string_view::npos; ++p) {
        bool whole = false;
        const std::string_view line = LineFrom(buffer, p + 1, &whole);
        if (!whole && !end) {
            m_scanned = p + 1; // looked at again when the rest of the line has come
            return false;
        }
        if (IsFromLine(line)) {
            sep = p + 1;
            break;
        }
    }
    if (sep == std::string_view::npos && !end) {
        m_scanned = std::max(bodyStart, buffer.size() > 5 ? buffer.size() - 5 : 0);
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
