#include "Message.h"

#include "Transfer.h"

#include <cstring>

namespace kevo {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool AllBlank(std::string_view s) {
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    }
    return true;
}

// A line of `text` starting at `pos`: where it ends (before CR LF or LF) and where the next begins.
std::size_t NextLine(std::string_view text, std::size_t pos, std::size_t& end) {
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (!lf) {
        end = text.size();
        return text.size();
    }
    end = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    return end + 1;
}

// The length of the line break that ends just before `pos` (0, 1 or 2), not reaching before `from`.
std::size_t BreakBefore(std::string_view text, std::size_t pos, std::size_t from) {
    if (pos > from && text[pos - 1] == '\n')
        return pos - 1 > from && text[pos - 2] == '\r' ? 2 : 1;
    return 0;
}

// A boundary for a multipart that lost its parameter: the first line that looks like a delimiter.
std::string GuessBoundary(std::string_view body) {
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end;
        const std::size_t next = NextLine(body, pos, end);
        std::string_view line = body.substr(pos, end - pos);
        if (StartsWith(line, "--") && line.size() > 2) {
            line.remove_prefix(2);
            while (!line.empty() &&
                   (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            if (!line.empty() && line.find(' ') == std::string_view::npos)
                return std::string(line);
        }
        pos = next;
    }
    return {};
}

// type "/" subtype, each a non-empty RFC 2045 token.
bool IsMediaType(std::string_view token, std::size_t slash) {
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= token.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto c = static_cast<unsigned char>(token[i]);
        if (i == slash)
            continue;
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?=", c))
            return false;
    }
    return true;
}

} // namespace

std::string Defect::Text() const {
    switch (kind) {
    case PartDefect::NoBlankLine:
        return "no blank line after the header";
    case PartDefect::InvalidFieldName:
        return "a header name that is not one: " + detail;
    case PartDefect::NoMediaType:
        return "Content-Type without a type: " + detail;
    case PartDefect::NestedTooDeep:
        return "nested too deep: read as one body";
    case PartDefect::DecodedTooLarge:
        return "encoded messages nested past what is read: kept as one body";
    case PartDefect::NoBoundary:
        return "multipart without a boundary";
    case PartDefect::BoundaryGuessed:
        return "multipart boundary taken from its body";
    case PartDefect::NoPartInside:
        return "no part between the boundaries: read as one body";
    case PartDefect::NoClosingBoundary:
        return "the closing boundary is missing";
    }
    return {};
}

// The byte-order mark an editor may have saved before the first field belongs to no field.
Message::Message(std::string_view bytes) : m_bytes(SkipUtf8Bom(bytes)) {
    bytes = m_bytes;
    std::size_t end;
    NextLine(bytes, 0, end);
    m_lineEnd = end > 0 && end < bytes.size() && bytes[end - 1] == '\r' ? "\r\n" : "\n";
    ReadPart(bytes, static_cast<std::size_t>(-1), 0, false);
}

std::size_t Message::ReadPart(std::string_view text, std::size_t parent, int depth, bool digest) {
    const std::size_t index = m_parts.size();
    m_parts.emplace_back();
    {
        Part& part = m_parts[index];
        part.parent = parent;
        part.depth = depth;
        bool blank = false;
        const std::size_t bodyStart = ReadHeaderBlock(text, part.headers, &blank);
        part.blankLine = blank;
        if (!part.headers.fields.empty()) {
            const std::string_view last = part.headers.fields.back().raw;
            std::size_t end = static_cast<std::size_t>(last.data() + last.size() - text.data());
            end -= BreakBefore(text, end, 0);
            part.headerBytes = text.substr(0, end);
        }
        if (!blank && bodyStart < text.size())
            part.defects.push_back({PartDefect::NoBlankLine, {}});
        part.body = text.substr(bodyStart);
        for (const auto& f : part.headers.fields) {
            if (!f.validName)
                part.defects.push_back(
                    {PartDefect::InvalidFieldName, std::string(f.name.substr(0, 40))});
        }

        if (const HeaderField* f = part.headers.Find("Content-Type")) {
            part.contentType = ParseParameterizedValue(Unfold(f->value));
            const std::string& token = part.contentType.token;
            const std::size_t slash = token.find('/');
            if (IsMediaType(token, slash))
                part.type = token;
            else
                part.defects.push_back({PartDefect::NoMediaType, token.substr(0, 40)});
        }
        if (part.type.empty())
            part.type = digest ? "message/rfc822" : "text/plain";
        if (const HeaderField* f = part.headers.Find("Content-Transfer-Encoding"))
            part.transferEncoding = Lower(TrimBlanks(Unfold(f->value)));
    }

    Part& part = m_parts[index];
    if (depth >= kMaxDepth) {
        if (StartsWith(part.type, "multipart/") || StartsWith(part.type, "message/"))
            part.defects.push_back({PartDefect::NestedTooDeep, {}});
        return index;
    }
    if (StartsWith(part.type, "multipart/")) {
        part.kind = PartKind::Multipart;
        if (const Parameter* b = part.contentType.Find("boundary"))
            part.boundary = b->value;
        Split(index);
    } else if (part.type == "message/rfc822" || part.type == "message/global") {
        std::string_view inner = part.body;
        if (part.transferEncoding == "base64" || part.transferEncoding == "quoted-printable") {
            // Each encoded layer is a copy: messages nested in encoded messages would cost
            // their size once per layer. Past twice the message (and a few MB), a layer is kept
            // as it came, which the writer copies whole.
            if (m_decodedBytes + inner.size() > 2 * m_bytes.size() + (std::size_t(16) << 20)) {
                part.defects.push_back({PartDefect::DecodedTooLarge, {}});
                return index;
            }
            m_decodedBytes += inner.size();
            m_decoded.push_back(UndoTransferEncoding(part.transferEncoding, inner));
            inner = m_decoded.back();
            part.messageBody = true;
        }
        part.kind = PartKind::Message;
        const std::size_t child = ReadPart(inner, index, depth + 1, false);
        m_parts[index].children.push_back(child);
    }
    return index;
}

