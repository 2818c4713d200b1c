#include "Transfer.h"

#include "Base64.h"
#include "QuotedPrintable.h"

#include <algorithm>
#include <cstdint>

namespace kevo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";

} // namespace

std::string DecodeMimeBase64(std::string_view body) {
    std::string out(body.size() / 4 * 3 + 3, '\0');
    auto* w = reinterpret_cast<std::uint8_t*>(out.data());
    std::uint8_t group[4];
    int count = 0;
    for (const char ch : body) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == '=')
            break;
        if (Base64Value(c) == kBase64Foreign)
            continue;
        group[count++] = c;
        if (count == 4) {
            DecodeBase64Quartet(group[0], group[1], group[2], group[3], w[0], w[1], w[2]);
            w += 3;
            count = 0;
        }
    }
    if (count >= 2) {
        std::uint8_t b[3];
        DecodeBase64Quartet(group[0], group[1], count > 2 ? group[2] : 'A', 'A', b[0], b[1], b[2]);
        for (int k = 0; k < count - 1; ++k)
            *w++ = b[k];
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
        symbols += Base64Value(c) != kBase64Foreign;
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
        if (Base64Value(c) == kBase64Foreign || pads > 0)
            return false;
        ++symbols;
    }
    return pads <= 2 && (symbols + pads) % 4 == 0 && (pads == 0 || symbols % 4 != 0);
}

std::string UndoTransferEncoding(std::string_view encoding, std::string_view body) {
    if (encoding == "base64")
        return DecodeMimeBase64(body);
    if (encoding == "quoted-printable")
        return DecodeQuotedPrintable(body);
    return std::string(body);
}

std::string EncodeBase64Lines(std::string_view bytes, std::string_view lineEnd) {
    const std::size_t groups = (bytes.size() + 2) / 3;
    std::string out(groups * 4 + (groups / 19 + 1) * lineEnd.size(), '\0');
    char* w = out.data();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t n = bytes.size();
    int inLine = 0;
    while (n > 0) {
        const std::uint32_t b0 = p[0];
        const std::uint32_t b1 = n > 1 ? p[1] : 0;
        const std::uint32_t b2 = n > 2 ? p[2] : 0;
        const std::uint32_t v = b0 << 16 | b1 << 8 | b2;
        w[0] = kAlphabet[v >> 18 & 63];
        w[1] = kAlphabet[v >> 12 & 63];
        w[2] = n > 1 ? kAlphabet[v >> 6 & 63] : '=';
        w[3] = n > 2 ? kAlphabet[v & 63] : '=';
        w += 4;
        const std::size_t used = n > 3 ? 3 : n;
        p += used;
        n -= used;
        if (++inLine == 19 || n == 0) {
            w = std::copy(lineEnd.begin(), lineEnd.end(), w);
            inLine = 0;
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return out;
}

std::string EncodeQuotedPrintable(std::string_view text, std::string_view lineEnd) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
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
                out.push_back('=');
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
                column += 3;
            }
        }
        if (last)
            break;
        out += lineEnd;
        pos = end + 1;
    }
    return out;
}

} // namespace kevo
