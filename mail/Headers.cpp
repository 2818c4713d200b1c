#include "Headers.h"

#include "Hex.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace kevo {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One line of `text` from `pos`: its content without CR LF or LF, and where the next one starts.
struct Line {
    std::string_view text;
    std::size_t next;
};

Line LineAt(std::string_view text, std::size_t pos) {
    const std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    if (end > pos && text[end - 1] == '\r')
        --end;
    return {text.substr(pos, end - pos), next};
}

bool IsNameChar(unsigned char c) {
    return c > 32 && c < 127 && c != ':';
}

// A field name RFC 5322 allows, a legacy blank before the ":" forgiven.
bool IsValidName(std::string_view name) {
    while (!name.empty() && IsBlank(name.back()))
        name.remove_suffix(1);
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return IsNameChar(static_cast<unsigned char>(c));
    });
}

// A line that starts with the name of a field, valid or not: something before a ":", and no
// blank at the start (that would be a folded line).
std::size_t ColonOfField(std::string_view line) {
    if (line.empty() || IsBlank(line[0]))
        return std::string_view::npos;
    const std::size_t colon = line.find(':');
    return colon == 0 ? std::string_view::npos : colon;
}

// "boundary=..." or "charset=..." that lost the blank of its folding: a parameter, not a field.
bool IsOrphanParameter(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    const std::size_t start = i;
    while (i < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '-' || line[i] == '_' ||
            line[i] == '*' || line[i] == '.'))
        ++i;
    if (i == start)
        return false;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    return i < line.size() && line[i] == '=';
}

enum class LineKind { Blank, Field, Continuation, Other };

// `parameters`: the open field is one whose value has MIME parameters (Content-Type,
// Content-Disposition), the only place a lost folding blank is mended; anywhere else such a
// line ends the header, as standard readers take it.
LineKind Classify(std::string_view line, bool haveField, bool parameters) {
    if (line.empty())
        return LineKind::Blank;
    if (IsBlank(line[0]))
        return haveField ? LineKind::Continuation : LineKind::Other;
    // An orphan parameter is checked first: "boundary=..." holds no ":" but a base64 boundary
    // could; a field name never holds "=" before its ":".
    if (haveField && parameters && IsOrphanParameter(line)) {
        const std::size_t colon = line.find(':');
        const std::size_t eq = line.find('=');
        if (colon == std::string_view::npos || eq < colon)
            return LineKind::Continuation;
    }
    if (ColonOfField(line) != std::string_view::npos)
        return LineKind::Field;
    return LineKind::Other;
}

// Whether the lines from `pos` are header lines up to a blank line: then a line before them that
// is no field still belongs to the header. Linear over a block: a scan that says yes met no other
// such line before the blank one, and one that says no ends the block.
bool FieldsFollow(std::string_view text, std::size_t pos) {
    bool field = false;
    while (pos < text.size()) {
        const Line line = LineAt(text, pos);
        if (line.text.empty())
            return field;
        if (IsBlank(line.text[0])) {
            // folded
        } else if (const std::size_t colon = ColonOfField(line.text);
                   colon != std::string_view::npos) {
            field = field || IsValidName(line.text.substr(0, colon));
        } else {
            return false;
        }
        pos = line.next;
    }
    return false;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

const HeaderField* HeaderBlock::Find(std::string_view name) const {
    for (const auto& f : fields) {
        if (EqualsNoCase(TrimBlanks(f.name), name))
            return &f;
    }
    return nullptr;
}

bool IsFieldLine(std::string_view line) {
    const std::size_t colon = ColonOfField(line);
    return colon != std::string_view::npos && IsValidName(line.substr(0, colon));
}

std::size_t ReadHeaderBlock(std::string_view text, HeaderBlock& block, bool* sawBlankLine) {
    block.fields.clear();
    if (sawBlankLine)
        *sawBlankLine = false;
    std::size_t pos = 0;
    std::size_t fieldStart = 0;
    std::size_t valueStart = 0;
    std::size_t valueEnd = 0; // end of the last line of the open field, without its line break
    bool open = false;
    auto close = [&](std::size_t rawEnd) {
        if (!open)
            return;
        HeaderField& f = block.fields.back();
        f.value = text.substr(valueStart, valueEnd - valueStart);
        f.raw = text.substr(fieldStart, rawEnd - fieldStart);
        open = false;
    };
    while (pos < text.size()) {
        const Line line = LineAt(text, pos);
        const bool parameters = !block.fields.empty() &&
                                (EqualsNoCase(block.fields.back().name, "Content-Type") ||
                                 EqualsNoCase(block.fields.back().name, "Content-Disposition"));
        switch (Classify(line.text, !block.fields.empty(), parameters)) {
        case LineKind::Blank:
            close(pos);
            if (sawBlankLine)
                *sawBlankLine = true;
            return line.next;
        case LineKind::Continuation:
            valueEnd = pos + line.text.size();
            break;
        case LineKind::Field: {
            close(pos);
            const std::size_t colon = ColonOfField(line.text);
            HeaderField f;
            f.name = text.substr(pos, colon);
            f.validName = IsValidName(f.name);
            if (!f.validName)
                f.defects = FieldDefect::InvalidName;
            block.fields.push_back(f);
            fieldStart = pos;
            valueStart = pos + colon + 1;
            valueEnd = pos + line.text.size();
            open = true;
            break;
        }
        case LineKind::Other:
            if (open && FieldsFollow(text, line.next)) {
                block.fields.back().defects =
                    block.fields.back().defects | FieldDefect::LostFoldingBlank;
                valueEnd = pos + line.text.size();
                break;
            }
            close(pos);
            return pos;
        }
        pos = line.next;
    }
    close(text.size());
    return text.size();
}

namespace {

// The name of a field as mail programs write them: a letter, then letters, digits, "-" and "_".
// RFC 5322 allows more ("=1B$B" would pass), so a garbled text could pass for a header by it.
bool IsCommonFieldLine(std::string_view line) {
    const std::size_t colon = ColonOfField(line);
    if (colon == std::string_view::npos || !IsFieldLine(line))
        return false;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && IsBlank(name.back()))
        name.remove_suffix(1);
    return std::isalpha(static_cast<unsigned char>(name[0])) &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
           });
}

