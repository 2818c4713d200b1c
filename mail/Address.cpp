#include "Address.h"

#include "Decode.h"
#include "EncodedWord.h"
#include "Headers.h"
#include "Rewrite.h"

#include <algorithm>
#include <vector>

namespace kevo {
namespace {

enum class TokenKind {
    Blank,   // blanks (the value is unfolded first)
    Atom,    // atext, and any other byte no special claims (8-bit bytes of a raw name)
    Word,    // an encoded word, taken whole: its "," or "." is not a separator
    Quoted,  // "..." with its quotes; unterminated runs to the end
    Comment, // (...) with its parentheses, nested ones inside
    Angle,   // <...> with its brackets: an address, kept as it came
    Literal, // [...]
    Special, // one of , ; : @ . and any stray special
};

struct Token {
    TokenKind kind;
    std::string_view text;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsSpecial(char c) {
    return c == ',' || c == ';' || c == ':' || c == '@' || c == '.' || c == '\\' || c == '>' ||
           c == ')' || c == ']';
}

// A backslash after a byte over 0x7F is the second byte of a Shift-JIS character ("予" is
// 0x97 0x5C) in a raw name, not an escape: taken for one, it would swallow the closing quote.
bool AfterHighByte(std::string_view s, std::size_t i) {
    return i > 0 && static_cast<unsigned char>(s[i - 1]) >= 0x81;
}

// Up to and with the closing `close`, a backslash escaping the next character; the end of the
// value when it never comes. `open` nests (comments); 0 for none.
std::size_t Closing(std::string_view s, std::size_t i, char open, char close) {
    int depth = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == '\\' && !AfterHighByte(s, i)) {
            ++i;
        } else if (open != 0 && s[i] == open) {
            ++depth;
        } else if (s[i] == close && --depth <= 0) {
            return i + 1;
        }
    }
    return s.size();
}

std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> tokens;
    EncodedWord word;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        std::size_t end = i + 1;
        TokenKind kind = TokenKind::Special;
        if (IsBlank(c)) {
            while (end < s.size() && IsBlank(s[end]))
                ++end;
            kind = TokenKind::Blank;
        } else if (c == '"') {
            // The opening quote is not nested: depth starts at 1 by the opening quote itself.
            end = std::min(s.size(), Closing(s, i + 1, 0, '"'));
            kind = TokenKind::Quoted;
        } else if (c == '(') {
            end = Closing(s, i, '(', ')');
            kind = TokenKind::Comment;
        } else if (c == '<') {
            end = Closing(s, i, 0, '>');
            kind = TokenKind::Angle;
        } else if (c == '[') {
            end = Closing(s, i, 0, ']');
            kind = TokenKind::Literal;
        } else if (c == '=' && ParseEncodedWord(s, i, word)) {
            end = word.end;
            kind = TokenKind::Word;
        } else if (!IsSpecial(c)) {
            while (end < s.size() && !IsBlank(s[end]) && !IsSpecial(s[end]) && s[end] != '"' &&
                   s[end] != '(' && s[end] != '<' && s[end] != '[' &&
                   !(s[end] == '=' && ParseEncodedWord(s, end, word)))
                ++end;
            kind = TokenKind::Atom;
        }
        tokens.push_back({kind, s.substr(i, end - i)});
        i = end;
    }
    return tokens;
}

bool NeedsDecoding(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == 0x1B; }) ||
           HasEncodedWords(s);
}

std::string Unquote(std::string_view quoted) {
    std::string out;
    std::string_view inner = quoted.substr(1);
    if (!inner.empty() && inner.back() == '"')
        inner.remove_suffix(1);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size() && !AfterHighByte(inner, i))
            ++i;
        out.push_back(inner[i]);
    }
    return out;
}

bool IsPlain(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u < 0x7F) || u == '\t';
    });
}

// A display name, decoded -> as written: atoms, quoted, or encoded words.
std::string WritePhrase(const std::string& text, std::string_view lineEnd) {
    if (text.empty())
        return {};
    if (IsPlain(text) && text.find("=?") == std::string::npos) {
        const bool atoms = std::all_of(text.begin(), text.end(), [](char c) {
            return c == ' ' || (!IsSpecial(c) && c != '"' && c != '(' && c != ')' && c != '<' &&
                                c != '>' && c != '[' && c != ']');
        });
        if (atoms)
            return text;
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\')
                out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    }
    return EncodeWords(text, std::string(lineEnd) + " ");
}

std::string WriteComment(std::string_view comment, std::string_view lineEnd) {
    if (!NeedsDecoding(comment))
        return std::string(comment);
    std::string_view inner = comment.substr(1);
    if (!inner.empty() && inner.back() == ')')
        inner.remove_suffix(1);
    const std::string text = DecodeHeaderValue(inner);
    if (IsPlain(text) && text.find("=?") == std::string::npos) {
        std::string out = "(";
        for (const char c : text) {
            if (c == '(' || c == ')' || c == '\\')
                out.push_back('\\');
            out.push_back(c);
        }
        return out + ")";
    }
    return "(" + EncodeWords(text, std::string(lineEnd) + " ") + ")";
}

// The decoded text of the phrase tokens [begin, end): quoted strings unquoted, comments left out.
std::string PhraseText(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
    std::string raw;
    for (std::size_t i = begin; i < end; ++i) {
        switch (tokens[i].kind) {
        case TokenKind::Comment:
            break;
        case TokenKind::Quoted:
            raw += Unquote(tokens[i].text);
            break;
        default:
            raw += tokens[i].text;
        }
    }
    return DecodeHeaderValue(raw);
}

