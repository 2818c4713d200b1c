#include "Rewrite.h"

#include "Address.h"
#include "Decode.h"
#include "EncodedWord.h"
#include "Hex.h"
#include "Transfer.h"
#include "Unicode.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_map>

namespace kevo {
namespace {

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 && u != 0x1B && u != 0x0E && u != 0x0F;
    });
}

// Decoded text that may stand in a header as it is: printable ASCII and blanks.
bool IsPlainText(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u < 0x7F) || u == '\t';
    });
}

// The words' base64, without line breaks: the one encoder the bodies use, with no line end.
std::string Base64Of(std::string_view bytes) {
    return EncodeBase64Lines(bytes, {});
}

// Whether decoded text can stand as it is in a 7bit body: no NUL, no lone CR, and no line that
// a reader could take for a boundary ("--...") or an mbox separator ("From ").
bool Plain7bit(std::string_view text, std::string_view eol) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(eol, pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (line.substr(0, 2) == "--" || line.substr(0, 5) == "From " ||
            line.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos)
            return false;
        pos = end + eol.size();
    }
    return true;
}

// The transfer encoding of a text: none where its lines are short plain ASCII that no reader could
// take for a boundary or an mbox separator, base64 where bytes over 0x7F are more than a sixth of
// it, quoted-printable between.
TransferEncoding TextEncoding(bool plain7bit, std::size_t high, std::size_t size) {
    if (plain7bit)
        return TransferEncoding::SevenBit;
    return high * 6 > size ? TransferEncoding::Base64 : TransferEncoding::QuotedPrintable;
}

// A text's line breaks made the message's own, a piece at a time: what the whole-text loop of the
// writer gives. A CR at the end of a piece waits for the next one.
class LineEnds {
public:
    explicit LineEnds(std::string_view eol) : m_eol(eol) {}
    void Feed(std::string_view in, std::string& out) {
        std::size_t pos = 0;
        if (m_cr && !in.empty()) {
            m_cr = false;
            if (in[0] == '\n') {
                out += m_eol;
                pos = 1;
            } else {
                out += '\r';
            }
        }
        while (pos < in.size()) {
            const std::size_t lf = in.find('\n', pos);
            if (lf == std::string_view::npos) {
                std::size_t end = in.size();
                if (in[end - 1] == '\r') {
                    m_cr = true;
                    --end;
                }
                out.append(in, pos, end - pos);
                return;
            }
            std::size_t stop = lf;
            if (stop > pos && in[stop - 1] == '\r')
                --stop;
            out.append(in, pos, stop - pos);
            out += m_eol;
            pos = lf + 1;
        }
    }
    void Finish(std::string& out) {
        if (m_cr)
            out += '\r';
        m_cr = false;
    }

private:
    std::string_view m_eol;
    bool m_cr = false;
};

// What the choice of a transfer encoding needs to know of a text with the message's line breaks,
// gathered a piece at a time: the same answers as the whole-text look and Plain7bit.
class TextLook {
public:
    explicit TextLook(std::string_view eol) : m_crlf(eol == "\r\n") {}
    void Feed(std::string_view in) {
        size += in.size();
        high += CountHighBytes(in);
        std::size_t pos = 0;
        while (pos < in.size()) {
            const std::size_t lf = in.find('\n', pos);
            const std::size_t end = lf == std::string_view::npos ? in.size() : lf;
            Add(in.substr(pos, end - pos));
            if (lf == std::string_view::npos)
                return;
            EndLine(true);
            pos = lf + 1;
        }
    }
    void Finish() {
        if (m_length > 0)
            EndLine(false);
    }
    bool Plain7bit() const { return high == 0 && longest <= 76 && m_plain; }

