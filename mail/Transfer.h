#pragma once
// Content-Transfer-Encoding both ways, as mail needs it.
//
// Base64 bodies are read by MimeBase64Decoder (Base64.h), which differs from the editor's repair
// on purpose: in a MIME body a group of four may run across a line break.

#include "Base64.h" // the decoder and the encoder, which bodies and encoded words share
#include "Output.h"
#include "QuotedPrintable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

enum class TransferEncoding : unsigned char {
    None, // no Content-Transfer-Encoding
    SevenBit,
    EightBit,
    Binary,
    Base64,
    QuotedPrintable,
    Other, // a label no reader undoes: the body is taken as it is
};

TransferEncoding TransferEncodingOf(std::string_view lowerLabel);
// The label as written ("7bit", "base64", ...); empty for None and Other.
std::string_view TransferEncodingName(TransferEncoding encoding);

// Base64 and quoted-printable are undone, anything else is the body itself.
std::string UndoTransferEncoding(TransferEncoding encoding, std::string_view body);

// Undoes base64 or quoted-printable (anything else passes as it is) a piece at a time, passing
// on what it decodes in blocks: a body of any size, or bodies nested in encoded bodies, decoded
// or counted in little memory.
class TransferDecoder {
public:
    explicit TransferDecoder(TransferEncoding encoding) : m_encoding(encoding) {}
    void Feed(std::string_view in, const MailSink& sink);
    void Finish(const MailSink& sink);

private:
    TransferEncoding m_encoding;
    MimeBase64Decoder m_base64;
    QuotedPrintableDecoder m_qp;
    std::string m_out;
};

// Whether a standard reader takes this base64 without complaint: alphabet, line breaks and blanks
// only, padding only at the end, whole groups.
bool IsCleanBase64(std::string_view body);
// The same, a piece at a time.
class CleanBase64Check {
public:
    void Feed(std::string_view piece);
    bool Clean() const;

private:
    std::size_t m_symbols = 0, m_pads = 0;
    bool m_foreign = false;
};

// Quoted-printable of text whose line breaks are `lineEnd`: lines kept, "=" and bytes outside
// printable ASCII escaped, trailing blanks escaped, soft breaks keep lines within 76 characters.
std::string EncodeQuotedPrintable(std::string_view text, std::string_view lineEnd);
void AppendQuotedPrintable(std::string& out, std::string_view text, std::string_view lineEnd);

} // namespace kevo
