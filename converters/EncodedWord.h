#pragma once
// RFC 2047 encoded words in a header value ("=?ISO-2022-JP?B?GyRC...?=", "=?utf-8?Q?=E3=81=82?=")
// -> UTF-8.
//
// A word is "=?" charset ["*" language] "?" B or Q "?" text "?=", found anywhere in the value (real
// mail puts them inside quotes and parentheses and next to ASCII). B text: the base64 alphabet,
// padding optional, a "=" ending a group early; a lone character left over makes the word
// malformed. A charset the program has no decoder of its own for is read through ICU. Q text: "_"
// is a space, "=XX" a byte (either case of hex), a "=" starting no escape is itself. Words
// separated only by white space (blanks, or a line break followed by a blank, as a folded header
// leaves it) are adjacent: the white space between them is dropped, and the bytes of adjacent words
// of one charset are decoded together, so a character (or an ISO-2022-JP escape state) split across
// two words comes out whole. A word that does not parse, has a charset not known here, or holds
// text that is not of its encoding is left as it stands. Text outside words is copied as it is;
// whether it is UTF-8 is the caller's question.

#include "Charsets.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kevo {

// One decodable word at `pos` of `value`: where it ends (one past "?="), its charset and the bytes
// its text stands for.
struct EncodedWord {
    std::size_t end = 0;
    Charset charset = Charset::Unknown;
    std::string foreign; // the label, lower case, when ICU reads the charset; else empty
    std::string bytes;
};

// Whether a decodable word starts at `pos`; fills `word` when it does.
bool ParseEncodedWord(std::string_view value, std::size_t pos, EncodedWord& word);

std::string DecodeEncodedWords(std::string_view value, DecodeStats* stats = nullptr);

// Whether `value` holds at least one word DecodeEncodedWords would decode.
bool HasEncodedWords(std::string_view value);

} // namespace kevo
