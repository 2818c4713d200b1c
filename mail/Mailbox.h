#pragma once
// mbox files: messages separated by From_ lines ("From " at the start of a line, a sender, then
// a date as asctime writes it), with or without a blank line before them, as mail programs split
// them. A line that merely starts with "From " is text. Lines quoted as ">From " inside messages
// are kept as they are, so a rewritten archive reads back the same way. Read in chunks, so an
// archive of any size costs no more than its largest message.

#include <cstddef>
#include <string>
#include <string_view>

namespace kevo {

// Whether `line` (its line break, if any, ignored) is a From_ line: "From ", a sender (possibly
// empty), then weekday, month, day, time and year, a time zone allowed before the year.
bool IsFromLine(std::string_view line);

// Whether a file that starts with `head` is an mbox: its first line is a From_ line. Only the
// first line is looked at, however long the first message's header is.
bool LooksLikeMbox(std::string_view head);

// Appends one message to an mbox being written: its From_ line (a line end added if it lacks
// one), the message with every line that starts "From " quoted as ">From " (some readers split at
// any such line),
// and one blank line after it (in the message's own line ends), unless it already ends in one.
// Writing back what MboxSplitter read changes nothing, and a reader finds as many messages as
// were written.
void AppendMboxMessage(std::string& mbox, std::string_view fromLine, std::string_view message);

class MboxSplitter {
public:
    // Appends a chunk of the file.
    void Feed(std::string_view chunk);
    // Takes the next whole message (its "From " line apart) when one is complete; `end` says no
    // more chunks will come, so what is left is the last message. False when none is ready.
    bool Next(std::string& fromLine, std::string& message, bool end);
    // Bytes fed and not yet taken: at least the size of the message being read.
    std::size_t Held() const { return m_buffer.size() - m_start; }

private:
    std::string m_buffer;
    std::size_t m_start = 0;   // where the next message starts in m_buffer
    std::size_t m_scanned = 0; // from m_start: separators before this were looked for already
};

} // namespace kevo