    std::size_t size = 0, high = 0, longest = 0;

private:
    void Add(std::string_view s) {
        for (std::size_t i = 0; i < s.size() && m_startLength < sizeof m_start; ++i)
            m_start[m_startLength++] = s[i];
        m_length += s.size();
        m_crs += static_cast<std::size_t>(std::count(s.begin(), s.end(), '\r'));
        m_nul = m_nul || s.find('\0') != std::string_view::npos;
    }
    // A line's own characters: without the CR of a CR LF break.
    void EndLine(bool broken) {
        const std::size_t own = broken && m_crlf ? m_length - 1 : m_length;
        const std::size_t crs = broken && m_crlf ? m_crs - 1 : m_crs;
        const std::string_view start(m_start, std::min(own, m_startLength));
        longest = std::max(longest, own);
        if (start.substr(0, 2) == "--" || start.substr(0, 5) == "From " || crs > 0 || m_nul)
            m_plain = false;
        m_length = m_crs = m_startLength = 0;
        m_nul = false;
    }

    bool m_crlf;
    bool m_plain = true, m_nul = false;
    std::size_t m_length = 0, m_crs = 0, m_startLength = 0;
    char m_start[5] = {};
};

// How the writer treats a field, by its name.
enum class FieldKind {
    Address,            // names and comments re-encoded, addresses kept
    ContentType,        // parameters written again when they hold words or bytes
    ContentDisposition, // the same
    Mime,               // other Content-* fields: parameters, never words
    Unstructured,       // text: decoded and written as words where it needs them
};

FieldKind KindOfField(std::string_view name) {
    if (IsAddressField(name))
        return FieldKind::Address;
    if (EqualsNoCase(name, "Content-Type"))
        return FieldKind::ContentType;
    if (EqualsNoCase(name, "Content-Disposition"))
        return FieldKind::ContentDisposition;
    if (name.size() > 8 && EqualsNoCase(name.substr(0, 8), "Content-") &&
        !EqualsNoCase(name, "Content-Description"))
        return FieldKind::Mime;
    return FieldKind::Unstructured;
}

// "name*=" or "name*0*=": a parameter in the form of RFC 2231, which is written again in UTF-8
// (the charset it came in, or its quoting, may not be what readers take).
bool HasExtendedParameter(std::string_view value) {
    for (std::size_t p = value.find('*'); p != std::string_view::npos; p = value.find('*', p + 1)) {
        std::size_t q = p + 1;
        while (q < value.size() &&
               (std::isdigit(static_cast<unsigned char>(value[q])) || value[q] == '*'))
            ++q;
        if (q < value.size() && value[q] == '=')
            return true;
    }
    return false;
}

bool HasSpecials(std::string_view s) {
    return s.find_first_of("()<>[]:;@\\,.\"") != std::string_view::npos;
}

// Splits the text of an unstructured value into an ASCII head, a middle that needs encoding and
// an ASCII tail, at blanks, so that the encoded words stand as words of their own.
std::string EncodeUnstructured(std::string_view v, std::string_view lineEnd) {
    auto needs = [](std::string_view word) {
        return !IsPlainText(word) || word.substr(0, 2) == "=?";
    };
    std::size_t first = std::string_view::npos, last = 0;
    std::size_t pos = 0;
    while (pos < v.size()) {
        while (pos < v.size() && v[pos] == ' ')
            ++pos;
        const std::size_t start = pos;
        while (pos < v.size() && v[pos] != ' ')
            ++pos;
        if (pos > start && needs(v.substr(start, pos - start))) {
            if (first == std::string_view::npos)
                first = start;
            last = pos;
        }
    }
    if (first == std::string_view::npos)
        return std::string(v);
    const std::string separator = std::string(lineEnd) + " ";
    std::string out(v.substr(0, first));
    out += EncodeWords(v.substr(first, last - first), separator);
    out += v.substr(last);
    return out;
}

std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// A display name (already decoded): as it is, quoted, or as encoded words.
std::string EncodePhrase(std::string_view phrase, std::string_view lineEnd) {
    std::string_view core = TrimBlanks(phrase);
    if (core.size() >= 2 && core.front() == '"' && core.back() == '"')
        core = TrimBlanks(core.substr(1, core.size() - 2));
    if (core.empty())
        return std::string(phrase);
    const std::string lead = !phrase.empty() && (phrase[0] == ' ' || phrase[0] == '\t') ? " " : "";
    if (IsPlainText(core))
        return lead + (HasSpecials(core) ? Quote(core) : std::string(core));
    return lead + EncodeWords(core, std::string(lineEnd) + " ");
}

} // namespace

