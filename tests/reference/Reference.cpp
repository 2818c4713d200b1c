#include "Reference.h"

#include <cstddef>
#include <string>

// Written for clarity only: the text is first cut into tokens (bytes and line breaks), and each
// rule is then a few lines over the token list. No state carries between calls.

namespace kevo::reference {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

struct Token {
    bool isBreak = false;
    std::uint8_t byte = 0;
};

// CR LF, a lone CR and a lone LF are each one line break.
std::vector<Token> Tokenize(std::string_view text) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c == kCr) {
            if (i + 1 < text.size() && static_cast<std::uint8_t>(text[i + 1]) == kLf)
                ++i;
            tokens.push_back({true, 0});
        } else if (c == kLf) {
            tokens.push_back({true, 0});
        } else {
            tokens.push_back({false, c});
        }
    }
    return tokens;
}

enum class Mode { Single, Double, Kana };

struct EscapeMatch {
    bool complete = false;
    std::size_t end = 0; // one past the escape
    Mode mode = Mode::Single;
};

// Reads the escape that begins with the "=" at tokens[start]. Line breaks inside it are skipped
// over (they are written either way); "=" may be passed over after "=1", after "=1B(" and, in
// double-byte mode, after "=1B".
EscapeMatch MatchEscape(const std::vector<Token>& tokens, std::size_t start, Mode mode) {
    std::size_t j = start + 1;
    auto peek = [&]() -> int {
        while (j < tokens.size() && tokens[j].isBreak)
            ++j;
        return j < tokens.size() ? tokens[j].byte : -1;
    };
    auto skipEquals = [&]() {
        while (peek() == '=')
            ++j;
    };
    const EscapeMatch none{};

    if (peek() != '1')
        return none;
    ++j;
    skipEquals();
    if (peek() != 'B')
        return none;
    ++j;
    if (mode == Mode::Double)
        skipEquals();
    const int kind = peek();
    if (kind == '$') {
        ++j;
        const int final = peek();
        if (final != 'B' && final != '@')
            return none;
        return {true, j + 1, Mode::Double};
    }
    if (kind == '(') {
        ++j;
        skipEquals();
        const int final = peek();
        if (final == 'I')
            return {true, j + 1, Mode::Kana};
        if (final != 'J' && final != 'B')
            return none;
        return {true, j + 1, Mode::Single};
    }
    return none;
}

} // namespace

int Base64Value(std::uint8_t c) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto pos = kAlphabet.find(static_cast<char>(c));
    return pos == std::string_view::npos ? 100 : static_cast<int>(pos);
}

std::uint16_t JisPairToSjis(std::uint8_t first, std::uint8_t second) {
    const unsigned p = first == 0 ? 0 : (first - 1u) / 2u;
    unsigned t = second + 0x1Fu;
    if (first % 2 == 0)
        t += 0x5Eu;
    if (t >= 0x7Fu)
        t += 1;
    const unsigned lead = (first < 0x5F ? p + 0x71u : p + 0xB1u) % 256u;
    return static_cast<std::uint16_t>((lead * 256u + t) % 65536u);
}

std::string CodeBytes(std::uint16_t code) {
    std::string out;
    const auto high = static_cast<char>(code >> 8);
    const auto low = static_cast<char>(code & 0xFF);
    if (high == 0)
        return out;
    out += high;
    if (low != 0)
        out += low;
    return out;
}

std::string DecodeGroup(std::string_view four) {
    unsigned bits = 0;
    for (char c : four) {
        int v = Base64Value(static_cast<std::uint8_t>(c));
        bits = bits * 64u + static_cast<unsigned>(v == 100 ? 0 : v);
    }
    std::string bytes;
    bytes += static_cast<char>((bits >> 16) & 0xFF);
    bytes += static_cast<char>((bits >> 8) & 0xFF);
    bytes += static_cast<char>(bits & 0xFF);
    if (four[2] == '=' && four[3] == '=')
        return bytes.substr(0, 1);
    if (four[3] == '=')
        return bytes.substr(0, 2);
    return bytes;
}

std::string DecodeEscapedJis(std::string_view text) {
    const std::vector<Token> tokens = Tokenize(text);
    std::string out;
    Mode mode = Mode::Single;
    bool haveFirst = false; // half a pair waits for its second byte
    std::uint8_t first = 0;

    // A byte or line break taken as ordinary text of the current mode.
    auto emitText = [&](const Token& t) {
        if (t.isBreak) {
            out += "\r\n";
        } else if (mode == Mode::Single) {
            if (t.byte != 0) // text never holds a zero byte
                out += static_cast<char>(t.byte);
        } else if (mode == Mode::Kana) {
            if (t.byte >= 0x21 && t.byte <= 0x5F)
                out += static_cast<char>(t.byte + 0x80);
            else if (t.byte != 0)
                out += static_cast<char>(t.byte);
        } else if (!haveFirst) {
            first = t.byte;
            haveFirst = true;
        } else {
            out += CodeBytes(JisPairToSjis(first, t.byte));
            haveFirst = false;
        }
    };

    std::size_t i = 0;
    while (i < tokens.size()) {
        const Token& t = tokens[i];
        // Escapes are looked for wherever a character begins, never inside a pair. Where none
        // stands complete, the "=" is ordinary text and the search goes on at the next byte, so
        // a complete escape inside a broken one is still found.
        if (!t.isBreak && t.byte == '=' && !haveFirst) {
            const EscapeMatch m = MatchEscape(tokens, i, mode);
            if (m.complete) {
                for (std::size_t k = i; k < m.end; ++k)
                    if (tokens[k].isBreak)
                        out += "\r\n";
                mode = m.mode;
                i = m.end;
                continue;
            }
        }
        emitText(t);
        ++i;
    }
    return out; // a lone first byte at the end is dropped
}