// Fields that mail programs write and notes, lists and configuration files seldom hold.
bool IsMailField(std::string_view line) {
    static constexpr std::string_view kNames[] = {
        "From",       "To",           "Cc",       "Subject",     "Date",
        "Message-ID", "MIME-Version", "Content-Type", "Content-Transfer-Encoding",
        "Received",   "Return-Path",  "Reply-To", "In-Reply-To", "Delivered-To"};
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && IsBlank(name.back()))
        name.remove_suffix(1);
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [name](std::string_view n) { return EqualsNoCase(name, n); });
}

} // namespace

std::string_view SkipUtf8Bom(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

bool LooksLikeMessage(std::string_view text, std::size_t limit) {
    // A message saved by an editor may carry a byte-order mark before its first field.
    text = SkipUtf8Bom(text);
    const bool cut = text.size() > limit;
    if (cut)
        text = text.substr(0, limit);
    std::size_t pos = 0;
    // An mbox file starts with its "From " line, which says plainly enough that mail follows.
    const bool mbox = text.substr(0, 5) == "From ";
    if (mbox)
        pos = LineAt(text, 0).next;
    if (!IsCommonFieldLine(LineAt(text, pos).text))
        return false;
    // Any text may hold "Word: value" lines (notes, YAML, package stanzas); only a block that
    // names what mail names, and ends as a header ends, is read as one: what the reading of a
    // message leaves out would be lost from a text taken for one.
    int valid = 0, mail = 0;
    const auto enough = [&] { return mbox ? valid >= 1 : mail >= 2; };
    while (pos < text.size()) {
        const Line line = LineAt(text, pos);
        if (line.text.empty())
            return enough();
        if (IsBlank(line.text[0])) {
            // folded
        } else if (IsCommonFieldLine(line.text)) {
            ++valid;
            mail += IsMailField(line.text) ? 1 : 0;
        } else {
            // A damaged field or parameter passes only inside a block already plainly a header.
            const std::size_t colon = ColonOfField(line.text);
            const bool ascii = std::all_of(line.text.begin(), line.text.end(), [](char c) {
                return static_cast<unsigned char>(c) < 128;
            });
            if (!enough() || !ascii ||
                (colon == std::string_view::npos && !IsOrphanParameter(line.text)))
                return false;
        }
        pos = line.next;
    }
    // No blank line: a header longer than what was looked at still counts; a text that is all
    // "Word: value" lines up to its end does not.
    return cut && enough();
}

std::string Unfold(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            continue;
        if (c == '\n') {
            if (i + 1 < value.size() && !IsBlank(value[i + 1]))
                out.push_back(' ');
            continue;
        }
        out.push_back(c);
    }
    return out;
}