std::string EncodeWords(std::string_view utf8, std::string_view separator) {
    // 75 characters: "=?utf-8?B?" and "?=" leave 63, so 45 bytes per word.
    constexpr std::size_t kBytesPerWord = 45;
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t end = pos;
        while (end < utf8.size()) {
            char32_t c;
            const std::size_t n = ReadUtf8(utf8, end, c);
            if (end + n - pos > kBytesPerWord && end > pos)
                break;
            end += n;
        }
        if (!out.empty())
            out += separator;
        out += "=?utf-8?B?";
        out += Base64Of(utf8.substr(pos, end - pos));
        out += "?=";
        pos = end;
    }
    return out;
}

std::string EncodeHeaderValue(std::string_view v, bool address, std::string_view lineEnd) {
    if (IsPlainText(v) && v.find("=?") == std::string_view::npos)
        return std::string(v);
    if (!address)
        return EncodeUnstructured(v, lineEnd);
    // Display names between the addresses: "," and "<...>" outside quotes end a phrase.
    std::string out;
    std::string phrase;
    bool quoted = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (quoted) {
            phrase.push_back(c);
            if (c == '\\' && i + 1 < v.size())
                phrase.push_back(v[++i]);
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            phrase.push_back(c);
        } else if (c == ',' || c == '<') {
            out += EncodePhrase(phrase, lineEnd);
            if (c == '<' && !phrase.empty() && phrase.back() == ' ')
                out.push_back(' ');
            phrase.clear();
            if (c == ',') {
                out.push_back(',');
                continue;
            }
            const std::size_t close = v.find('>', i);
            const std::size_t end = close == std::string_view::npos ? v.size() : close + 1;
            out += v.substr(i, end - i);
            i = end - 1;
        } else {
            phrase.push_back(c);
        }
    }
    out += EncodePhrase(phrase, lineEnd);
    return out;
}

namespace {

class Writer {
public:
    Writer(const Message& message, RewriteReport& report, const MailSink& sink)
        : m_message(message), m_report(report), m_eol(message.LineEnd()), m_sink(sink) {}

    void Part(std::size_t index);
    // Whatever is still held goes to the sink.
    void Finish() { Pass(); }
    // Writes the message once to learn, for each header that waits on the bytes after it,
    // whether they are ASCII: then none waits, and nothing is held however large.
    void LookAhead();

private:
    void Headers(std::size_t index, const std::vector<std::string>& replaced,
                 std::vector<std::string> added, std::string& out,
                 std::vector<std::string>& notes);
    std::string TextContentType(const kevo::Part& part) const;
    // A text part's header, with its new type and transfer encoding.
    void TextHead(std::size_t index, const kevo::Part& part, TransferEncoding encoding);
    // A text part too large to hold twice, read by its label: looked at a piece at a time, then
    // decoded again and written a piece at a time.
    void StreamText(std::size_t index, const kevo::Part& part, Charset cs);
    std::string ParametersOf(const ParameterizedValue& value, std::string_view skip) const;
    // What has been written goes to the sink unless a header waits on what follows it.
    void Pass() {
        if (m_holds == 0 && !m_out.empty()) {
            m_sink(m_out);
            m_out.clear();
        }
    }
    // A header that waits holds what follows it here: room for all of it at once, not grown by
    // doubling (which would hold it one and a half times over while copying).
    void Hold(const kevo::Part& part) {
        if (m_holds++ == 0)
            m_out.reserve(m_out.size() + part.BodySize() + part.BodySize() / 3 + 1024);
    }
    void PassBlock() {
        if (m_out.size() >= kBlock)
            Pass();
    }
    // A large piece straight to the sink when nothing is held.
    void Emit(std::string_view piece) {
        if (m_holds == 0 && piece.size() >= kBlock) {
            Pass();
            m_sink(piece);
            return;
        }
        m_out += piece;
        PassBlock();
    }