namespace {

// The group scan: line breaks restart the grouping and are no part of the data; an incomplete
// group of two or three alphabet characters gives one or two bytes, any other is dropped.
template <class OnGroup> void ScanBase64(std::string_view text, OnGroup onGroup) {
    std::string group;
    auto endGroup = [&] {
        bool alphabet = group.size() >= 2;
        for (char c : group)
            alphabet = alphabet && Base64Value(static_cast<std::uint8_t>(c)) != 100;
        if (alphabet)
            onGroup(DecodeGroup(group + std::string(4 - group.size(), 'A'))
                        .substr(0, group.size() - 1));
        group.clear();
    };
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            endGroup();
            continue;
        }
        group += c;
        if (group.size() == 4) {
            onGroup(DecodeGroup(group));
            group.clear();
        }
    }
    endGroup();
}

} // namespace

std::string DecodeBase64ToEscapedJis(std::string_view text) {
    std::string out;
    ScanBase64(text, [&](const std::string& bytes) {
        for (char b : bytes) {
            if (b == 0)
                continue;
            if (b == 0x1B)
                out += "=1B";
            else
                out += b;
        }
    });
    return out;
}

std::string DecodeBase64ToText(std::string_view text) {
    std::string out;
    ScanBase64(text, [&](const std::string& bytes) {
        for (char b : bytes)
            if (b != 0)
                out += b;
    });
    return out;
}

std::vector<std::uint8_t> DecodeBase64ToBytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    ScanBase64(text, [&](const std::string& bytes) {
        for (char b : bytes)
            out.push_back(static_cast<std::uint8_t>(b));
    });
    return out;
}

namespace {

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// What the "=" at text[i] is: a hex escape (3 characters), a soft break (its length), or nothing.
struct EqualsRead {
    enum Kind { Escape, SoftBreak, Stray } kind = Stray;
    std::size_t length = 1;
};

EqualsRead ReadEquals(std::string_view text, std::size_t i) {
    if (i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]))
        return {EqualsRead::Escape, 3};
    std::size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t'))
        ++j;
    if (j - i - 1 > kMaxSoftBreakBlanks)
        return {};
    if (j == text.size())
        return {EqualsRead::SoftBreak, j - i};
    if (text[j] == '\n')
        return {EqualsRead::SoftBreak, j + 1 - i};
    if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n')
        return {EqualsRead::SoftBreak, j + 2 - i};
    return {};
}

} // namespace

std::string DecodeQuotedPrintable(std::string_view text, bool escapedJis) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (escapedJis && text[i] == '\x1B') {
            out += "=1B";
            ++i;
            continue;
        }
        if (text[i] != '=') {
            out += text[i++];
            continue;
        }
        const EqualsRead r = ReadEquals(text, i);
        if (r.kind == EqualsRead::Escape) {
            const char b = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            out += escapedJis && b == 0x1B ? std::string("=1B") : std::string(1, b);
        } else if (r.kind == EqualsRead::Stray) {
            out += '=';
        }
        i += r.length;
    }
    return out;
}

std::string DecodeJisMail(std::string_view text) {
    // The first "=" other than "=1B" opens the window; every "=" that begins inside it must be
    // quoted-printable.
    std::size_t first = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && text.substr(i, 3) != "=1B") {
            first = i;
            break;
        }
    }
    bool quotedPrintable = first != std::string_view::npos;
    for (std::size_t i = first; quotedPrintable && i < text.size() && i - first < kJisMailWindow;
         ++i)
        if (text[i] == '=' && ReadEquals(text, i).kind == EqualsRead::Stray)
            quotedPrintable = false;
    if (quotedPrintable)
        return DecodeEscapedJis(DecodeQuotedPrintable(text, true));
    std::string escaped; // a real ESC counts as "=1B" in either reading
    for (char c : text)
        escaped += c == '\x1B' ? std::string("=1B") : std::string(1, c);
    return DecodeEscapedJis(escaped);
}

std::string ReadTextFile(std::string_view raw) {
    const auto eof = raw.find('\x1A');
    if (eof != std::string_view::npos)
        raw = raw.substr(0, eof);
    // Editor text never holds a zero byte: the file is read as if its zero bytes were not there.
    std::string bytes(raw);
    std::erase(bytes, '\0');
    std::string out;
    std::string line;
    for (char c : bytes) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += line + "\r\n";
        line.clear();
    }
    if (!line.empty())
        out += line + "\r\n";
    return out;
}

std::string WriteTextFile(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

} // namespace kevo::reference
