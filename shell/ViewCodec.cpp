#include "ViewCodec.h"

#include "Cp932.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// The view's tables are built once from the program's code page 932 table; converting is then a
// table look-up per byte or character. Qt's own Shift-JIS codec is not used: it maps 0x5C and 0x7E
// to other characters and drops bytes it cannot decode, which would change the document's bytes.

namespace kevo {

namespace {

bool IsLeadByte(unsigned b) {
    return IsCp932Lead(static_cast<std::uint8_t>(b));
}
bool IsVariationSelector(char16_t c) {
    return c >= 0xFE00 && c <= 0xFE0F;
}

// Characters the view gives a meaning of its own; a code decoding to one of them could not come
// back, so such a code (none exists in code page 932) would show as byte marks.
bool IsReservedForView(char16_t c) {
    return c < 0x80 || IsViewOwnCharacter(c) || IsVariationSelector(c) ||
           (c >= 0xD800 && c <= 0xDFFF);
}

struct Tables {
    // Two-byte codes, indexed by lead << 8 | trail: 0 when invalid, else the character in the low
    // 16 bits and, for an alternative code of a duplicate, its selector number (1, 2, ...) above.
    std::vector<std::uint32_t> dbcs = std::vector<std::uint32_t>(0x10000, 0);
    // Single bytes 0x80-0xFF that are characters (the halfwidth katakana); 0 otherwise.
    std::array<char16_t, 256> sbcs{};
    // Characters to codes: a byte value below 0x100, a two-byte code above; 0 when unmappable.
    std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);
    // (character << 4 | selector number - 1) -> alternative code, sorted.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> alternatives;
};

Tables BuildTables() {
    Tables t;
    // Every code of each character, to find the duplicates.
    std::vector<std::pair<char16_t, std::uint16_t>> codes; // (character, code)
    for (unsigned code = 0x80; code < 0x10000; ++code) {
        if (code >= 0x100 && !IsLeadByte(code >> 8))
            continue;
        const char32_t c = Cp932ToUnicode(static_cast<std::uint16_t>(code));
        if (c && c < 0x10000 && !IsReservedForView(static_cast<char16_t>(c)))
            codes.emplace_back(static_cast<char16_t>(c), static_cast<std::uint16_t>(code));
    }
    std::sort(codes.begin(), codes.end());

    for (unsigned c = 1; c < 0x80; ++c)
        t.encode[c] = static_cast<std::uint16_t>(c);
    for (std::size_t first = 0; first < codes.size();) {
        std::size_t last = first;
        while (last < codes.size() && codes[last].first == codes[first].first)
            ++last;
        const char16_t c = codes[first].first;
        // The preferred code is the table's choice for writing the character; should it have
        // none among them, the lowest code. The others, in ascending order, become the
        // alternatives.
        std::uint16_t preferred = codes[first].second;
        const int chosen = UnicodeToCp932(c);
        for (std::size_t i = first; i < last; ++i)
            if (codes[i].second == chosen)
                preferred = codes[i].second;
        t.encode[c] = preferred;
        std::uint32_t selector = 0;
        for (std::size_t i = first; i < last; ++i) {
            const std::uint16_t code = codes[i].second;
            std::uint32_t entry = c;
            if (code != preferred && selector < 16) {
                ++selector;
                entry |= selector << 16;
                t.alternatives.emplace_back(std::uint32_t{c} << 4 | (selector - 1), code);
            } else if (code != preferred) {
                continue; // more than 16 codes for one character: cannot happen in code page 932
            }
            if (code < 0x100)
                t.sbcs[code] = c;
            else
                t.dbcs[code] = entry;
        }
        first = last;
    }
    std::sort(t.alternatives.begin(), t.alternatives.end());
    // The JIS-table forms of seven characters (as text decoded elsewhere carries them), written
    // as the code page 932 codes of those characters; without this they would become "?".
    for (unsigned c = 0x80; c < 0x10000; ++c) {
        if (t.encode[c] || IsReservedForView(static_cast<char16_t>(c)))
            continue;
        const int code = UnicodeToCp932Lenient(c);
        if (code > 0 && (code < 0x100 || (t.dbcs[code] >> 16) == 0))
            t.encode[c] = static_cast<std::uint16_t>(code);
    }
    return t;
}

const Tables& GetTables() {
    static const Tables tables = BuildTables();
    return tables;
}

std::uint16_t FindAlternative(const Tables& t, char16_t c, char16_t selector) {
    const std::uint32_t key = std::uint32_t{c} << 4 | (selector - 0xFE00u);
    const auto it = std::lower_bound(t.alternatives.begin(), t.alternatives.end(),
                                     std::make_pair(key, std::uint16_t{0}));
    return it != t.alternatives.end() && it->first == key ? it->second : 0;
}

// Walks the view text and hands each piece of output to `sink`: a byte string of 1 or 2 bytes, a
// line break, or an unmappable character. DisplayToSjis and DisplaySjisSize share it so that the
// size limit counts exactly what a save writes.
// A sink with Done() ends the walk as soon as that says true.
template <typename Sink> void EncodeDisplay(QStringView text, Sink&& sink) {
    const Tables& t = GetTables();
    const qsizetype n = text.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        if constexpr (requires { sink.Done(); })
            if (sink.Done())
                return;
        const char16_t c = s[i];
        if (c == u'\n' || c == 0x2028 || c == 0x2029) {
            sink.LineBreak();
        } else if (c == u'\r') {
            sink.LineBreak();
            if (i + 1 < n && s[i + 1] == u'\n')
                ++i;
        } else if ((c & 0xFF00) == kByteMarkBase) {
            sink.Code(c & 0xFF);
        } else if (i + 1 < n && IsVariationSelector(s[i + 1]) && FindAlternative(t, c, s[i + 1])) {
            sink.Code(FindAlternative(t, c, s[i + 1]));
            ++i;
        } else if (const std::uint16_t code = t.encode[c]) {
            sink.Code(code);
        } else if (IsVariationSelector(c)) {
            // A selector that picks no code of ours only picks a glyph: nothing to write.
        } else {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
                ++i; // one "?" for a character beyond the BMP
            sink.Unmappable();
        }
    }
}