const Parameter* ParameterizedValue::Find(std::string_view name) const {
    for (const auto& p : parameters) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

namespace {

std::string PercentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(s[i + 1])) >= 0 &&
            (lo = HexValue(s[i + 2])) >= 0) {
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

void SkipBlanksAndComments(std::string_view s, std::size_t& i) {
    while (i < s.size()) {
        if (IsBlank(s[i]) || s[i] == '\r' || s[i] == '\n') {
            ++i;
        } else if (s[i] == '(') {
            int depth = 0;
            for (; i < s.size(); ++i) {
                if (s[i] == '\\') {
                    if (i + 1 < s.size()) // a backslash that ends the value escapes nothing
                        ++i;
                } else if (s[i] == '(') {
                    ++depth;
                } else if (s[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        } else {
            return;
        }
    }
}

struct Section {
    int index;
    bool extended;
    std::string value;
};

} // namespace

ParameterizedValue ParseParameterizedValue(std::string_view s) {
    ParameterizedValue result;
    std::size_t i = 0;
    SkipBlanksAndComments(s, i);
    {
        std::size_t start = i;
        while (i < s.size() && s[i] != ';' && !IsBlank(s[i]) && s[i] != '(')
            ++i;
        std::string_view token = s.substr(start, i - start);
        if (token.find('=') != std::string_view::npos)
            i = start; // no type at all, only parameters
        else
            result.token = Lower(token);
    }
    // Names in the order first seen, each with what was given for it; the index beside the list
    // keeps many parameters linear.
    struct Given {
        std::string name;
        bool hasPlain = false;
        std::string plain;
        std::vector<Section> sections;
    };
    std::vector<Given> order;
    std::unordered_map<std::string, std::size_t> seen;
    while (i < s.size()) {
        SkipBlanksAndComments(s, i);
        if (i < s.size() && s[i] == ';') {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';' && !IsBlank(s[i]) && s[i] != '"')
            ++i;
        std::string name = Lower(s.substr(nameStart, i - nameStart));
        std::size_t j = i;
        SkipBlanksAndComments(s, j);
        if (j >= s.size() || s[j] != '=' || name.empty()) {
            if (i == nameStart)
                ++i; // a stray character: step over it
            continue;
        }
        i = j + 1;
        SkipBlanksAndComments(s, i);
        std::string value;
        if (i < s.size() && s[i] == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                // After a high byte a backslash is the second byte of a Shift-JIS character in a
                // raw name ("表" is 0x95 0x5C), not an escape of the closing quote.
                if (s[i] == '\\' && i + 1 < s.size() && static_cast<unsigned char>(s[i - 1]) < 0x81)
                    ++i;
                value.push_back(s[i]);
            }
            if (i < s.size())
                ++i;
        } else {
            const std::size_t start = i;
            while (i < s.size() && s[i] != ';' && !IsBlank(s[i]))
                ++i;
            value = std::string(s.substr(start, i - start));
        }

        const std::size_t star = name.find('*');
        std::string base = name.substr(0, star);
        const auto [at, added] = seen.try_emplace(base, order.size());
        if (added)
            order.push_back(Given{std::move(base), false, {}, {}});
        Given& given = order[at->second];
        if (star == std::string::npos) {
            // The first plain value stands.
            if (!given.hasPlain) {
                given.hasPlain = true;
                given.plain = std::move(value);
            }
            continue;
        }
        std::string_view rest = std::string_view(name).substr(star + 1);
        Section section{0, false, std::move(value)};
        if (rest.empty()) {
            section.extended = true;
        } else {
            int index = 0;
            std::size_t k = 0;
            while (k < rest.size() && std::isdigit(static_cast<unsigned char>(rest[k])) &&
                   index < 100000)
                index = index * 10 + (rest[k++] - '0');
            section.index = index;
            section.extended = k < rest.size() && rest[k] == '*';
        }
        given.sections.push_back(std::move(section));
    }

    for (Given& given : order) {
        Parameter p;
        p.name = std::move(given.name);
        if (!given.sections.empty()) {
            auto& parts = given.sections;
            std::stable_sort(parts.begin(), parts.end(),
                             [](const Section& a, const Section& b) { return a.index < b.index; });
            for (std::size_t k = 0; k < parts.size(); ++k) {
                std::string_view v = parts[k].value;
                if (parts[k].extended) {
                    if (k == 0) {
                        // charset'language'value
                        const std::size_t q1 = v.find('\'');
                        const std::size_t q2 =
                            q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
                        if (q2 != std::string_view::npos) {
                            p.charset = std::string(v.substr(0, q1));
                            v = v.substr(q2 + 1);
                        }
                        p.extended = true;
                    }
                    p.value += PercentDecode(v);
                } else {
                    p.value += v;
                }
            }
        } else {
            p.value = std::move(given.plain);
        }
        result.parameters.push_back(std::move(p));
    }
    return result;
}

} // namespace kevo
