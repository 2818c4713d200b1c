#pragma once
// mbox files: messages separated by "From " lines (at the start, or after a blank line). Lines
// quoted as ">From " inside messages are kept as they are, so a rewritten archive reads back the
// same way. Read in chunks, so an archive of any size costs no more than its largest message.

#include <cstddef>
#include <string>
#include <string_view>

namespace kevo {

// Whether `head` (the start of a file) is an mbox: a "From " line, then a header field.
bool LooksLikeMbox(std::string_view head);

class MboxSplitter {
public:
    // Appends a chunk of the file.
    void Feed(std::string_view chunk);
    // Takes the next whole message (its "From " line apart) when one is complete; `end` says no
    // more chunks will come, so what is left is the last message. False when none is ready.
    bool Next(std::string& fromLine, std::string& message, bool end);

private:
    std::string m_buffer;
    std::size_t m_start = 0;   // where the next message starts in m_buffer
    std::size_t m_scanned = 0; // from m_start: separators before this were looked for already
};

} // namespace kevo
