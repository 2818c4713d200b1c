#include "Mailbox.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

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
    const std::string before = mbox.substr(mbox.size() - std::min<std::size_t>(mbox.size(), 4));
    const MailSink append = [&mbox](std::string_view piece) { mbox += piece; };
    MboxMessageWriter writer(fromLine, append, before);
    writer.Add(message);
    writer.Finish();
}

MboxMessageWriter::MboxMessageWriter(std::string_view fromLine, const MailSink& sink,
                                     std::string_view before)
    : m_from(fromLine), m_sink(sink), m_tail(before) {}

void MboxMessageWriter::Out(std::string_view bytes) {
    if (bytes.empty())
        return;
    // Gathered into blocks: a line at a time would be a write at a time.
    m_block += bytes;
    if (m_block.size() >= 64 * 1024) {
        m_sink(m_block);
        m_block.clear();
    }
    if (bytes.size() >= 4) {
        m_tail.assign(bytes.substr(bytes.size() - 4));
    } else {
        m_tail += bytes;
        if (m_tail.size() > 4)
            m_tail.erase(0, m_tail.size() - 4);
    }
}

void MboxMessageWriter::Add(std::string_view piece) {
    if (piece.empty())
        return;
    m_any = true;
    m_last = piece.back();
    if (m_begun) {
        Lines(piece);
        return;
    }
    // The message's own line ends (those of its first line) are the ones it is written in.
    const std::size_t lf = piece.find('\n');
    if (lf == std::string_view::npos) {
        m_first += piece;
        return;
    }
    const bool cr = lf > 0 ? piece[lf - 1] == '\r' : !m_first.empty() && m_first.back() == '\r';
    Begin(cr ? std::string_view("\r\n") : std::string_view("\n"));
    Lines(piece);
}

// The separator line in the message's line ends, then what was held of its first line.
void MboxMessageWriter::Begin(std::string_view eol) {
    m_eol = eol;
    Out(m_from);
    if (m_from.empty() || m_from.back() != '\n')
        Out(m_eol);
    m_begun = true;
    std::string first;
    first.swap(m_first);
    Lines(first);
}

void MboxMessageWriter::Lines(std::string_view piece) {
    std::size_t p = 0;
    while (p < piece.size()) {
        if (m_lineStart) {
            // Every "From " line, not only those that parse: some readers split at any. A line
            // start cut by the end of a piece waits for the next.
            if (m_start.empty() && piece.size() - p >= 5) {
                if (piece.substr(p, 5) == "From ")
                    Out(">");
            } else {
                while (p < piece.size() && m_start.size() < 5 &&
                       (m_start.empty() || m_start.back() != '\n'))
                    m_start.push_back(piece[p++]);
                if (m_start.size() < 5 && m_start.back() != '\n')
                    return;
                if (m_start == "From ")
                    Out(">");
                Out(m_start);
                m_lineStart = m_start.back() == '\n';
                m_start.clear();
                continue;
            }
        }
        const std::size_t lf = piece.find('\n', p);
        const std::size_t end = lf == std::string_view::npos ? piece.size() : lf + 1;
        Out(piece.substr(p, end - p));
        m_lineStart = lf != std::string_view::npos;
        p = end;
    }
}

void MboxMessageWriter::Finish() {
    if (!m_begun)
        Begin("\n");
    Out(m_start); // shorter than "From ": no separator
    m_start.clear();
    // The blank line that ends a message: the last line ended, then an empty one.
    if (m_any) {
        if (m_last != '\n')
            Out(m_eol);
        const std::string_view tail = m_tail;
        if (!tail.ends_with("\n\n") && !tail.ends_with("\n\r\n"))
            Out(m_eol);
    }
    if (!m_block.empty())
        m_sink(m_block);
    m_block.clear();
}

void MboxSplitter::Bytes::Free::operator()(char* p) const {
    std::free(p);
}

void MboxSplitter::Bytes::Append(std::string_view s) {
    if (s.empty())
        return;
    if (s.size() > m_capacity - m_size) {
        const std::size_t want = std::max(m_size + s.size(), m_capacity + m_capacity / 2);
        char* grown = static_cast<char*>(std::realloc(m_data.get(), want));
        if (!grown)
            throw std::bad_alloc();
        (void)m_data.release();
        m_data.reset(grown);
        m_capacity = want;
    }
    std::memcpy(m_data.get() + m_size, s.data(), s.size());
    m_size += s.size();
}

void MboxSplitter::Bytes::EraseFront(std::size_t n) {
    std::memmove(m_data.get(), m_data.get() + n, m_size - n);
    m_size -= n;
}

void MboxSplitter::Feed(std::string_view chunk) {
    // Taken messages are cut off only now and then, so that many small ones cost no copying.
    if (m_start > 0 && m_start >= m_buffer.Size() / 2) {
        m_buffer.EraseFront(m_start);
        m_start = 0;
    }
    m_buffer.Append(chunk);
}

bool MboxSplitter::Next(std::string& fromLine, std::string& message, bool end) {
    std::string_view from, one;
    if (!Next(from, one, end))
        return false;
    fromLine.assign(from);
    message.assign(one);
    return true;
}

bool MboxSplitter::Next(std::string_view& fromLine, std::string_view& message, bool end) {
    if (m_start >= m_buffer.Size())
        return false;
    const std::string_view buffer = m_buffer.View().substr(m_start);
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
    fromLine = buffer.substr(0, bodyStart);
    message = buffer.substr(bodyStart, stop - bodyStart);
    m_start += stop;
    m_scanned = 0;
    return true;
}

} // namespace kevo