void Message::Split(std::size_t index) {
    const std::string_view body = m_parts[index].body;
    std::string boundary = m_parts[index].boundary;
    if (boundary.empty()) {
        boundary = GuessBoundary(body);
        m_parts[index].boundary = boundary;
        m_parts[index].defects.push_back(
            {boundary.empty() ? PartDefect::NoBoundary : PartDefect::BoundaryGuessed, {}});
    }
    struct Delimiter {
        std::size_t start, next;
    };
    std::vector<Delimiter> delimiters;
    bool closed = false;
    std::size_t closeNext = body.size();
    if (!boundary.empty()) {
        const std::string dashes = "--" + boundary;
        std::size_t pos = 0;
        while (pos < body.size()) {
            std::size_t end;
            const std::size_t next = NextLine(body, pos, end);
            const std::string_view line = body.substr(pos, end - pos);
            if (StartsWith(line, dashes)) {
                const std::string_view rest = line.substr(dashes.size());
                if (StartsWith(rest, "--")) {
                    delimiters.push_back({pos, next});
                    closed = true;
                    closeNext = next;
                    break;
                }
                if (AllBlank(rest))
                    delimiters.push_back({pos, next});
            }
            pos = next;
        }
    }
    Part& part = m_parts[index];
    if (delimiters.empty() || (closed && delimiters.size() == 1)) {
        part.kind = PartKind::Leaf;
        part.defects.push_back({PartDefect::NoPartInside, {}});
        return;
    }
    part.closed = closed;
    if (!closed)
        part.defects.push_back({PartDefect::NoClosingBoundary, {}});
    part.preamble = body.substr(0, delimiters[0].start - BreakBefore(body, delimiters[0].start, 0));
    part.epilogue = closed ? body.substr(closeNext) : std::string_view();
    const bool digest = part.type == "multipart/digest";
    const int depth = part.depth;
    const std::size_t parts = closed ? delimiters.size() - 1 : delimiters.size();
    for (std::size_t k = 0; k < parts; ++k) {
        const std::size_t start = delimiters[k].next;
        std::size_t end = k + 1 < delimiters.size() ? delimiters[k + 1].start : body.size();
        if (k + 1 < delimiters.size())
            end -= BreakBefore(body, end, start);
        const std::size_t child =
            ReadPart(body.substr(start, end - start), index, depth + 1, digest);
        m_parts[index].children.push_back(child);
    }
}

bool IsTextPart(const Part& part) {
    if (part.kind != PartKind::Leaf || part.type.compare(0, 5, "text/") != 0)
        return false;
    if (const HeaderField* f = part.headers.Find("Content-Disposition")) {
        const ParameterizedValue d = ParseParameterizedValue(Unfold(f->value));
        if (d.token == "attachment" || d.Find("filename"))
            return false;
    }
    return part.contentType.Find("name") == nullptr;
}

std::string CharsetLabel(const Message& message, std::size_t index) {
    while (index < message.Size()) {
        const Part& part = message.At(index);
        if (const Parameter* p = part.contentType.Find("charset")) {
            const std::string_view label = TrimBlanks(p->value);
            if (!label.empty())
                return std::string(label);
        }
        index = part.parent;
    }
    return {};
}

} // namespace kevo
