// Letter pairs per language (LetterPairs.inc, made by gen/make_letter_pairs.py): the text is
// reduced as the generator reduced its pages, and each language adds up what its pairs cost.

#include "Languages.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace kevo::diagnosis {

namespace {

struct Row {
    const char* language;
    std::uint8_t bits;
    std::u32string_view pairs;
};
constexpr Row kRows[] = {
#include "LetterPairs.inc"
};

constexpr char32_t kGap = U' ';
constexpr char32_t kSign = U'#';
// What a pair costs that a language's pages never showed (enough times): more than any listed,
// ASCII pairs less (only the common ones are listed), and a letter of another script inside a
// word ("иesky") most of all.
constexpr std::uint8_t kMissing = 17;
constexpr std::uint8_t kMissingAscii = 7;
constexpr std::uint8_t kOtherScript = 34;
constexpr std::uint8_t kUnlisted = 0xFF;
// What going over to another language costs between two words.
constexpr std::uint32_t kSwitch = 12;

constexpr std::size_t CountLanguages() {
    std::size_t n = 0;
    std::string_view last;
    for (const Row& r : kRows) {
        if (std::string_view(r.language) != last)
            ++n;
        last = r.language;
    }
    return n;
}
constexpr std::size_t kLanguages = CountLanguages();

using Costs = std::array<std::uint8_t, kLanguages>;

std::uint64_t Key(char32_t a, char32_t b) {
    return (static_cast<std::uint64_t>(a) << 32) | b;
}

const std::unordered_map<std::uint64_t, Costs>& Table() {
    static const auto table = [] {
        std::unordered_map<std::uint64_t, Costs> t;
        std::size_t lang = 0;
        std::string_view last = kRows[0].language;
        for (const Row& r : kRows) {
            if (std::string_view(r.language) != last) {
                ++lang;
                last = r.language;
            }
            for (std::size_t i = 0; i + 1 < r.pairs.size(); i += 2) {
                auto [at, fresh] = t.try_emplace(Key(r.pairs[i], r.pairs[i + 1]));
                if (fresh)
                    at->second.fill(kUnlisted);
                at->second[lang] = r.bits;
            }
        }
        return t;
    }();
    return table;
}

int ScriptOf(char32_t c) {
    if (c >= 0x370 && c < 0x400)
        return 2;
    if (c >= 0x400 && c < 0x530)
        return 1;
    return 0;
}

// Greek capitals drop their accents, so Greek letters are read without them.
char32_t GreekPlain(char32_t c) {
    static constexpr std::u32string_view kAccented = U"άέήίόύώϊϋΐΰ", kPlain = U"αεηιουωιυιυ";
    const std::size_t at = c >= 0x390 && c <= 0x3CE ? kAccented.find(c) : std::u32string_view::npos;
    return at == std::u32string_view::npos ? c : kPlain[at];
}

// A character as the generator reduced it.
char32_t Symbol(UChar32 c) {
    if (c >= 0 && u_isalpha(c))
        return GreekPlain(static_cast<char32_t>(u_tolower(c)));
    if (c < 0x80 || u_isspace(c))
        return kGap;
    return kSign;
}

} // namespace

LanguageFit FitLanguage(std::string_view utf8) {
    const auto& table = Table();
    // Each word is read in its best language, and going over to another costs: a text of one
    // language quotes words of another ("bs=BAJTŮ" among English, "Mr. Dvořák"), but a wrong
    // reading should not find each word a language of its own.
    std::array<std::uint32_t, kLanguages> total{}, word{};
    // Apart from that, what the pairs beside letters and signs beyond ASCII cost, language by
    // language: how well those alone read.
    std::array<std::uint32_t, kLanguages> beside{};
    LanguageFit fit;
    const auto add = [&](char32_t a, char32_t b) {
        const auto at = table.find(Key(a, b));
        const bool ascii = a < 0x80 && b < 0x80 && a != kSign && b != kSign;
        const std::uint8_t missing =
            ascii ? kMissingAscii
                  : (a != kGap && b != kGap && a != kSign && b != kSign &&
                     ScriptOf(a) != ScriptOf(b))
                        ? kOtherScript
                        : kMissing;
        fit.pairs += ascii ? 0 : 1;
        for (std::size_t l = 0; l < kLanguages; ++l) {
            const std::uint8_t bits = at == table.end() ? kUnlisted : at->second[l];
            const std::uint32_t cost = bits == kUnlisted ? missing : bits;
            word[l] += cost;
            beside[l] += ascii ? 0 : cost;
        }
        if (b != kGap)
            return;
        const std::uint32_t least = *std::min_element(total.begin(), total.end()) + kSwitch;
        for (std::size_t l = 0; l < kLanguages; ++l) {
            total[l] = std::min(total[l], least) + word[l];
            word[l] = 0;
        }
    };
    char32_t before = kGap;
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto n = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        const char32_t sym = Symbol(c);
        if (sym == kGap && before == kGap)
            continue;
        fit.high += sym >= 0x80 || sym == kSign ? 1 : 0;
        add(before, sym);
        before = sym;
    }
    if (before != kGap)
        add(before, kGap);
    fit.bits = *std::min_element(total.begin(), total.end());
    if (fit.pairs > 0)
        fit.pairBits = *std::min_element(beside.begin(), beside.end()) /
                       static_cast<double>(fit.pairs);
    return fit;
}

} // namespace kevo::diagnosis
