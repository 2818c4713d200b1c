#include "ViewCodecUtf8.h"

#include "Unicode.h"

#include <type_traits>

namespace kevo {

namespace {

// The length of the valid UTF-8 character whose bytes the byte marks at the start of `text`
// spell, or 0 when they spell none.
std::size_t MarkedCharacter(QStringView text) {
    char bytes[4];
    std::size_t n = 0;
    for (; n < 4 && qsizetype(n) < text.size() && IsByteMark(text[qsizetype(n)]); ++n)
        bytes[n] = char(text[qsizetype(n)].unicode() & 0xFF);
    if (n < 2)
        return 0;
    char32_t c = 0;
    const std::size_t used = ReadUtf8(std::string_view(bytes, n), 0, c);
    return used >= 2 && used <= n && c != kReplacementChar ? used : 0;
}

template <typename Sink>
void EncodeUtf8Display(QStringView text, LineBreakStyle style, Sink& sink) {
    const std::string_view lineBreak = style == LineBreakStyle::Lf   ? std::string_view("\n")
                                       : style == LineBreakStyle::Cr ? std::string_view("\r")
                                                                     : std::string_view("\r\n");
    const qsizetype n = text.size();
    const char16_t* s = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c == u'\n' || c == 0x2028 || c == 0x2029) {
            sink.Bytes(lineBreak);
            continue;
        }
        if (c == u'\r') {
            sink.Bytes(lineBreak);
            if (i + 1 < n && s[i + 1] == u'\n')
                ++i;
            continue;
        }
        if ((c & 0xFF00) == kByteMarkBase) {
            const char byte = char(c & 0xFF);
            if ((c & 0xFF) < 0x80) {
                sink.Bytes(std::string_view(&byte, 1));
                continue;
            }
            // Marks that spell a character together are that character's bytes: how the view
            // holds the characters it keeps for its own use (see the reading below).
            if (const std::size_t length = MarkedCharacter(text.mid(i)); length != 0) {
                char bytes[4] = {};
                for (std::size_t k = 0; k < length && k < sizeof bytes; ++k)
                    bytes[k] = char(s[i + qsizetype(k)] & 0xFF);
                sink.Bytes(std::string_view(bytes, length));
                i += qsizetype(length) - 1;
                continue;
            }
            sink.Lost();
            c = kReplacementChar;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 &&
                   s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        sink.Char(c);
    }
}

// Walks `bytes` as the view shows them, handing `put` each shown character: the byte offset it
// starts at and its one or two UTF-16 units (the second 0 when there is none). A `put` that
// returns bool ends the walk by returning false.
// `lost`, when given, counts the bytes shown as marks that DisplayToUtf8 cannot give back.
template <typename Emit>
void WalkUtf8Display(std::string_view bytes, LineBreakStyle style, Emit&& each,
                     std::size_t* lost = nullptr) {
    bool going = true;
    auto put = [&](std::size_t at, char16_t u1, char16_t u2) {
        if constexpr (std::is_same_v<decltype(each(at, u1, u2)), bool>)
            going = each(at, u1, u2);
        else
            each(at, u1, u2);
    };
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n && going) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == '\r') {
            if (style == LineBreakStyle::CrLf && i + 1 < n && bytes[i + 1] == '\n') {
                put(i, u'\n', 0);
                i += 2;
                continue;
            }
            put(i, style == LineBreakStyle::Cr ? u'\n' : char16_t(kByteMarkBase + b), 0);
            ++i;
            continue;
        }
        if (b == '\n') {
            put(i, style == LineBreakStyle::Lf ? u'\n' : char16_t(kByteMarkBase + b), 0);
            ++i;
            continue;
        }
        if (b < 0x80) {
            put(i, b ? char16_t(b) : kByteMarkBase, 0);
            ++i;
            continue;
        }
        // Two- and three-byte characters (all of Japanese) read in place; the rest, and anything
        // not plainly valid, through ReadUtf8.
        if (i + 2 < n || (i + 1 < n && b < 0xE0)) {
            const unsigned char b1 = static_cast<unsigned char>(bytes[i + 1]);
            if (b >= 0xC2 && b <= 0xDF && (b1 & 0xC0) == 0x80) {
                put(i, char16_t((b & 0x1F) << 6 | (b1 & 0x3F)), 0);
                i += 2;
                continue;
            }
            if (b >= 0xE0 && b <= 0xEF && i + 2 < n) {
                const unsigned char b2 = static_cast<unsigned char>(bytes[i + 2]);
                const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
                const unsigned char high = b == 0xED ? 0x9F : 0xBF; // no surrogates
                if (b1 >= low && b1 <= high && (b2 & 0xC0) == 0x80) {
                    const auto c = char16_t((b & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
                    if (!IsViewOwnCharacter(c)) {
                        put(i, c, 0);
                        i += 3;
                        continue;
                    }
                }
            }
        }
        char32_t c = 0;
        const std::size_t used = ReadUtf8(bytes, i, c);
        if (c == kReplacementChar && bytes.substr(i, 3) != "\xEF\xBF\xBD") {
            if (lost)
                ++*lost;
            put(i, char16_t(kByteMarkBase + b), 0);
            i += 1;
            continue;
        }
        // The view's own characters show as their bytes' marks, so that they save back as
        // they were.
        if (c < 0x10000 && IsViewOwnCharacter(char16_t(c))) {
            for (std::size_t k = 0; k < used; ++k)
                put(i + k, char16_t(kByteMarkBase + static_cast<unsigned char>(bytes[i + k])), 0);
            i += used;
            continue;
        }
        if (c >= 0x10000)
            put(i, QChar::highSurrogate(c), QChar::lowSurrogate(c));
        else
            put(i, char16_t(c), 0);
        i += used;
    }
}

} // namespace