    // A header that waits on what follows it: none once they were looked at.
    bool Waits(std::size_t index) const { return !m_looking && !m_ascii.count(index); }
    bool AsciiAfter(std::size_t index) const {
        const auto it = m_ascii.find(index);
        return it == m_ascii.end() || it->second;
    }
    // While looking: how many bytes that are not ASCII went to the sink so far, and what it
    // says of a part's bytes since then.
    std::uint64_t Looked() {
        if (!m_looking)
            return 0;
        Pass();
        return *m_looking;
    }
    void Look(std::size_t index, std::uint64_t before) {
        if (m_looking)
            m_ascii[index] = Looked() == before;
    }

    static constexpr std::size_t kBlock = 64 * 1024;

    const Message& m_message;
    RewriteReport& m_report;
    std::string_view m_eol;
    const MailSink& m_sink;
    std::string m_out; // written, not yet passed on
    int m_holds = 0;   // headers waiting on the bytes after them (a transfer encoding to name)
    std::uint64_t* m_looking = nullptr;            // while looking ahead: bytes not ASCII so far
    std::unordered_map<std::size_t, bool> m_ascii; // by part: whether what follows its header is
};

bool IsLabelled(TransferEncoding cte) {
    return cte != TransferEncoding::None && cte != TransferEncoding::SevenBit &&
           cte != TransferEncoding::EightBit && cte != TransferEncoding::Binary;
}

void Writer::LookAhead() {
    std::uint64_t notAscii = 0;
    const MailSink count = [&notAscii](std::string_view piece) {
        for (const char c : piece) {
            const auto u = static_cast<unsigned char>(c);
            notAscii += u >= 0x80 || u == 0x1B || u == 0x0E || u == 0x0F;
        }
    };
    RewriteReport unused;
    Writer look(m_message, unused, count);
    look.m_looking = &notAscii;
    look.Part(0);
    look.Finish();
    m_ascii = std::move(look.m_ascii);
}

std::size_t LongestLine(std::string_view s) {
    std::size_t longest = 0;
    for (std::size_t p = 0; p < s.size();) {
        std::size_t lf = s.find('\n', p);
        if (lf == std::string_view::npos)
            lf = s.size();
        longest = std::max(longest, lf - p);
        p = lf + 1;
    }
    return longest;
}

// The longest parameter value written on one line; longer ones go in RFC 2231 sections.
constexpr std::size_t kParameterLine = 60;

std::string Writer::ParametersOf(const ParameterizedValue& value, std::string_view skip) const {
    std::string out;
    for (const Parameter& p : value.parameters) {
        if (p.name == skip)
            continue;
        out += ";";
        out += m_eol;
        out += " ";
        const bool plain =
            IsPlainText(p.value) && !p.extended && p.value.find("=?") == std::string::npos;
        if (plain && p.value.size() <= kParameterLine) {
            out += p.name + "=" + Quote(p.value);
            continue;
        }
        if (plain) {
            // Too long for one line: RFC 2231 sections, which readers put back together.
            for (std::size_t k = 0, at = 0; at < p.value.size(); ++k, at += kParameterLine) {
                if (k > 0)
                    out += ";" + std::string(m_eol) + " ";
                out += p.name + "*" + std::to_string(k) + "=" +
                       Quote(std::string_view(p.value).substr(at, kParameterLine));
            }
            continue;
        }
        // Names and other values that need it: RFC 2231 in UTF-8, and the same as an encoded
        // word under the old name for readers that know only that.
        const std::string text = DecodeParameterValue(p);
        std::string pct;
        for (char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
                pct.push_back(static_cast<char>(c));
            } else {
                pct.push_back('%');
                pct.push_back(kHexDigits[c >> 4]);
                pct.push_back(kHexDigits[c & 15]);
            }
        }
        if (pct.size() <= kParameterLine) {
            out += p.name + "*=utf-8''" + pct;
            continue;
        }
        // In sections of a line each, never splitting a %XX.
        std::size_t at = 0;
        for (std::size_t k = 0; at < pct.size(); ++k) {
            std::size_t end = std::min(pct.size(), at + kParameterLine);
            if (end < pct.size() && pct[end - 1] == '%')
                end -= 1;
            else if (end < pct.size() && end >= 2 && pct[end - 2] == '%')
                end -= 2;
            if (k > 0)
                out += ";" + std::string(m_eol) + " ";
            out += p.name + "*" + std::to_string(k) + "*=" + (k == 0 ? "utf-8''" : "") +
                   pct.substr(at, end - at);
            at = end;
        }
    }
    return out;
}