std::string_view LineBreakBytes(LineBreakStyle style) {
    switch (style) {
    case LineBreakStyle::Lf:
        return "\n";
    case LineBreakStyle::Cr:
        return "\r";
    case LineBreakStyle::CrLf:
        break;
    }
    return "\r\n";
}

} // namespace

LineBreakStyle DetectLineBreakStyle(std::string_view bytes) {
    const std::size_t cr = bytes.find('\r');
    const std::size_t lf = bytes.find('\n');
    if (cr == std::string_view::npos && lf == std::string_view::npos)
        return LineBreakStyle::CrLf;
    if (bytes.find("\r\n", cr == std::string_view::npos ? 0 : cr) != std::string_view::npos)
        return LineBreakStyle::CrLf;
    return cr < lf ? LineBreakStyle::Cr : LineBreakStyle::Lf;
}

QString SjisToDisplay(std::string_view bytes, LineBreakStyle* styleOut) {
    const Tables& t = GetTables();
    const LineBreakStyle style = DetectLineBreakStyle(bytes);
    if (styleOut)
        *styleOut = style;

    // Every byte gives at most one UTF-16 unit, and a two-byte code at most two.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned b = p[i];
        if (b == '\r') {
            if (style == LineBreakStyle::CrLf && i + 1 < n && p[i + 1] == '\n') {
                *o++ = u'\n';
                i += 2;
                continue;
            }
            *o++ = style == LineBreakStyle::Cr ? u'\n' : char16_t(kByteMarkBase + b);
        } else if (b == '\n') {
            *o++ = style == LineBreakStyle::Lf ? u'\n' : char16_t(kByteMarkBase + b);
        } else if (b < 0x80) {
            *o++ = b ? char16_t(b) : kByteMarkBase;
        } else if (IsLeadByte(b) && i + 1 < n && t.dbcs[b << 8 | p[i + 1]]) {
            const std::uint32_t entry = t.dbcs[b << 8 | p[i + 1]];
            *o++ = static_cast<char16_t>(entry & 0xFFFF);
            if (entry >> 16)
                *o++ = static_cast<char16_t>(0xFE00 + (entry >> 16) - 1);
            i += 2;
            continue;
        } else {
            *o++ = t.sbcs[b] ? t.sbcs[b] : char16_t(kByteMarkBase + b);
        }
        ++i;
    }
    out.truncate(o - reinterpret_cast<char16_t*>(out.data()));
    return out;
}

std::string DisplayToSjis(const QString& text, LineBreakStyle style, int* unmappable) {
    struct Sink {
        std::string out;
        std::string_view lineBreak;
        int unmappable = 0;
        void LineBreak() { out.append(lineBreak); }
        void Code(std::uint16_t code) {
            if (code >= 0x100)
                out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
        void Unmappable() {
            out.push_back('?');
            ++unmappable;
        }
    } sink;
    sink.lineBreak = LineBreakBytes(style);
    // Most text is two bytes per kanji and one per ASCII letter.
    sink.out.reserve(static_cast<std::size_t>(text.size()) * 2);
    EncodeDisplay(text, sink);
    if (unmappable)
        *unmappable = sink.unmappable;
    return std::move(sink.out);
}

std::size_t DisplaySjisSize(QStringView text, LineBreakStyle style) {
    struct Sink {
        std::size_t size = 0;
        std::size_t lineBreak = 0;
        void LineBreak() { size += lineBreak; }
        void Code(std::uint16_t code) { size += code >= 0x100 ? 2 : 1; }
        void Unmappable() { ++size; }
    } sink;
    sink.lineBreak = LineBreakBytes(style).size();
    EncodeDisplay(text, sink);
    return sink.size;
}

bool HasUnmappable(QStringView text) {
    // Only characters outside ASCII can fail; the common all-ASCII paste costs one scan.
    const auto high = std::find_if(text.begin(), text.end(),
                                   [](QChar c) { return c.unicode() >= 0x80; });
    if (high == text.end())
        return false;
    // Counted without writing the bytes: after a repair this is asked of a whole megabyte.
    struct Sink {
        bool found = false;
        bool Done() const { return found; }
        void LineBreak() {}
        void Code(std::uint16_t) {}
        void Unmappable() { found = true; }
    } sink;
    EncodeDisplay(text.sliced(high - text.begin()), sink);
    return sink.found;
}

QString ByteMarkLabel(QChar mark) {
    switch (ByteOfMark(mark)) {
    case 0x00:
        return QStringLiteral("NUL");
    case 0x0A:
        return QStringLiteral("LF");
    case 0x0D:
        return QStringLiteral("CR");
    default:
        return QStringLiteral("<%1>").arg(ByteOfMark(mark), 2, 16, QLatin1Char('0')).toUpper();
    }
}

} // namespace kevo
