#pragma once
// mbox files: messages separated by From_ lines ("From " at the start of a line, a sender, then
// a date as asctime writes it), with or without a blank line before them, as mail programs split
// them. A line that merely starts with "From " is text. Lines quoted as ">From " inside messages
// are kept as they are, so a rewritten archive reads back the same way. Read in chunks, so an
// archive of any size costs no more than its largest message.

#include "Output.h"

#include <cstddef>
#include <memory>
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

// The same for a message that comes in pieces (a large one being rewritten), passed to `sink` as
// it goes: the same bytes as AppendMboxMessage on the whole, however the pieces are cut.
class MboxMessageWriter {
public:
    // `before`: the last bytes already in the mbox, if any (the blank line may be theirs).
    MboxMessageWriter(std::string_view fromLine, const MailSink& sink,
                      std::string_view before = {});
    void Add(std::string_view piece);
    // Passes on the rest; a writer dropped before it passes on no more.
    void Finish();

private:
    void Begin(std::string_view eol);
    void Lines(std::string_view piece);
    void Out(std::string_view bytes);

    std::string m_from;
    const MailSink& m_sink;
    std::string m_first; // the first line, until its end tells the line ends
    std::string_view m_eol;
    bool m_begun = false; // the From_ line was written
    bool m_lineStart = true;
    std::string m_start; // a line's first bytes, until they tell whether it is "From "
    std::string m_tail;  // the last bytes written, for the blank line at the end
    std::string m_block; // written, not yet passed on
    bool m_any = false;  // the message had any byte
    char m_last = 0;     // and its last
};

class MboxSplitter {
public:
    // Appends a chunk of the file.
    void Feed(std::string_view chunk);
    // Takes the next whole message (its "From " line apart) when one is complete; `end` says no
    // more chunks will come, so what is left is the last message. False when none is ready.
    bool Next(std::string& fromLine, std::string& message, bool end);
    // The same without copying: the views hold until the next Feed.
    bool Next(std::string_view& fromLine, std::string_view& message, bool end);
    // Bytes fed and not yet taken: at least the size of the message being read.
    std::size_t Held() const { return m_buffer.Size() - m_start; }

private:
    // Grown by realloc, which moves a large block by remapping its pages: a std::string copies
    // into a second block, so a large message would briefly take twice its size.
    class Bytes {
    public:
        void Append(std::string_view s);
        void EraseFront(std::size_t n);
        std::size_t Size() const { return m_size; }
        std::string_view View() const { return {m_data.get(), m_size}; }

    private:
        struct Free {
            void operator()(char* p) const;
        };
        std::unique_ptr<char, Free> m_data;
        std::size_t m_size = 0, m_capacity = 0;
    };

    Bytes m_buffer;
    std::size_t m_start = 0;   // where the next message starts in m_buffer
    std::size_t m_scanned = 0; // from m_start: separators before this were looked for already
};

} // namespace kevo
