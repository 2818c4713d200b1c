#pragma once
// How a text file becomes editor text and how editor text is written back. The editor and
// kevo-repair both use these, so a file repaired by either gives the same bytes.
//
// Reading: bytes before the first 0x1A; CR LF or LF ends a line; a lone CR stays a byte of its
// line; every line, the last one included, ends in CR LF; a file ending in a line break gives no
// extra empty line. Zero bytes are dropped: editor text never holds one.
// Writing: every byte as it is, except that a LF not preceded by CR is written as CR LF.
//
// Both are streaming: Feed() takes chunks of any size and appends to `out`; Finish() ends the
// input (and readies the object for a new one). `in` must not point into `out`, which Feed()
// resizes.

#include <string>
#include <string_view>

namespace kevo {

class TextFileReader {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    // True once a 0x1A has been seen: the rest of the input is ignored.
    bool Stopped() const { return m_stopped; }

private:
    bool m_stopped = false;
    bool m_pendingCr = false; // a CR ended the last chunk: whether LF follows is not known yet
    bool m_lineOpen = false;  // bytes written since the last line break
};

class TextFileWriter {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    // Whether the last byte fed was a CR (a LF next is written as it is).
    bool LastWasCr() const { return m_lastWasCr; }

private:
    bool m_lastWasCr = false;
};

// CR LF -> LF, for UTF-8 output: a lone CR stays a byte of its line. Streaming: Convert() takes
// each chunk where it was appended to `text` (from `from` on) and rewrites it there; a CR that
// ends a chunk is held until the next byte shows what it was, and Finish() writes it.
class CrLfToLfConverter {
public:
    void Convert(std::string& text, std::size_t from);
    void Finish(std::string& out);

private:
    bool m_pendingCr = false;
};

std::string CrLfToLf(std::string_view text);

// How many LF bytes `bytes` holds (the line count of a progress or a message).
std::size_t CountLineFeeds(std::string_view bytes);

std::string ReadTextFile(std::string_view raw);
std::string WriteTextFile(std::string_view text);

} // namespace kevo
