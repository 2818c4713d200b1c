#pragma once
// The MIME structure of one message, read leniently (the way a reader that never gives up reads):
// multiparts of any kind nested to kMaxDepth, message/rfc822 parts read as messages, a boundary
// found even when its parameter was damaged or lost, a missing closing boundary, parts without
// headers. Each defect found is noted on its part and reading goes on.
//
// A part is a record of 32 bytes: offsets into the message's bytes (or into a body the reader had
// to decode first, such as a base64 message/rfc822), a few enums and indexes. Header fields are
// ranges too. Everything else (parameters, decoded text) is made when it is asked for, so a
// message of a million tiny parts costs its size and a few tens of MB, not gigabytes.
//
// A large encoded message whose own body is one part (a leaf, or another encoded message) is not
// held decoded: only its header is, and its body is decoded again from its source whenever it is
// read. Messages nested in encoded messages then cost a decoding pass per layer, not a copy.

#include "Headers.h"
#include "Output.h"
#include "Transfer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kevo {

enum class PartKind : unsigned char {
    Leaf,      // a body of its own
    Multipart, // children between boundaries
    Message,   // message/rfc822: one child, the enclosed message
};

// The media types the reader and writers tell apart; the rest by their family.
enum class MimeType : unsigned char {
    TextPlain,
    Text, // any other text/*
    MultipartDigest,
    Multipart, // any other multipart/*
    MessageRfc822,
    MessageGlobal,
    DeliveryStatus,          // message/delivery-status
    DispositionNotification, // message/disposition-notification
    GlobalDeliveryStatus,    // message/global-delivery-status
    MessageOther,            // any other message/*
    Other,
};

MimeType MimeTypeOf(std::string_view lowerType);
bool IsTextType(MimeType type);
bool IsMultipartType(MimeType type);
bool IsMessageFamily(MimeType type); // message/*
// The reports a reader wants to see in a bounce, though they are not text/*.
bool IsReportType(MimeType type);

// What the lenient reader found wrong with a part and read past.
enum class PartDefect : unsigned char {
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

class Message;

// One part of a message, as a handle: it is only valid while its Message is.
class Part {
public:
    std::size_t Index() const { return m_index; }
    PartKind Kind() const;
    // Lower-case media type, "text/plain" when none was given ("message/rfc822" in a digest).
    std::string_view Type() const;
    MimeType Mime() const;
    TransferEncoding Encoding() const;
    // The body as it came (transfer-encoded). One that lies in a large encoded message is made
    // when asked for and kept as long as the Message: readers of any size use ReadBody.
    std::string_view Body() const;
    std::size_t BodySize() const;
    // The body in pieces, in order; nothing for an empty one.
    void ReadBody(const MailSink& sink) const;
    // Whether Body() is a view of bytes held, not made when asked for.
    bool BodyHeld() const;
    std::size_t Parent() const; // npos for the root
    int Depth() const;

    std::size_t FieldCount() const;
    HeaderField Field(std::size_t k) const;
    // The first field of that name (case-blind).
    std::optional<HeaderField> Find(std::string_view name) const;
    // Content-Type parsed; empty when there is none.
    ParameterizedValue ContentType() const;

    // Multipart only: the boundary (as found, guessed when lost), the text around the parts and
    // whether the closing boundary was there.
    std::string_view Boundary() const;
    std::string_view Preamble() const;
    std::string_view Epilogue() const;
    bool Closed() const;
    // A message/rfc822 whose body had to be decoded before it could be read.
    bool EncodedMessage() const;

    // The parts inside, in order: a multipart's parts, a message's one message.
    class ChildRange;
    ChildRange Children() const;
    std::size_t ChildCount() const;
    std::size_t FirstChild() const { return m_index + 1; }

    std::span<const Defect> Defects() const;

    // Text to show and to repair: text/* that is not marked as an attachment and carries no
    // file name.
    bool IsText() const;
    // The charset label that applies: the part's own, else the nearest enclosing part's.
    std::string_view Charset() const;

private:
    friend class Message;
    Part(const Message& message, std::size_t index) : m_message(&message), m_index(index) {}
    const Message* m_message;
    std::size_t m_index;
};

// The most a message may hold. A mail reader holds a message whole; endless input (a device, a
// pipe that never ends) must end in a clear error, not in memory running out.
inline constexpr std::size_t kMaxMessageBytes = std::size_t(256) << 20;
inline constexpr const char* kMaxMessageText = "larger than the 256 MiB a message may hold";

class Message {
public:
    // Deeper nesting is read as a leaf; real mail never comes close.
    static constexpr int kMaxDepth = 64;
    // Parts and fields are held by 32-bit offsets; a larger message throws std::bad_alloc.
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 30;

    // An encoded message/rfc822 body of this size or more is not held decoded, nor is a part
    // this large held by the writer while its header waits on it.
    static constexpr std::size_t kLargeBody = std::size_t(1) << 20;

    // `bytes` must outlive the Message. `largeBody` other than kLargeBody is for tests: the
    // message reads and writes the same whatever it is.
    explicit Message(std::string_view bytes, std::size_t largeBody = kLargeBody);
    // A temporary would die before the parts that point into it.
    explicit Message(std::string&&) = delete;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    Part Root() const { return Part(*this, 0); }
    Part At(std::size_t index) const { return Part(*this, index); }
    std::size_t Size() const { return m_parts.size(); }
    std::string_view Bytes() const { return m_bytes; }
    // "\r\n" when the message's first line ends so, else "\n".
    std::string_view LineEnd() const { return m_lineEnd; }
    std::size_t LargeBody() const { return m_largeBody; }

private:
    friend class Part;