std::string Writer::TextContentType(const kevo::Part& part) const {
    return "Content-Type: " + std::string(part.Type()) + "; charset=\"utf-8\"" +
           ParametersOf(part.ContentType(), "charset");
}

void Writer::Headers(std::size_t index, const std::vector<std::string>& replaced,
                     std::vector<std::string> added, std::string& out,
                     std::vector<std::string>& notes) {
    const kevo::Part part = m_message.At(index);
    auto isReplaced = [&](std::string_view name) {
        return std::any_of(replaced.begin(), replaced.end(),
                           [&](const std::string& r) { return EqualsNoCase(name, r); });
    };
    const std::size_t fields = part.FieldCount();
    for (std::size_t k = 0; k < fields; ++k) {
        const HeaderField f = part.Field(k);
        const std::string_view name = TrimBlanks(f.name);
        if (!f.validName) {
            // Kept as text under a name readers accept: a raw "件名:" is often the subject.
            const std::string text = DecodeHeaderValue(f.raw);
            out +=
                "X-Kept-Field: " + FoldAtBlanks(EncodeHeaderValue(text, false, m_eol), m_eol, 14);
            out += m_eol;
            notes.push_back("kept a header whose name is no name as X-Kept-Field: " +
                                     text.substr(0, std::min<std::size_t>(text.find(':'), 40)));
            ++m_report.headers;
            continue;
        }
        if (isReplaced(name)) {
            // The new fields stand where the first old one stood.
            for (const std::string& a : added) {
                out += a;
                out += m_eol;
            }
            added.clear();
            continue;
        }
        // Names in raw bytes or in encoded words (which a parameter may not hold) are written
        // again in the form RFC 2231 gives them.
        // A line past the 998 characters RFC 5322 allows is written again, folded.
        const bool wordsOrBytes = !IsAscii(f.value) ||
                                  f.value.find("=?") != std::string_view::npos ||
                                  HasExtendedParameter(f.value) || LongestLine(f.raw) > 998;
        const FieldKind kind = KindOfField(name);
        if (kind == FieldKind::ContentDisposition && wordsOrBytes) {
            const ParameterizedValue d = ParseParameterizedValue(Unfold(f.value));
            out += std::string(name) + ": " + (d.token.empty() ? "attachment" : d.token) +
                   ParametersOf(d, {});
            out += m_eol;
            ++m_report.headers;
            continue;
        }
        if (kind == FieldKind::ContentType && wordsOrBytes) {
            out += std::string(name) + ": " + std::string(part.Type()) +
                   ParametersOf(part.ContentType(), {});
            out += m_eol;
            ++m_report.headers;
            continue;
        }
        // MIME's own fields hold parameters, not words: ASCII stays as written.
        const bool mimeField = kind == FieldKind::Mime || kind == FieldKind::ContentType ||
                               kind == FieldKind::ContentDisposition;
        if (IsAscii(f.value) && (mimeField || f.value.find("=?") == std::string_view::npos) &&
            LongestLine(f.raw) <= 998) {
            std::string_view raw = f.raw;
            while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r'))
                raw.remove_suffix(1);
            // A continuation that lost its blank gets one back, or readers end the header there.
            std::size_t p = 0;
            for (std::size_t lf; (lf = raw.find('\n', p)) != std::string_view::npos; p = lf + 1) {
                out += raw.substr(p, lf + 1 - p);
                if (lf + 1 < raw.size() && raw[lf + 1] != ' ' && raw[lf + 1] != '\t')
                    out += ' ';
            }
            out += raw.substr(p);
            out += m_eol;
            continue;
        }
        if (!IsAscii(f.value))
            notes.push_back("a header in raw 8-bit or JIS bytes: " + std::string(name));
        if (kind == FieldKind::Address) {
            out += std::string(name) + ":" + RewriteAddressValue(f.value, m_eol, name.size() + 1);
        } else {
            out += std::string(name) + ": " +
                   FoldAtBlanks(EncodeHeaderValue(DecodeHeaderValue(f.value), false, m_eol), m_eol,
                                name.size() + 2);
        }
        out += m_eol;
        ++m_report.headers;
    }
    for (const std::string& a : added) {
        out += a;
        out += m_eol;
    }
}

