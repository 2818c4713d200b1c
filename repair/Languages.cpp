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
// Enough of a text to tell its language and its set.
constexpr std::int32_t kMostChars = 8192;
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
// Rows of costs are padded to whole vectors, so that adding them up vectorises.
constexpr std::size_t kLanes = (kLanguages + 15) / 16 * 16;

using Costs = std::array<std::uint8_t, kLanes>;

std::uint64_t Key(char32_t a, char32_t b) {
    return (static_cast<std::uint64_t>(a) << 32) | b;
}

int ScriptOf(char32_t c);

// What the pair costs where a language does not list it.
std::uint8_t Missing(char32_t a, char32_t b) {
    if (a < 0x80 && b < 0x80 && a != kSign && b != kSign)
        return kMissingAscii;
    if (a != kGap && b != kGap && a != kSign && b != kSign && ScriptOf(a) != ScriptOf(b))
        return kOtherScript;
    return kMissing;
}

// The listed pairs, each with its cost in every language (the missing cost where one does not
// list it); pairs of ASCII symbols found by a look-up table, the others by a hash.
struct Tables {
    std::vector<Costs> costs;
    std::array<std::int16_t, 128 * 128> ascii;
    std::unordered_map<std::uint64_t, std::uint16_t> other;
};

const Tables& Table() {
    static const Tables tables = [] {
        Tables t;
        t.ascii.fill(-1);
        std::unordered_map<std::uint64_t, std::size_t> index;
        std::size_t lang = 0;
        std::string_view last = kRows[0].language;
        for (const Row& r : kRows) {
            if (std::string_view(r.language) != last) {
                ++lang;
                last = r.language;
            }
            for (std::size_t i = 0; i + 1 < r.pairs.size(); i += 2) {
                const char32_t a = r.pairs[i], b = r.pairs[i + 1];
                auto [at, fresh] = index.try_emplace(Key(a, b), t.costs.size());
                if (fresh) {
                    t.costs.emplace_back().fill(Missing(a, b));
                    if (a < 0x80 && b < 0x80)
                        t.ascii[a * 128 + b] = static_cast<std::int16_t>(at->second);
                    else
                        t.other.emplace(Key(a, b), static_cast<std::uint16_t>(at->second));
                }
                t.costs[at->second][lang] = r.bits;
            }
        }
        return t;
    }();
    return tables;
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
    if (c >= 0 && c < 0x80) {
        if (c >= 'A' && c <= 'Z')
            return static_cast<char32_t>(c - 'A' + 'a');
        return c >= 'a' && c <= 'z' ? static_cast<char32_t>(c) : kGap;
    }
    if (c >= 0 && u_isalpha(c))
        return GreekPlain(static_cast<char32_t>(u_tolower(c)));
    if (c < 0x80 || u_isspace(c))
        return kGap;
    return kSign;
}

// Adds up what a text's pairs cost, language by language. Each word is read in its best
// language, and going over to another costs: a text of one language quotes words of another
// ("bs=BAJTŮ" among English, "Mr. Dvořák"), but a wrong reading should not find each word a
// language of its own.
class Sums {
public:
    void Add(Costs c, bool ascii, bool wordEnds) { // (by value: the sums then vectorise)
        if (ascii) {
            for (std::size_t l = 0; l < kLanes; ++l)
                word_[l] += c[l];
        } else {
            for (std::size_t l = 0; l < kLanes; ++l) {
                word_[l] += c[l];
                beside_[l] += c[l];
            }
        }
        if (!wordEnds)
            return;
        const std::uint32_t least = Least(total_) + kSwitch;
        for (std::size_t l = 0; l < kLanes; ++l) {
            total_[l] = std::min(total_[l], least) + word_[l];
            word_[l] = 0;
        }
    }
    std::uint32_t Total() const { return Least(total_); }
    // Apart from that, what the pairs beside letters and signs beyond ASCII cost in the language
    // they fit best: how well those alone read.
    std::uint32_t Beside() const { return Least(beside_); }

private:
    using Lanes = std::array<std::uint32_t, kLanes>;
    static std::uint32_t Least(const Lanes& lanes) {
        return *std::min_element(lanes.begin(), lanes.begin() + kLanguages);
    }
    Lanes total_{}, word_{}, beside_{};
};

} // namespace

LanguageFit FitLanguage(std::string_view utf8) {
    const Tables& tables = Table();
    Sums sums;
    LanguageFit fit;
    const auto add = [&](char32_t a, char32_t b) {
        const Costs* costs = nullptr;
        if (a < 0x80 && b < 0x80) {
            const std::int16_t at = tables.ascii[a * 128 + b];
            costs = at < 0 ? nullptr : &tables.costs[static_cast<std::size_t>(at)];
        } else if (const auto at = tables.other.find(Key(a, b)); at != tables.other.end()) {
            costs = &tables.costs[at->second];
        }
        const bool ascii = a < 0x80 && b < 0x80 && a != kSign && b != kSign;
        fit.pairs += ascii ? 0 : 1;
        Costs missing;
        if (!costs) {
            missing.fill(Missing(a, b));
            costs = &missing;
        }
        sums.Add(*costs, ascii, b == kGap);
    };
    char32_t before = kGap;
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto n = static_cast<std::int32_t>(utf8.size());
    // (The same count of characters in every reading of the same bytes: one each.)
    for (std::int32_t i = 0, chars = 0; i < n && chars < kMostChars; ++chars) {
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
    fit.bits = sums.Total();
    if (fit.pairs > 0)
        fit.pairBits = sums.Beside() / static_cast<double>(fit.pairs);
    return fit;
}

} // namespace kevo::diagnosis