    struct Record {
        std::uint32_t parent;
        std::uint32_t size; // parts in its subtree, itself included: its next sibling's distance
        std::uint32_t firstField;
        std::uint32_t bodyStart, bodyLength; // offsets into the sources, one after another
        std::uint32_t type;                  // into m_types
        std::uint32_t charset;               // into m_labels
        PartKind kind;
        TransferEncoding encoding;
        std::uint8_t flags;
        std::uint8_t depth;
    };
    // A body the reader decoded to read inside it, at `start` after the message and the bodies
    // before it. All of it is held, or (`head`) only the header of the part it begins with and,
    // when that part is a multipart, windows: the parts inside it that are small, the headers of
    // the large ones, the text before and after them.
    struct Window {
        std::uint32_t offset; // into the layer
        std::string bytes;
    };
    struct Layer {
        std::string bytes;
        std::uint32_t start = 0, length = 0;
        std::uint32_t sourceStart = 0, sourceLength = 0; // the encoded body, as a range
        TransferEncoding encoding = TransferEncoding::None;
        bool head = false;
        std::deque<Window> windows; // in the order of their offsets, none overlapping
    };
    // A range of a layer of which only the start is held: the header of the part there.
    struct Unheld {
        Layer* layer;
        std::uint32_t offset, length;
    };
    struct FieldRecord {
        std::uint32_t rawStart, rawLength, nameLength;
        FieldDefect defects;
        bool validName;
    };
    struct Multipart {
        std::uint32_t part;
        std::uint32_t preambleStart, preambleLength, epilogueStart, epilogueLength;
        bool closed;
        std::string boundary;
    };
    enum Flags : std::uint8_t { kTextual = 1, kEncodedMessage = 2 };

    // `head`: `text` is only the head of that range, enough for the header of its part.
    std::size_t ReadPart(std::string_view text, std::uint32_t base, std::size_t parent, int depth,
                         bool digest, const Unheld* head = nullptr);
    void DecodeLayer(Layer& layer, bool whole);
    // A range of a layer decoded again and held as a window; or only its head.
    std::string& HoldWindow(Layer& layer, std::uint32_t offset, std::uint32_t length, bool head);
    const Window* WindowOf(const Layer& layer, std::uint64_t offset, std::uint64_t length) const;
    // Split for a multipart whose body is not held: the delimiters found as the body is decoded
    // again, the parts read from windows. False, with nothing done, when holding it whole costs
    // less.
    bool SplitUnheld(std::size_t index, const Unheld& range, std::uint32_t bodyStart);
    const Layer* LayerOf(std::uint64_t start) const;
    bool Held(std::uint64_t start, std::uint64_t length) const;
    void Stream(std::uint64_t start, std::uint64_t length, const MailSink& sink) const;
    std::string_view Made(std::uint32_t start, std::uint32_t length) const;
    void Split(std::size_t index, std::string_view body, std::uint32_t base);
    void AddDefect(std::size_t part, PartDefect kind, std::string detail = {});
    std::uint32_t InternType(std::string_view name);
    std::uint32_t InternLabel(std::string_view label);
    std::string_view View(std::uint32_t start, std::uint32_t length) const;
    const Multipart* MultipartOf(std::size_t part) const;

    std::string_view m_bytes;
    std::string_view m_lineEnd;
    std::size_t m_largeBody;
    std::deque<Record> m_parts; // a deque: no copy of them all as they grow
    std::deque<FieldRecord> m_fields;
    std::vector<Multipart> m_multiparts; // in the order of their parts
    std::vector<std::uint32_t> m_defectParts;
    std::vector<Defect> m_defects; // in the order of their parts, beside m_defectParts
    std::vector<std::string> m_typeNames;
    std::vector<MimeType> m_typeMimes;
    std::unordered_map<std::string, std::uint32_t> m_typeIndex;
    std::vector<std::string> m_labels{std::string()};
    std::unordered_map<std::string, std::uint32_t> m_labelIndex{{std::string(), 0}};
    // Bodies the reader decoded to read inside them, with where each starts after the message.
    std::deque<Layer> m_decoded;
    std::vector<std::uint32_t> m_decodedStart;
    // Bodies not held that Body() was asked for.
    mutable std::mutex m_madeLock;
    mutable std::deque<std::string> m_made;
    mutable std::unordered_map<std::uint64_t, std::size_t> m_madeIndex;
    std::size_t m_decodedBytes = 0; // what they came from, kept within a budget of the message's
    std::size_t m_decodedEnd = 0;   // their sizes together
    HeaderBlock m_scratch;          // the fields of the part being read
};

class Part::ChildRange {
public:
    class Iterator {
    public:
        Iterator(const Message& message, std::size_t index) : m_message(&message), m_index(index) {}
        std::size_t operator*() const { return m_index; }
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

    private:
        const Message* m_message;
        std::size_t m_index;
    };
    ChildRange(const Message& message, std::size_t first, std::size_t end)
        : m_message(&message), m_first(first), m_end(end) {}
    Iterator begin() const { return Iterator(*m_message, m_first); }
    Iterator end() const { return Iterator(*m_message, m_end); }

private:
    const Message* m_message;
    std::size_t m_first, m_end;
};

// Whether the part is text to show and to repair (Part::IsText).
bool IsTextPart(const Part& part);
// The charset label that applies (Part::Charset).
std::string CharsetLabel(const Message& message, std::size_t index);

} // namespace kevo