void Writer::Part(std::size_t index) {
    const kevo::Part part = m_message.At(index);
    switch (part.Kind()) {
    case PartKind::Multipart: {
        std::vector<std::string> replaced{"Content-Type"};
        std::vector<std::string> added{"Content-Type: " + std::string(part.Type()) + ";" +
                                       std::string(m_eol) + " boundary=" + Quote(part.Boundary()) +
                                       ParametersOf(part.ContentType(), "boundary")};
        if (index == 0 && !part.Find("MIME-Version"))
            added.insert(added.begin(), "MIME-Version: 1.0");
        // A multipart is never itself encoded; a label saying so only misleads readers. What it
        // is labelled instead depends on the bytes of its parts, so its header waits for them.
        const TransferEncoding cte = part.Encoding();
        const bool labelled = IsLabelled(cte);
        // The header's notes follow those of the parts, as when the header was written last.
        std::vector<std::string> headNotes;
        std::string head;
        const bool wait = labelled && Waits(index);
        if (wait) {
            Hold(part);
        } else {
            if (labelled) {
                replaced.push_back("Content-Transfer-Encoding");
                added.push_back(std::string("Content-Transfer-Encoding: ") +
                                (AsciiAfter(index) ? "7bit" : "8bit"));
            }
            Headers(index, replaced, added, head, headNotes);
            head += m_eol;
            m_out += head;
        }
        const std::uint64_t before = labelled ? Looked() : 0;
        const std::size_t start = m_out.size();
        if (!part.Preamble().empty()) {
            Emit(part.Preamble());
            m_out += m_eol;
        }
        const std::string delimiter = "--" + std::string(part.Boundary());
        for (const std::size_t child : part.Children()) {
            m_out += delimiter;
            m_out += m_eol;
            Part(child);
            m_out += m_eol;
        }
        m_out += delimiter + "--";
        m_out += m_eol;
        if (!part.Closed())
            m_report.notes.push_back("wrote the missing closing boundary");
        Emit(part.Epilogue());
        if (labelled)
            Look(index, before);
        if (labelled && !wait)
            m_report.notes.push_back("a multipart labelled as transfer-encoded: label corrected");
        if (wait) {
            replaced.push_back("Content-Transfer-Encoding");
            added.push_back(std::string("Content-Transfer-Encoding: ") +
                            (IsAscii(std::string_view(m_out).substr(start)) ? "7bit" : "8bit"));
            m_report.notes.push_back("a multipart labelled as transfer-encoded: label corrected");
            Headers(index, replaced, added, head, headNotes);
            head += m_eol;
            m_out.insert(start, head);
            --m_holds;
        }
        m_report.notes.insert(m_report.notes.end(), headNotes.begin(), headNotes.end());
        PassBlock();
        return;
    }
    case PartKind::Message: {
        std::vector<std::string> headNotes;
        std::string head;
        // A decoded message is written as it now stands, 7bit or 8bit by its bytes.
        const bool decoded = part.EncodedMessage();
        const bool wait = decoded && Waits(index);
        if (wait) {
            Hold(part);
        } else if (decoded) {
            Headers(index, {"Content-Transfer-Encoding"},
                    {std::string("Content-Transfer-Encoding: ") +
                     (AsciiAfter(index) ? "7bit" : "8bit")},
                    head, headNotes);
            head += m_eol;
            m_out += head;
        } else {
            Headers(index, {}, {}, head, headNotes);
            head += m_eol;
            m_out += head;
        }
        const std::uint64_t before = decoded ? Looked() : 0;
        const std::size_t start = m_out.size();
        Part(part.FirstChild());
        if (decoded)
            Look(index, before);
        if (wait) {
            Headers(index, {"Content-Transfer-Encoding"},
                    {std::string("Content-Transfer-Encoding: ") +
                     (IsAscii(std::string_view(m_out).substr(start)) ? "7bit" : "8bit")},
                    head, headNotes);
            head += m_eol;
            m_out.insert(start, head);
            --m_holds;
        }
        m_report.notes.insert(m_report.notes.end(), headNotes.begin(), headNotes.end());
        PassBlock();
        return;
    }
    case PartKind::Leaf:
        break;
    }

    if (part.IsText()) {
        if (part.BodySize() >= m_message.LargeBody()) {
            if (const std::optional<Charset> cs = ReadsAsLabelled(m_message, index)) {
                StreamText(index, part, *cs);
                return;
            }
        }
        std::string how;
        std::string text = DecodeTextPart(m_message, index, &how);
        ++m_report.textParts;
        if (!how.empty()) {
            ++m_report.repairedTexts;
            m_report.notes.push_back(how);
        }
        // One kind of line break throughout, the message's own. Most texts have it already and
        // are used as they are; the others are copied once with their line ends changed.
        std::size_t longest = 0, high = 0;
        bool sameEnds = true;
        const bool crlf = m_eol == "\r\n";
        for (std::size_t pos = 0; pos < text.size();) {
            std::size_t end = text.find('\n', pos);
            const bool last = end == std::string::npos;
            if (last)
                end = text.size();
            std::size_t stop = end;
            const bool cr = !last && stop > pos && text[stop - 1] == '\r';
            if (cr)
                --stop;
            if (!last && cr != crlf)
                sameEnds = false;
            longest = std::max(longest, stop - pos);
            pos = end + 1;
        }
        high = CountHighBytes(text);
        std::string changed;
        if (!sameEnds) {
            changed.reserve(text.size() + text.size() / 16);
            for (std::size_t pos = 0; pos < text.size();) {
                std::size_t end = text.find('\n', pos);
                const bool last = end == std::string::npos;
                if (last)
                    end = text.size();
                std::size_t stop = end;
                if (!last && stop > pos && text[stop - 1] == '\r')
                    --stop;
                changed.append(text, pos, stop - pos);
                if (!last)
                    changed += m_eol;
                pos = end + 1;
            }
            std::string().swap(text);
        }
        const std::string_view lines = sameEnds ? std::string_view(text) : changed;
        const TransferEncoding encoding = TextEncoding(
            high == 0 && longest <= 76 && Plain7bit(lines, m_eol), high, lines.size());
        TextHead(index, part, encoding);
        if (encoding == TransferEncoding::SevenBit) {
            Emit(lines);
            return;
        }
        // Encoded a block at a time: whole lines of base64, whole lines of text for
        // quoted-printable, so the result is the same as encoded at once.
        for (std::size_t at = 0; at < lines.size();) {
            std::size_t take = std::min(lines.size() - at, std::size_t(57) * 1024);
            if (encoding == TransferEncoding::Base64) {
                AppendBase64Lines(m_out, lines.substr(at, take), m_eol);
            } else {
                if (at + take < lines.size()) {
                    const std::size_t lf = lines.rfind('\n', at + take - 1);
                    if (lf != std::string_view::npos && lf >= at)
                        take = lf + 1 - at;
                    else if (const std::size_t next = lines.find('\n', at + take);
                             next != std::string_view::npos)
                        take = next + 1 - at;
                    else
                        take = lines.size() - at;
                }
                AppendQuotedPrintable(m_out, lines.substr(at, take), m_eol);
            }
            at += take;
            PassBlock();
        }
        return;
    }

    // Any other part: its bytes as they came, unless its base64 would be found defective.
    Headers(index, {}, {}, m_out, m_report.notes);
    m_out += m_eol;
    // A body in a large encoded message is decoded again as it is written.
    bool damaged = false;
    if (part.Encoding() == TransferEncoding::Base64) {
        CleanBase64Check check;
        part.ReadBody([&check](std::string_view piece) { check.Feed(piece); });
        damaged = !check.Clean();
    }
    if (damaged) {
        Emit(EncodeBase64Lines(DecodedBody(part), m_eol));
        m_report.notes.push_back("wrote the damaged base64 of a part again from the same bytes");
        return;
    }
    part.ReadBody([this](std::string_view piece) { Emit(piece); });
}