// One element between separators: a mailbox, a group's name, or a name without an address.
void WriteElement(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                  std::string_view lineEnd, std::string& out) {
    bool work = false;
    std::size_t angle = end;
    bool at = false;
    for (std::size_t i = begin; i < end; ++i) {
        const Token& t = tokens[i];
        if (t.kind != TokenKind::Angle && t.kind != TokenKind::Literal && NeedsDecoding(t.text))
            work = true;
        if (t.kind == TokenKind::Angle && angle == end)
            angle = i;
        if (t.kind == TokenKind::Special && t.text == "@")
            at = true;
    }
    if (!work) {
        for (std::size_t i = begin; i < end; ++i)
            out += tokens[i].text;
        return;
    }
    std::size_t first = begin;
    if (first < end && tokens[first].kind == TokenKind::Blank)
        out += tokens[first++].text.substr(0, 1);
    // The name: what stands before the angle address, or the whole element when there is no
    // address at all. An addr-spec ("taro@example.jp (name)") is kept as it came.
    std::size_t nameEnd = first;
    if (angle != end)
        nameEnd = angle;
    else if (!at)
        nameEnd = end;
    std::string lead = WritePhrase(PhraseText(tokens, first, nameEnd), lineEnd);
    for (std::size_t i = first; i < nameEnd; ++i) {
        if (tokens[i].kind == TokenKind::Comment)
            lead += (lead.empty() ? "" : " ") + WriteComment(tokens[i].text, lineEnd);
    }
    out += lead;
    if (angle != end && !lead.empty())
        out += ' ';
    // The address and what follows it: comments written again, the rest as it came.
    for (std::size_t i = nameEnd; i < end; ++i)
        out += tokens[i].kind == TokenKind::Comment ? WriteComment(tokens[i].text, lineEnd)
                                                    : std::string(tokens[i].text);
}

std::size_t LineLength(const std::string& out) {
    const std::size_t lf = out.rfind('\n');
    return lf == std::string::npos ? out.size() : out.size() - lf - 1;
}

} // namespace

bool IsAddressField(std::string_view name) {
    static constexpr std::string_view kNames[] = {"from",
                                                  "to",
                                                  "cc",
                                                  "bcc",
                                                  "reply-to",
                                                  "sender",
                                                  "resent-from",
                                                  "resent-to",
                                                  "resent-cc",
                                                  "resent-bcc",
                                                  "resent-sender",
                                                  "resent-reply-to",
                                                  "disposition-notification-to",
                                                  "mail-followup-to",
                                                  "mail-reply-to",
                                                  "return-receipt-to",
                                                  "errors-to",
                                                  "apparently-to",
                                                  "x-original-to",
                                                  "delivered-to"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](std::string_view n) { return EqualsNoCase(name, n); });
}

std::string RewriteAddressValue(std::string_view raw, std::string_view lineEnd,
                                std::size_t column) {
    const std::string value = Unfold(raw);
    const std::vector<Token> tokens = Tokenize(value);
    std::string out(column, 'x'); // stands for "Name:" while lines are measured
    if (tokens.empty() || tokens.front().kind != TokenKind::Blank)
        out += ' ';
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
        const bool separator =
            i < tokens.size() && tokens[i].kind == TokenKind::Special &&
            (tokens[i].text == "," || tokens[i].text == ";" || tokens[i].text == ":");
        if (i < tokens.size() && !separator)
            continue;
        std::string element;
        WriteElement(tokens, begin, i, lineEnd, element);
        // A new line before an element that would run past 78, at its leading blank.
        const std::size_t firstLine = std::min(element.find('\n'), element.size());
        if (begin > 0 && LineLength(out) + firstLine + 1 > 78 && !element.empty()) {
            out += lineEnd;
            if (element[0] != ' ' && element[0] != '\t')
                out += ' ';
        }
        out += element;
        if (i < tokens.size())
            out += tokens[i].text;
        begin = i + 1;
    }
    // Trailing blanks of the unfolded value mean nothing.
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out.substr(column);
}

// A word longer than this is written as encoded words: with the name before it, a line of it
// could pass the 998 characters a line may have.
constexpr std::size_t kLongestWord = 900;

std::string FoldAtBlanks(std::string_view v, std::string_view lineEnd, std::size_t column) {
    std::string out;
    out.reserve(v.size() + v.size() / 32);
    std::size_t col = column;
    std::size_t pos = 0;
    while (pos < v.size()) {
        if (v.substr(pos, lineEnd.size()) == lineEnd) {
            out += lineEnd;
            col = 0;
            pos += lineEnd.size();
            continue;
        }
        std::size_t ws = pos;
        while (ws < v.size() && IsBlank(v[ws]))
            ++ws;
        std::size_t we = ws;
        while (we < v.size() && !IsBlank(v[we]) && v[we] != '\r' && v[we] != '\n')
            ++we;
        if (we == pos) { // a line break of another kind: kept
            out += v[pos];
            ++pos;
            continue;
        }
        if (ws > pos && col > 0 && col + (we - pos) > 78) {
            out += lineEnd;
            col = 0;
        }
        if (we - ws > kLongestWord) {
            // No blank to fold at within what a line may hold: as encoded words, which may be
            // folded between them and read back as the one word.
            out += v.substr(pos, ws - pos);
            out += EncodeWords(v.substr(ws, we - ws), std::string(lineEnd) + " ");
            col = 75;
        } else {
            out += v.substr(pos, we - pos);
            col += we - pos;
        }
        pos = we;
    }
    return out;
}

} // namespace kevo
