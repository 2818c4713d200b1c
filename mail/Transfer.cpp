#include "Transfer.h"

#include "Base64.h"
#include "Hex.h"
#include "QuotedPrintable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kevo {
namespace {

// Set in kBase64Foreign and in no value of the alphabet: one test for four characters.
constexpr std::uint32_t kForeignBit = 64;
static_assert((kBase64Foreign & kForeignBit) != 0);

} // namespace

std::string DecodeMimeBase64(std::string_view body) {
    std::string out(body.size() / 4 * 3 + 3, '\0');
    auto* w = reinterpret_cast<std::uint8_t*>(out.data());
    const auto* p = reinterpret_cast<const std::uint8_t*>(body.data());
    const auto* const end = p + body.size();
    std::uint32_t bits = 0;
    int count = 0;
    while (p < end) {
        // Between line breaks a body is whole groups: four characters at a time while they are.
        if (count == 0) {
            while (end - p >= 4) {
                const std::uint32_t v0 = kBase64Values[p[0]], v1 = kBase64Values[p[1]],
                                    v2 = kBase64Values[p[2]], v3 = kBase64Values[p[3]];
                if ((v0 | v1 | v2 | v3) & kForeignBit)
                    break;
                const std::uint32_t v = v0 << 18 | v1 << 12 | v2 << 6 | v3;
                w[0] = static_cast<std::uint8_t>(v >> 16);
                w[1] = static_cast<std::uint8_t>(v >> 8);
                w[2] = static_cast<std::uint8_t>(v);
                w += 3;
                p += 4;
            }
            if (p == end)
                break;
        }
        const std::uint8_t c = *p++;
        if (c == '=')
            break;
        const std::uint8_t v = kBase64Values[c];
        if (v & kForeignBit)
            continue;
        bits = bits << 6 | v;
        if (++count == 4) {
            w[0] = static_cast<std::uint8_t>(bits >> 16);
            w[1] = static_cast<std::uint8_t>(bits >> 8);
            w[2] = static_cast<std::uint8_t>(bits);
            w += 3;
            count = 0;
            bits = 0;
        }
    }
    // An unpadded last group: two or three characters give one or two bytes.
    if (count >= 2) {
        bits <<= 6 * (4 - count);
        for (int k = 0; k < count - 1; ++k)
            *w++ = static_cast<std::uint8_t>(bits >> (16 - 8 * k));
    }
    out.resize(static_cast<std::size_t>(w - reinterpret_cast<std::uint8_t*>(out.data())));
    return out;
}

std::size_t MimeBase64Size(std::string_view body) {
    std::size_t symbols = 0;
    for (const char ch : body) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == '=')
            break;
        symbols += (kBase64Values[c] & kForeignBit) == 0;
    }
    return symbols / 4 * 3 + (symbols % 4 >= 2 ? symbols % 4 - 1 : 0);
}

bool IsCleanBase64(std::string_view body) {
    std::size_t symbols = 0;
    std::size_t pads = 0;
    for (const char ch : body) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        if (c == '=') {
            ++pads;
            continue;
        }
        if ((kBase64Values[c] & kForeignBit) || pads > 0)
            return false;
        ++symbols;
    }
    return pads <= 2 && (symbols + pads) % 4 == 0 && (pads == 0 || symbols % 4 != 0);
}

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
            if (column + (plain && !risky() ? 1 : 3) > 75) {
                out += '=';
                out += lineEnd;
                column = 0;
            }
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
