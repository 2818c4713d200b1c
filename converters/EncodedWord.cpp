#include "EncodedWord.h"
#include "Base64.h"
#include "Hex.h"
#include "ForeignCharset.h"

#include <cstdint>

// Finding words stays linear in the value: a parse that starts at "=?" reads at most up to the
// third "?" after it, and every "=?" holds a "?", so no byte is read by more than a few parses.

namespace kevo {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Base64 as encoders of words write it, and as broken ones do: padding optional, a "=" that
// closes a group early (words glued from padded pieces), blanks ignored. False on a character
// outside the alphabet or a group of one character, which no encoder writes.
bool DecodeB(std::string_view text, std::string& bytes) {
    std::uint8_t group[4];
    int count = 0;
    auto flush = [&] {
        if (count == 1)
            return false;
        if (count > 1) {
            std::uint8_t b[3];
            for (int i = count; i < 4; ++i)
                group[i] = 'A';
            DecodeBase64Quartet(group[0], group[1], group[2], group[3], b[0], b[1], b[2]);
            bytes.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(count - 1));
        }
        count = 0;
        return true;
    };
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (IsBlank(ch))
            continue;
        if (ch == '=') {
            if (!flush())
                return false;
            continue;
        }
        if (Base64Value(c) == kBase64Foreign)
            return false;
        group[count++] = c;
        if (count == 4 && !flush())
            return false;
    }
    return flush();
}

void DecodeQ(std::string_view text, std::string& bytes) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            bytes += ' ';
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
}

// Length of the white space at `pos` that may stand between two adjacent words: blanks, and line
// breaks (CR LF, LF or CR) each followed by a blank. 0 when there is none.
std::size_t WhiteSpace(std::string_view s, std::size_t pos) {
    std::size_t i = pos;
    while (i < s.size()) {
        if (IsBlank(s[i])) {
            ++i;
            continue;
        }
        std::size_t eol = 0;
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            eol = 2;
        else if (s[i] == '\r' || s[i] == '\n')
            eol = 1;
        if (eol == 0 || i + eol >= s.size() || !IsBlank(s[i + eol]))
            break;
        i += eol;
    }
    return i - pos;
}

} // namespace

bool ParseEncodedWord(std::string_view s, std::size_t pos, EncodedWord& word) {
    if (pos + 1 >= s.size() || s[pos] != '=' || s[pos + 1] != '?')
        return false;
    std::size_t i = pos + 2;
    const std::size_t labelStart = i;
    while (i < s.size() && s[i] != '?' && s[i] > ' ' && s[i] < 0x7F)
        ++i;
    if (i == labelStart || i + 2 >= s.size() || s[i] != '?' || s[i + 2] != '?')
        return false;
    std::string_view label = s.substr(labelStart, i - labelStart);
    // RFC 2231 lets a language follow the charset ("ISO-2022-JP*ja"); it changes nothing here.
    label = label.substr(0, label.find('*'));
    const char encoding = s[i + 1];
    if (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q')
        return false;
    const std::size_t textStart = i + 3;
    std::size_t j = textStart;
    while (j < s.size() && s[j] != '?' && s[j] != '\r' && s[j] != '\n')
        ++j;
    if (j + 1 >= s.size() || s[j] != '?' || s[j + 1] != '=')
        return false;
    const Charset charset = CharsetFromLabel(label);
    word.foreign.clear();
    if (charset == Charset::Unknown) {
        if (!ForeignCharsetKnown(label))
            return false;
        word.foreign = std::string(label);
        for (char& c : word.foreign)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const std::string_view text = s.substr(textStart, j - textStart);
    word.bytes.clear();
    if (encoding == 'B' || encoding == 'b') {
        if (!DecodeB(text, word.bytes))
            return false;
    } else {
        DecodeQ(text, word.bytes);
    }
    word.end = j + 2;
    word.charset = charset;
    return true;
}

std::string DecodeEncodedWords(std::string_view s, DecodeStats* stats) {
    std::string out;
    out.reserve(s.size());
    DecodeStats total;
    // The bytes of the adjacent words of one charset read so far.
    std::string run;
    Charset runCharset = Charset::Unknown;
    std::string runForeign;
    bool open = false;
    auto flush = [&] {
        if (!open)
            return;
        DecodeStats one;
        if (runCharset == Charset::Unknown) {
            std::string text;
            DecodeForeign(runForeign, run, text, &one);
            out += text;
        } else {
            out += DecodeToUtf8(runCharset, run, &one);
        }
        open = false;
        total.invalid += one.invalid;
        total.substituted += one.substituted;
        run.clear();
        runCharset = Charset::Unknown;
    };

    EncodedWord word;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t at = s.find("=?", pos);
        if (at == std::string_view::npos) {
            out.append(s.substr(pos));
            break;
        }
        out.append(s.substr(pos, at - pos));
        if (!ParseEncodedWord(s, at, word)) {
            out += '=';
            pos = at + 1;
            continue;
        }
        // Further words that follow with only white space between join this one's run.
        for (;;) {
            if (word.charset != runCharset || word.foreign != runForeign)
                flush();
            runCharset = word.charset;
            runForeign = word.foreign;
            open = true;
            run += word.bytes;
            pos = word.end;
            const std::size_t blank = WhiteSpace(s, pos);
            if (!ParseEncodedWord(s, pos + blank, word))
                break;
        }
        flush();
    }
    if (stats != nullptr)
        *stats = total;
    return out;
}

bool HasEncodedWords(std::string_view s) {
    EncodedWord word;
    for (std::size_t at = s.find("=?"); at != std::string_view::npos; at = s.find("=?", at + 1))
        if (ParseEncodedWord(s, at, word))
            return true;
    return false;
}

} // namespace kevo
