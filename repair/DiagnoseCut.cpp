// Cutting a text into parts: a header block, base64 blocks (quoted ones too), and runs of text,
// a run of JIS lines apart from a run of 8-bit lines.

#include "DiagnoseParts.h"

#include "Base64.h"

#include <algorithm>
#include <cctype>

namespace kevo::diagnosis {

namespace {

struct Line {
    std::size_t begin, end, next; // end excludes the line break; next is the following line
};

// Quote marks at the start of a line: ">" then any of ">", " ", tab.
std::size_t QuoteLength(std::string_view s) {
    if (s.empty() || s[0] != '>')
        return 0;
    std::size_t n = 1;
    while (n < s.size() && n < 16 && (s[n] == '>' || s[n] == ' ' || s[n] == '\t'))
        ++n;
    return n;
}

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A line of base64: the alphabet, padding at the end only; at least `least` characters.
bool IsBase64Line(std::string_view s, std::size_t least) {
    if (s.size() < least)
        return false;
    std::size_t n = s.size();
    std::size_t pad = 0;
    while (pad < 2 && n > 0 && s[n - 1] == '=') {
        --n;
        ++pad;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!IsB64(static_cast<unsigned char>(s[i])))
            return false;
    }
    return n > 0;
}

// Whether a line of the alphabet too short to tell by its letters is a line of text encoded
// whole: decoded, it is text (no control byte but tab, ESC and the line breaks; or UTF-16) that
// ends in a line break, which a word that merely looks encoded almost never gives.
bool EncodesALine(std::string_view token) {
    if (token.size() < 4 || token.size() > 80 || !IsBase64Line(token, 4))
        return false;
    // (Decoded on the stack: a text of short lines asks this of every line.)
    std::uint8_t buffer[128];
    static_assert(80 / 4 * 3 + 3 + Base64Decoder::kMaxFinishOutput <= sizeof buffer);
    Base64Decoder decoder(Base64Output::Bytes);
    const auto* in = reinterpret_cast<const std::uint8_t*>(token.data());
    std::uint8_t* w = decoder.FeedRaw(in, in + token.size(), buffer);
    w = decoder.FinishRaw(w);
    const std::string_view bytes(reinterpret_cast<const char*>(buffer),
                                 static_cast<std::size_t>(w - buffer));
    const std::size_t n = bytes.size();
    if (n >= 4 && n % 2 == 0 &&
        ((bytes[n - 2] == '\n' && bytes[n - 1] == '\0') ||
         (bytes[n - 2] == '\0' && bytes[n - 1] == '\n')))
        return true; // UTF-16
    if (n < 2 || bytes.back() != '\n')
        return false;
    return std::none_of(bytes.begin(), bytes.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1B;
    });
}

bool IsHeaderLine(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-'))
        ++i;
    return i > 0 && i < s.size() && s[i] == ':';
}

enum class LineKind : std::uint8_t { Ascii, Jis, High };

LineKind KindOfLine(std::string_view s) {
    bool jis = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80)
            return LineKind::High;
        if (c == 0x1B || (c == '=' && (s.substr(i, 4) == "=1B$" || s.substr(i, 4) == "=1B(")))
            jis = true;
    }
    return jis ? LineKind::Jis : LineKind::Ascii;
}

// Whether JIS two-byte codes are still shifted in at the end of `line`, given `open` before it.
bool JisOpenAfter(std::string_view line, bool open) {
    for (std::size_t i = line.find('\x1B'); i != std::string_view::npos && i + 2 < line.size();
         i = line.find('\x1B', i + 1)) {
        if (line[i + 1] == '$')
            open = true;
        else if (line[i + 1] == '(')
            open = false;
    }
    return open;
}

} // namespace

