/*
 * Decodes and encodes the transfer encodings of mail bodies, and tells whether base64 text is well
 * formed. A body can be decoded in pieces, each Feed passing its output to the sink and one Finish
 * after the last Feed flushing what the decoder still has to give, or whole through
 * UndoTransferEncoding. Encodings other than base64 and quoted-printable pass through unchanged
 * both ways of decoding. CleanBase64Check only counts symbols and pads, so its verdict doesn't
 * depend on where the body was cut.
 */
#include "Transfer.h"

#include "Base64.h"
#include "Hex.h"
#include "QuotedPrintable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kevo {
void TransferDecoder::Feed(std::string_view in, const MailSink& sink) {
    if (m_encoding != TransferEncoding::Base64 && m_encoding != TransferEncoding::QuotedPrintable) {
        if (!in.empty())
            sink(in);
        return;
    }
    constexpr std::size_t kPiece = 64 * 1024;
    // Cutting the input keeps m_out small however large the body is. The cut may fall inside a
    // base64 group or an "=XX" escape, so the decoder members must carry their state from piece to
    // piece. m_out is reused, so the sink must not keep the view it is given.
    for (std::size_t at = 0; at < in.size(); at += kPiece) {
        const std::string_view piece = in.substr(at, kPiece);
        m_out.clear();
        if (m_encoding == TransferEncoding::Base64)
            m_base64.Feed(piece, m_out);
        else
            m_qp.Feed(piece, m_out);
        if (!m_out.empty())
            sink(m_out);
    }
}

void TransferDecoder::Finish(const MailSink& sink) {
    m_out.clear();
    if (m_encoding == TransferEncoding::Base64)
        m_base64.Finish(m_out);
    else if (m_encoding == TransferEncoding::QuotedPrintable)
        m_qp.Finish(m_out);
    if (!m_out.empty())
        sink(m_out);
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::string().swap(m_out);
}

void CleanBase64Check::Feed(std::string_view piece) {
    for (const char ch : piece) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        if (c == '=') {
            ++m_pads;
            continue;
        }
        // Data after a pad counts as foreign, so "QQ==QQ==" is not clean although its length
        // divides by four.
        if ((kBase64Values[c] & kBase64ForeignBit) || m_pads > 0)
            m_foreign = true;
        ++m_symbols;
    }
}

bool CleanBase64Check::Clean() const {
    // "QUI=" passes with 3 symbols and 1 pad; "QQ=" fails, as 2 + 1 is no multiple of 4. An empty
    // body passes.
    return !m_foreign && m_pads <= 2 && (m_symbols + m_pads) % 4 == 0 &&
           (m_pads == 0 || m_symbols % 4 != 0);
}

bool IsCleanBase64(std::string_view body) {
    CleanBase64Check check;
    check.Feed(body);
    return check.Clean();
}

// The comparison is exact, so the label must come trimmed and in lower case: "Base64" gives Other.
TransferEncoding TransferEncodingOf(std::string_view label) {
    if (label.empty())
        return TransferEncoding::None;
    for (const auto e : {TransferEncoding::SevenBit, TransferEncoding::EightBit,
                         TransferEncoding::Binary, TransferEncoding::Base64,
                         TransferEncoding::QuotedPrintable}) {
        if (label == TransferEncodingName(e))
            return e;
    }
    return TransferEncoding::Other;
}

std::string_view TransferEncodingName(TransferEncoding encoding) {
    switch (encoding) {
    case TransferEncoding::SevenBit:
        return "7bit";
    case TransferEncoding::EightBit:
        return "8bit";
    case TransferEncoding::Binary:
        return "binary";
    case TransferEncoding::Base64:
        return "base64";
    case TransferEncoding::QuotedPrintable:
        return "quoted-printable";
    case TransferEncoding::None:
    case TransferEncoding::Other:
        break;
    }
    return {};
}

std::string UndoTransferEncoding(TransferEncoding encoding, std::string_view body) {
    if (encoding == TransferEncoding::Base64)
        return DecodeMimeBase64(body);
    if (encoding == TransferEncoding::QuotedPrintable)
        return DecodeQuotedPrintable(body);
    return std::string(body);
}

void AppendQuotedPrintable(std::string& out, std::string_view text, std::string_view lineEnd) {
    out.reserve(out.size() + text.size() + text.size() / 8);
    std::size_t pos = 0;
    // "<=" lets an empty last line run, so text ending in a line break keeps exactly one there.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t column = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            const bool trailingBlank = (c == ' ' || c == '\t') && i + 1 == line.size();
            const bool plain =
                (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !trailingBlank);
            // At a line start: "." can end an SMTP transfer, "From " splits an mbox, "--" can
            // pass for a boundary.
            auto risky = [&] {
                return column == 0 && (c == '.' || (c == 'F' && line.substr(i, 5) == "From ") ||
                                       (c == '-' && line.substr(i, 2) == "--"));
            };
            // Stopping at 75 leaves room for the soft break's "=" within 76 characters. At column
            // 73 an escape would reach 76, so the line breaks first.
            if (column + (plain && !risky() ? 1 : 3) > 75) {
                out += '=';
                out += lineEnd;
                column = 0;
            }
            // risky() is asked again because a break has reset column: a "." that was plain at
            // column 75 now starts a line and becomes "=2E".
            if (plain && !risky()) {
                out.push_back(static_cast<char>(c));
                column += 1;
            } else {
                const char escape[3] = {'=', kHexDigits[c >> 4], kHexDigits[c & 15]};
                out.append(escape, 3);
                column += 3;
            }
        }
        if (last)
            break;
        out += lineEnd;
        pos = end + 1;
    }
}

std::string EncodeQuotedPrintable(std::string_view text, std::string_view lineEnd) {
    std::string out;
    AppendQuotedPrintable(out, text, lineEnd);
    return out;
}

} // namespace kevo