QString Utf8ToDisplay(std::string_view bytes, LineBreakStyle* styleOut, bool* exact) {
    const LineBreakStyle style = DetectLineBreakStyle(bytes);
    if (styleOut)
        *styleOut = style;
    // No shown character takes more units than the bytes it came from.
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    std::size_t lost = 0;
    WalkUtf8Display(
        bytes, style,
        [&](std::size_t, char16_t u1, char16_t u2) {
            *o++ = u1;
            if (u2)
                *o++ = u2;
        },
        &lost);
    out.truncate(o - reinterpret_cast<char16_t*>(out.data()));
    if (exact)
        *exact = lost == 0;
    return out;
}

std::vector<qsizetype> Utf8DisplayOffsets(std::string_view bytes,
                                          const std::vector<std::size_t>& offsets,
                                          qsizetype shownSize) {
    std::vector<qsizetype> at(offsets.size(), 0);
    // Offsets at the end need no walk there when the shown size is known: a repair of the whole
    // text marks it from its start to its end.
    std::size_t need = offsets.size();
    while (shownSize >= 0 && need > 0 && offsets[need - 1] >= bytes.size())
        at[--need] = shownSize;
    std::size_t k = 0;
    qsizetype units = 0;
    WalkUtf8Display(bytes, DetectLineBreakStyle(bytes), [&](std::size_t i, char16_t, char16_t u2) {
        for (; k < need && offsets[k] <= i; ++k)
            at[k] = units;
        units += u2 ? 2 : 1;
        return k < need;
    });
    for (; k < need; ++k)
        at[k] = units;
    return at;
}

std::string DisplayToUtf8(QStringView text, LineBreakStyle style, std::size_t* lost) {
    struct Sink {
        std::string out;
        std::size_t lost = 0;
        void Bytes(std::string_view b) { out.append(b); }
        void Char(char32_t c) {
            if (c < 0x80)
                out.push_back(char(c));
            else
                AppendUtf8(out, c);
        }
        void Lost() { ++lost; }
    } sink;
    sink.out.reserve(std::size_t(text.size()) * 3);
    EncodeUtf8Display(text, style, sink);
    if (lost)
        *lost = sink.lost;
    return std::move(sink.out);
}

std::size_t DisplayUtf8Size(QStringView text, LineBreakStyle style) {
    struct Sink {
        std::size_t size = 0;
        void Bytes(std::string_view b) { size += b.size(); }
        void Char(char32_t c) { size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
        void Lost() {}
    } sink;
    EncodeUtf8Display(text, style, sink);
    return sink.size;
}

} // namespace kevo