// `qp`: the text is quoted-printable throughout, so a line of the alphabet that ends in "=" is
// one cut by a soft break, not a base64 block of its own.
std::vector<Part> Cut(std::string_view s, bool qp) {
    // Lines are read where they lie: a list of every line of a text of megabytes would cost more
    // than the cutting.
    auto lineAt = [s](std::size_t pos) -> Line {
        std::size_t lf = s.find('\n', pos);
        if (lf == std::string_view::npos)
            return {pos, s.size(), s.size()};
        return {pos, lf, lf + 1};
    };
    auto text = [s](const Line& l) { return s.substr(l.begin, l.end - l.begin); };
    std::vector<Part> parts;
    auto addText = [&](std::size_t from, std::size_t to) {
        if (from >= to)
            return;
        if (!parts.empty() && parts.back().kind == PartKind::Text)
            parts.back().end = to;
        else
            parts.push_back({from, to, PartKind::Text, {}});
    };
    std::size_t pos = 0;
    // A header block first: header lines and their continuations, up to a blank line; not when
    // the text is that one line.
    if (!s.empty() && IsHeaderLine(text(lineAt(0))) && lineAt(0).next < s.size()) {
        std::size_t j = lineAt(0).next;
        while (j < s.size()) {
            const Line l = lineAt(j);
            std::string_view v = text(l);
            if (TrimEnd(v).empty()) {
                j = l.next;
                break;
            }
            if (!(v[0] == ' ' || v[0] == '\t' || IsHeaderLine(v)))
                break;
            j = l.next;
        }
        parts.push_back({0, j, PartKind::Header, {}});
        pos = j;
    }
    std::size_t textFrom = pos;
    // Inside JIS that an escape opened on an earlier line, a line of two-byte codes can be all
    // letters and digits: it continues the run, and starts no block. A blank line ends the run
    // (a writer that lost its closing escape must not hide a block further down).
    bool jisOpen = false;
    while (pos < s.size()) {
        const Line first = lineAt(pos);
        std::string_view l = text(first);
        if (jisOpen || l.find('\x1B') != std::string_view::npos) {
            jisOpen = !TrimEnd(l).empty() && JisOpenAfter(l, jisOpen);
            pos = first.next;
            continue;
        }
        std::size_t q = QuoteLength(l);
        std::string_view prefix = l.substr(0, q);
        // A base64 block: lines of the alphabet with the same quote marks, all as long as the
        // first but the last, which may be shorter. (UTF-7 is of the alphabet too, but its lines
        // are as long as the text makes them.)
        std::size_t j = pos, count = 0, chars = 0, width = 0, lastLine = pos;
        bool lower = false, upper = false, digit = false, ended = false, padded = false;
        while (j < s.size() && !ended) {
            const Line line = lineAt(j);
            std::string_view m = text(line);
            if (count > 0 && TrimEnd(m) == TrimEnd(prefix)) {
                // Blank lines inside a block whose lines so far are all full: when a full line,
                // or a last one that is plainly base64, follows, they are part of it. Cut there,
                // each half would lose the character its seam goes through.
                std::size_t k = line.next;
                while (k < s.size() && TrimEnd(text(lineAt(k))) == TrimEnd(prefix))
                    k = lineAt(k).next;
                if (k >= s.size())
                    break;
                std::string_view after = text(lineAt(k));
                if (after.substr(0, q) != prefix || QuoteLength(after) != q)
                    break;
                std::string_view next = TrimEnd(after.substr(q));
                // A shorter last line must show it is base64 (padding, or whole groups with a
                // digit or a capital inside), not be a word such as "Thanks" below the block.
                const bool coded =
                    next.size() < width && !next.empty() &&
                    (next.back() == '=' ||
                     (next.size() % 4 == 0 &&
                      next.find_first_of("0123456789+/ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1) !=
                          std::string_view::npos));
                if (!IsBase64Line(next, 4) || !(next.size() == width || coded))
                    break;
                j = k;
                continue;
            }
            if (m.substr(0, q) != prefix || QuoteLength(m) != q)
                break;
            std::string_view body = TrimEnd(m.substr(q));
            // (The last line of a block may hold a single group that lost its padding.)
            if (!IsBase64Line(body, count > 0 ? 2 : 4) || (count > 0 && body.size() > width))
                break;
            if (count == 0)
                width = body.size();
            for (std::size_t k = 0; k < body.size() && !(lower && upper && digit); ++k) {
                const char c = body[k];
                lower |= c >= 'a' && c <= 'z';
                upper |= c >= 'A' && c <= 'Z';
                digit |= (c >= '0' && c <= '9') || c == '+' || c == '/';
            }
            chars += body.size();
            ++count;
            lastLine = j;
            j = line.next;
            padded = body.back() == '=';
            ended = padded || body.size() < width || width % 4 != 0;
        }
        // Digits are the surest sign; a long block, or one that is the whole text, needs none.
        bool whole = pos == 0 && s.substr(j).find_first_not_of(" \t\r\n") == std::string_view::npos;
        // A line whose length is no multiple of four is a block's last, or one whose writer left
        // off the padding: alone, only when it is the whole text.
        bool shaped = width % 4 == 0 ? count == 1 || width >= 16 : count == 1 && (padded || whole);
        if (qp && count == 1 && padded)
            shaped = false;
        // A line too short to tell by its letters tells by what it decodes to.
        const bool encodedLine = count == 1 && !qp && EncodesALine(TrimEnd(l.substr(q)));
        if (count > 0 &&
            ((chars >= 16 && lower && upper && (digit || chars >= 32 || whole) && shaped) ||
             encodedLine)) {
            addText(textFrom, pos);
            parts.push_back({pos, j, PartKind::Base64, std::string(prefix)});
            pos = j;
            textFrom = pos;
            continue;
        }
        // Lines of the alphabet that make no block (hex digests, xxd dumps): a block starting on
        // any line but the run's last would end where this one did, with fewer characters and no
        // letter this one lacked, so it is no block either. Only the last line, which may be
        // shorter and so start a narrower block, is looked at again: one pass, not one per line.
        pos = count > 1 ? lastLine : first.next;
    }
    addText(textFrom, s.size());

    // Blank lines around a block are no part of their own: they go with the part before (or,
    // at the start, the part after).
    std::vector<Part> merged;
    for (const Part& p : parts) {
        bool blank = p.kind == PartKind::Text &&
                     s.substr(p.begin, p.end - p.begin).find_first_not_of(" \t\r\n") ==
                         std::string_view::npos;
        if (blank && !merged.empty()) {
            merged.back().end = p.end;
        } else if (!merged.empty() && merged.back().kind == PartKind::Text &&
                   merged.back().begin == 0 && merged.size() == 1 &&
                   s.substr(0, merged.back().end).find_first_not_of(" \t\r\n") ==
                       std::string_view::npos) {
            Part q = p;
            q.begin = 0;
            merged.back() = q;
        } else {
            merged.push_back(p);
        }
    }
    parts.swap(merged);

    // A text part that holds both JIS lines and 8-bit lines is two garbles: cut it where the
    // kind changes (ASCII lines go with the lines before them).
    std::vector<Part> out;
    for (const Part& p : parts) {
        if (p.kind != PartKind::Text) {
            out.push_back(p);
            continue;
        }
        std::vector<Part> pieces;
        LineKind current = LineKind::Ascii;
        for (std::size_t pos = p.begin; pos < p.end;) {
            std::size_t lf = s.find('\n', pos);
            std::size_t next = lf == std::string_view::npos || lf >= p.end ? p.end : lf + 1;
            LineKind k = KindOfLine(s.substr(pos, next - pos));
            if (pieces.empty()) {
                pieces.push_back({pos, next, PartKind::Text, {}});
            } else if (k != LineKind::Ascii && current != LineKind::Ascii && k != current) {
                pieces.push_back({pos, next, PartKind::Text, {}});
            } else {
                pieces.back().end = next;
            }
            if (k != LineKind::Ascii)
                current = k;
            pos = next;
        }
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

// The head of `s` to compare chains on: whole lines up to kSample bytes.
std::string_view Sample(std::string_view s) {
    if (s.size() <= kSample)
        return s;
    std::size_t cut = s.rfind('\n', kSample);
    if (cut == std::string_view::npos || cut < kSample / 2)
        cut = kSample - 1;
    return s.substr(0, cut + 1);
}

// Quote marks off every line of a quoted block, and back on.
std::string Unquote(std::string_view s, std::size_t q) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t lf = s.find('\n', pos);
        std::size_t next = lf == std::string_view::npos ? s.size() : lf + 1;
        std::string_view line = s.substr(pos, next - pos);
        out += line.substr(std::min(q, line.size()));
        pos = next;
    }
    return out;
}

std::string Requote(std::string_view text, const std::string& prefix) {
    std::string out;
    out.reserve(text.size() + text.size() / 32 * prefix.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t lf = text.find('\n', pos);
        std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        out += prefix;
        out += text.substr(pos, next - pos);
        pos = next;
    }
    return out;
}

} // namespace kevo::diagnosis
