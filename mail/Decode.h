#pragma once
// What a reader sees of a message: header values, text parts and attachment names as UTF-8.
// Every Japanese decoding goes through the converters and the diagnosis, so the NEC and IBM
// characters and the lying labels are handled as in the rest of the program.

#include "Charsets.h"
#include "Message.h"

#include <optional>
#include <string>
#include <string_view>

namespace kevo {

// How DecodeBody read a body.
enum class BodyReading {
    AsLabelled,  // the label's charset decoded it cleanly
    AsItStands,  // the label did not fit; nothing to undo, the bytes read as UTF-8 or Shift-JIS
    Repaired,    // the diagnosis undid something the label did not say
};

// Charset-aware body decoding for the mail reader: decode `bytes` by `label` when that decodes
// cleanly, else by diagnosis. `whatEn`, when given, says which was done, in words; `reading`, for
// callers that act on it, the same as a value.
std::string DecodeBody(std::string_view bytes, std::string_view charsetLabel,
                       std::string* whatEn = nullptr, BodyReading* reading = nullptr);

// A header value (as it stands, folded) -> UTF-8: encoded words decoded; raw 8-bit or JIS bytes
// diagnosed. Line breaks and tabs become blanks, so a value cannot grow a second header when
// written back, and runs of blanks one blank.
std::string DecodeHeaderValue(std::string_view raw);

// A header's value after `name`, decoded; empty when there is none.
std::string DecodedHeader(const Part& part, std::string_view name);

// The text of a text part as UTF-8: transfer encoding undone, then decoded by its label (or the
// enclosing part's) where that decodes cleanly, by diagnosis where it does not. `how`, when
// given, receives one line saying what was done when it was more than the label said.
std::string DecodeTextPart(const Message& message, std::size_t index, std::string* how = nullptr);

// For a text part too large to hold twice: the set its label names when DecodeTextPart would read
// it by that label alone (found by reading it once, a piece at a time), else nothing.
std::optional<Charset> ReadsAsLabelled(const Message& message, std::size_t index);
// Its text as UTF-8 in pieces, in order, as DecodeTextPart would give it whole.
void ReadTextAsLabelled(const Part& part, Charset cs, const MailSink& sink);

// The bytes of a part's body with the transfer encoding undone.
std::string DecodedBody(const Part& part);
// The same bytes in pieces, in order, never all held at once.
void ReadDecodedBody(const Part& part, const MailSink& sink);
// Their number, found without making them (an attachment can be most of a large message).
std::size_t DecodedSize(const Part& part);

// The file name a part carries (Content-Disposition filename, else Content-Type name): RFC 2231
// with its charset, RFC 2047 words, or raw bytes of a Japanese encoding, as UTF-8. Empty when none.
std::string AttachmentName(const Part& part);

// A parameter's bytes as UTF-8: by its RFC 2231 charset, else as encoded words, else diagnosed.
std::string DecodeParameterValue(const Parameter& parameter);

} // namespace kevo
