#pragma once
// The MIME structure of one message, read leniently (the way a reader that never gives up reads):
// multiparts of any kind nested to kMaxDepth, message/rfc822 parts read as messages, a boundary
// found even when its parameter was damaged or lost, a missing closing boundary, parts without
// headers. Each defect found is noted on its part and reading goes on.
//
// Parts point into the message's bytes (or into a body the reader had to decode first, such as a
// base64 message/rfc822), so a message costs its size plus a small record per part.

#include "Headers.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

enum class PartKind {
    Leaf,      // a body of its own
    Multipart, // children between boundaries
    Message,   // message/rfc822: one child, the enclosed message
};

// What the lenient reader found wrong with a part and read past.
enum class PartDefect {
    NoBlankLine,       // the header ran into the body with no blank line between
    InvalidFieldName,  // a field's name is none RFC 5322 allows (detail: the name)
    NoMediaType,       // Content-Type without type/subtype: read as text/plain (detail: it)
    NestedTooDeep,     // a multipart or message deeper than kMaxDepth: read as one body
    DecodedTooLarge,   // encoded messages nested past the reader's budget: kept as one body
    NoBoundary,        // a multipart without a boundary, none found in its body
    BoundaryGuessed,   // a multipart without a boundary parameter: taken from its body
    NoPartInside,      // a multipart with no part between its boundaries: read as one body
    NoClosingBoundary, // the closing boundary is missing
};

struct Defect {
    PartDefect kind;
    std::string detail; // a few words of the input it concerns, when that helps; else empty
    // In words, for notes and summaries.
    std::string Text() const;
};

struct Part {
    PartKind kind = PartKind::Leaf;
    HeaderBlock headers;
    std::string_view headerBytes; // the fields as they stand, without the blank line
    std::string_view body;        // the body as it came (transfer-encoded)
    bool blankLine = true;        // whether a blank line ended the fields
    std::string type;             // lower-case media type, "text/plain" when none was given
    ParameterizedValue contentType;
    std::string transferEncoding; // lower case, empty when none was given
    std::string boundary;         // multipart only
    bool closed = true;           // multipart only: the closing boundary was there
    std::string_view preamble, epilogue;
    std::vector<std::size_t> children;
    std::size_t parent = static_cast<std::size_t>(-1);
    int depth = 0;
    bool messageBody = false; // a message/rfc822 body that had to be decoded first
    std::vector<Defect> defects;
};

// The most a message may hold. A mail reader holds a message whole; endless input (a device, a
// pipe that never ends) must end in a clear error, not in memory running out.
inline constexpr std::size_t kMaxMessageBytes = std::size_t(256) << 20;
inline constexpr const char* kMaxMessageText = "larger than the 256 MiB a message may hold";

class Message {
public:
    // Deeper nesting is read as a leaf; real mail never comes close.
    static constexpr int kMaxDepth = 64;

    // `bytes` must outlive the Message.
    explicit Message(std::string_view bytes);
    // A temporary would die before the parts that point into it.
    explicit Message(std::string&&) = delete;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    const Part& Root() const { return m_parts.front(); }
    const Part& At(std::size_t index) const { return m_parts[index]; }
    std::size_t Size() const { return m_parts.size(); }
    std::string_view Bytes() const { return m_bytes; }
    // "\r\n" when the message's first line ends so, else "\n".
    std::string_view LineEnd() const { return m_lineEnd; }

private:
    std::size_t ReadPart(std::string_view text, std::size_t parent, int depth, bool digest);
    void Split(std::size_t index);

    std::string_view m_bytes;
    std::string_view m_lineEnd;
    std::deque<Part> m_parts;          // a deque: parts never move, however many there are
    std::deque<std::string> m_decoded; // bodies the reader decoded to read inside them
    std::size_t m_decodedBytes = 0;    // their sizes, kept within a budget of the message's size
};

// Whether the part is text to show and to repair: text/* (and the readable report types) that is
// not marked as an attachment and carries no file name.
bool IsTextPart(const Part& part);
// The charset label that applies: the part's own, else the nearest enclosing part's.
std::string CharsetLabel(const Message& message, std::size_t index);

} // namespace kevo
