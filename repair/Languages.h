#pragma once
// Which language a text in a single-byte charset reads as, letter pair by letter pair: the sister
// sets read the same bytes as letters that each some language writes ("ő" and "õ", "ž" and
// "ľ"), and only the one the text's language writes beside its neighbours is the text's set.

#include <cstddef>
#include <string_view>

namespace kevo::diagnosis {

struct LanguageFit {
    double bits = 0;       // what the text costs in the language that reads it best
    std::size_t high = 0;  // its letters and signs beyond ASCII, where readings differ
    std::size_t pairs = 0; // the pairs that hold one of them...
    double pairBits = 0;   // ...and what each costs, on the mean, in the language they fit best
};

// `utf8` (its first 8,192 characters) weighed against each language of LetterPairs.inc.
LanguageFit FitLanguage(std::string_view utf8);

} // namespace kevo::diagnosis