void Writer::TextHead(std::size_t index, const kevo::Part& part, TransferEncoding encoding) {
    std::vector<std::string> added{
        TextContentType(part),
        "Content-Transfer-Encoding: " + std::string(TransferEncodingName(encoding))};
    if (index == 0 && !part.Find("MIME-Version"))
        added.insert(added.begin(), "MIME-Version: 1.0");
    Headers(index, {"Content-Type", "Content-Transfer-Encoding"}, added, m_out, m_report.notes);
    m_out += m_eol;
}

void Writer::StreamText(std::size_t index, const kevo::Part& part, Charset cs) {
    ++m_report.textParts;
    TextLook look(m_eol);
    {
        LineEnds ends(m_eol);
        std::string piece;
        ReadTextAsLabelled(part, cs, [&](std::string_view text) {
            piece.clear();
            ends.Feed(text, piece);
            look.Feed(piece);
        });
        piece.clear();
        ends.Finish(piece);
        look.Feed(piece);
        look.Finish();
    }
    const TransferEncoding encoding = TextEncoding(look.Plain7bit(), look.high, look.size);
    TextHead(index, part, encoding);

    // Base64 in whole lines of 57 bytes, quoted-printable in whole lines of text: the same
    // result as the text encoded at once.
    constexpr std::size_t kEncodeBlock = std::size_t(57) * 1024;
    std::string pending;
    const auto encode = [&](bool last) {
        std::size_t take = pending.size();
        if (!last && encoding == TransferEncoding::Base64) {
            take -= take % 57;
        } else if (!last) {
            const std::size_t lf = pending.rfind('\n');
            take = lf == std::string::npos ? 0 : lf + 1;
        }
        if (take == 0)
            return;
        const std::string_view lines = std::string_view(pending).substr(0, take);
        if (encoding == TransferEncoding::Base64)
            AppendBase64Lines(m_out, lines, m_eol);
        else
            AppendQuotedPrintable(m_out, lines, m_eol);
        pending.erase(0, take);
        PassBlock();
    };
    LineEnds ends(m_eol);
    std::string piece;
    const auto put = [&] {
        if (encoding == TransferEncoding::SevenBit) {
            Emit(piece);
            return;
        }
        pending += piece;
        if (pending.size() >= kEncodeBlock)
            encode(false);
    };
    ReadTextAsLabelled(part, cs, [&](std::string_view text) {
        piece.clear();
        ends.Feed(text, piece);
        put();
    });
    piece.clear();
    ends.Finish(piece);
    put();
    if (encoding != TransferEncoding::SevenBit)
        encode(true);
}

} // namespace

void WriteMessage(const Message& message, const MailSink& sink, RewriteReport* report) {
    RewriteReport local;
    Writer writer(message, report ? *report : local, sink);
    // Held whole while their header waits, large ones would cost their size again: looked at
    // first instead, at the cost of a second pass.
    for (std::size_t i = 0; i < message.Size(); ++i) {
        const Part part = message.At(i);
        const bool waits = (part.Kind() == PartKind::Message && part.EncodedMessage()) ||
                           (part.Kind() == PartKind::Multipart && IsLabelled(part.Encoding()));
        if (waits && part.BodySize() >= message.LargeBody()) {
            writer.LookAhead();
            break;
        }
    }
    writer.Part(0);
    writer.Finish();
}

std::string RewriteMessage(const Message& message, RewriteReport* report) {
    std::string out;
    out.reserve(message.Bytes().size() + message.Bytes().size() / 3 + 1024);
    WriteMessage(message, [&out](std::string_view piece) { out += piece; }, report);
    return out;
}

} // namespace kevo
