#pragma once
// The repaired message: the same structure and headers, every text part re-encoded as UTF-8
// (label corrected, 7bit, quoted-printable or base64 as its lines need), every header that needs
// it re-encoded as UTF-8 encoded words, every other part's bytes as they came. What a standard
// reader would find defective in the structure is mended on the way: a missing closing boundary
// is written, a missing blank line after the header is written, a field whose name is no name is
// left out, base64 a reader would complain of is written again from the same bytes.

#include "Message.h"
#include "Output.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

struct RewriteReport {
    std::size_t textParts = 0;      // re-encoded as UTF-8
    std::size_t repairedTexts = 0;  // of those, decoded otherwise than their label said
    std::size_t headers = 0;        // re-encoded
    std::vector<std::string> notes; // one line each: what was mended or left out
};

std::string RewriteMessage(const Message& message, RewriteReport* report = nullptr);
// The same, passed to `sink` piece by piece as it is made.
void WriteMessage(const Message& message, const MailSink& sink, RewriteReport* report = nullptr);

// UTF-8 text -> "=?utf-8?B?...?=" words of at most 75 characters, split between characters,
// joined by `separator` (a folding line break and a blank, in a header).
std::string EncodeWords(std::string_view utf8, std::string_view separator);

// A decoded header value -> its field value as written: ASCII as it is, the runs that need it as
// encoded words. `address`: a header of addresses, where only display names may be encoded.
std::string EncodeHeaderValue(std::string_view utf8, bool address, std::string_view lineEnd);

} // namespace kevo
