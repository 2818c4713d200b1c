#pragma once
// Address fields (From, To, Cc, Reply-To, Resent-*, ...) rewritten the way RFC 5322 reads them:
// the raw value is split into quoted strings, comments, angle addresses, domain literals, atoms
// and encoded words first, and only then is anything decoded. So a "," or "<" inside an encoded
// word or a quoted string never ends a name, and an address never ends up inside an encoded word.
// Only display names and comments are written again; addresses, groups and the separators stay
// as they came.

#include <cstddef>
#include <string>
#include <string_view>

namespace kevo {

// Whether `name` is a field that holds addresses.
bool IsAddressField(std::string_view name);

// The value of an address field (as it stands after the ":", folded) -> the value to write after
// "Name:" (with its leading blank): names and comments that hold encoded words or raw 8-bit
// bytes decoded and encoded again as UTF-8 words, every other piece as it came, folded at the
// separators between addresses so that lines stay near 78 characters. `column`: the length of
// "Name:".
std::string RewriteAddressValue(std::string_view raw, std::string_view lineEnd, std::size_t column);

// Folds an unstructured value (which may hold folds already) at its blanks so that lines stay
// within 78 characters where the words allow; a word too long for any line becomes encoded words.
// `column`: where the value starts on its line.
std::string FoldAtBlanks(std::string_view value, std::string_view lineEnd, std::size_t column);

} // namespace kevo
