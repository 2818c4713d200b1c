#pragma once
// Header blocks as real mail writes them, read leniently: a field may be folded, a continuation
// may have lost its leading blank ("boundary=..." on a line of its own), a name may hold
// characters no standard allows, and the blank line that ends the block may be missing. Nothing
// here throws or refuses: what cannot be read as intended is kept as it stands and noted.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kevo {

// What the lenient reader guessed about a field, as flags: a writer mends what it can of them.
enum class FieldDefect : unsigned char {
    None = 0,
    LostFoldingBlank = 1, // a continuation line without its leading blank, read as one
    InvalidName = 2,      // the name holds a blank, a control or a byte over 0x7F
};

inline FieldDefect operator|(FieldDefect a, FieldDefect b) {
    return static_cast<FieldDefect>(static_cast<unsigned char>(a) | static_cast<unsigned char>(b));
}
inline bool Has(FieldDefect set, FieldDefect one) {
    return (static_cast<unsigned char>(set) & static_cast<unsigned char>(one)) != 0;
}

struct HeaderField {
    std::string_view name;  // as written, without the ":"
    std::string_view value; // after the ":", folding line breaks included, no final line break
    std::string_view raw;   // the whole field with its final line break, as in the message
    bool validName = true;  // printable ASCII without blank or ":" (what RFC 5322 allows)
    FieldDefect defects = FieldDefect::None;
};

struct HeaderBlock {
    std::vector<HeaderField> fields;
    // The first field of that name (case-blind), or nullptr.
    const HeaderField* Find(std::string_view name) const;
};

// Reads the header block at the start of `text`. Returns the offset of the body: after the blank
// line, or where a line that cannot belong to a header starts (no blank line), or text.size().
// A line that is no field but is followed by more fields and then the blank line is a
// continuation that lost its blank, not the start of the body.
// `sawBlankLine` tells which. A text whose first line is blank has no fields.
std::size_t ReadHeaderBlock(std::string_view text, HeaderBlock& block,
                            bool* sawBlankLine = nullptr);

// Whether `line` (without its line break) starts a field whose name RFC 5322 allows.
bool IsFieldLine(std::string_view line);

// Whether `text` begins as a message does: a block of field lines that ends in a blank line and
// holds at least two of the fields mail programs write (From, To, Subject, Date, Message-ID,
// MIME-Version, Content-Type, Received, ...), or any fields after an mbox "From " line. A UTF-8
// byte-order mark before it is passed over. Only the first `limit` bytes are looked at; a block
// longer than that counts if it held nothing else so far.
bool LooksLikeMessage(std::string_view text, std::size_t limit = 256 * 1024);

// `text` without the UTF-8 byte-order mark it starts with, if any.
std::string_view SkipUtf8Bom(std::string_view text);

// The value with its folding line breaks removed (a continuation that lost its blank gets one).
std::string Unfold(std::string_view value);

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string Lower(std::string_view s);
std::string_view TrimBlanks(std::string_view s);

// A Content-Type or Content-Disposition value: the leading token and its parameters.
struct Parameter {
    std::string name;    // lower case
    std::string value;   // the bytes: quotes and backslashes undone, RFC 2231 %XX decoded
    std::string charset; // RFC 2231 charset when the value was extended, else empty
    bool extended = false;
};

struct ParameterizedValue {
    std::string token; // lower case, e.g. "text/plain", "attachment"; empty when missing
    std::vector<Parameter> parameters;
    // A parameter's value, or nullptr.
    const Parameter* Find(std::string_view name) const;
};

// Lenient: a missing ";" between parameters, blanks around "=", unterminated quotes, comments,
// and RFC 2231 continuations (name*0, name*1*, ...) put back together in order.
ParameterizedValue ParseParameterizedValue(std::string_view unfolded);

} // namespace kevo
