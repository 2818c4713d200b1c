/*
 * Looks up carrier pictograph codes in per-carrier tables and writes the matching emoji as UTF-8.
 * Two paths lead to the lookup: decoded text, whose private-use characters are first turned back
 * into Shift-JIS codes, and au's JIS pairs, which are first moved to au's Shift-JIS codes. The
 * carrier has to be known beforehand, and a mail address can supply it. Nothing here keeps state
 * between calls.
 */
#include "CarrierEmoji.h"

#include "EscapedJis.h"
#include "Unicode.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace kevo {
namespace {

// One table row, declared ahead of the include because the tables are arrays of it. A `second` of
// 0 means the emoji is a single code point.
struct CarrierEmojiEntry {
    std::uint16_t sjis;
    char32_t first, second;
};

#include "CarrierEmojiTable.inc"

// Binary search, so each table must stay in ascending order of `sjis`; a row out of order could
// make codes unfindable.
template <std::size_t N>
const CarrierEmojiEntry* Find(const CarrierEmojiEntry (&table)[N], std::uint16_t sjis) {
    const auto* it = std::lower_bound(
        std::begin(table), std::end(table), sjis,
        [](const CarrierEmojiEntry& e, std::uint16_t code) { return e.sjis < code; });
    // The search stops at the first code not below `sjis`, which may be the end or a larger code,
    // so both are checked, the end first.
    return it != std::end(table) && it->sjis == sjis ? it : nullptr;
}

// Code page 932 reads its user-defined area, lead bytes 0xF0-0xF9, as U+E000 on, 188 codes a
// lead byte (trail bytes 0x40-0x7E and 0x80-0xFC).
constexpr char32_t kPrivateFirst = 0xE000;
constexpr char32_t kPrivateLast = 0xE000 + 10 * 188 - 1;

// Needs `c` within kPrivateFirst..kPrivateLast. U+E63E has index 1598 = 8 * 188 + 94, giving lead
// 0xF8 and trail 0x41 + 94 = 0x9F, so 0xF89F. From index 63 in a row the base is 0x41, which skips
// 0x7F.
std::uint16_t PrivateToSjis(char32_t c) {
    const unsigned index = static_cast<unsigned>(c - kPrivateFirst);
    const unsigned trail = index % 188;
    return static_cast<std::uint16_t>((0xF0 + index / 188) << 8 |
                                      (trail < 0x3F ? 0x40 + trail : 0x41 + trail));
}

// Whether `domain` ("@host") is `name` or one of its subdomains.
bool InDomain(std::string_view domain, std::string_view name) {
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // The casts matter: std::tolower is undefined for negative values other than
                   // EOF.
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    // Guarantees that the character before the tail exists. That character must be '@' or '.', so
    // "@notau.com" does not pass for "au.com".
    if (domain.size() < name.size() + 1)
        return false;
    const std::string_view tail = domain.substr(domain.size() - name.size());
    const char before = domain[domain.size() - name.size() - 1];
    return same(tail, name) && (before == '@' || before == '.');
}

// The Shift-JIS codes each carrier's pictographs lie in.
struct Range {
    std::uint16_t first, last;
};

Range RangeOf(Carrier carrier) {
    switch (carrier) {
    case Carrier::Docomo:
        return {0xF89F, 0xF9FC};
    case Carrier::Au:
        return {0xF340, 0xF7FC};
    case Carrier::SoftBank:
        return {0xF741, 0xF9FC}; // (and 0xFB41-0xFBDE, which code page 932 reads as kanji)
    }
    return {0, 0};
}

} // namespace

bool AppendCarrierEmoji(Carrier carrier, std::uint16_t sjis, std::string& out) {
    const CarrierEmojiEntry* e = carrier == Carrier::Docomo ? Find(kDocomoEmoji, sjis)
                                 : carrier == Carrier::Au   ? Find(kKddiEmoji, sjis)
                                                            : Find(kSoftBankEmoji, sjis);
    // The lookup comes before any write, so a failure leaves `out` untouched.
    if (!e)
        return false;
    AppendUtf8(out, e->first);
    if (e->second)
        AppendUtf8(out, e->second);
    return true;
}

std::uint16_t AuJisToSjis(std::uint8_t first, std::uint8_t second) {
    if (first < 0x75 || first > 0x7B || second < 0x21 || second > 0x7E)
        return 0;
    // The usual JIS to Shift-JIS arithmetic puts rows 0x75-0x7B at lead bytes 0xEB-0xEE; au
    // moved the first two of those to 0xF6-0xF7 and the other two to 0xF3-0xF4.
    const std::uint16_t usual = JisPairToSjis(first, second);
    const unsigned lead = usual >> 8;
    // For example 0x75 0x21 is usually 0xEB40 and becomes 0xF640, while 0x79 0x21 goes from 0xED40
    // to 0xF340. The trail byte stays the same.
    const unsigned moved = lead <= 0xEC ? lead + 0x0B : lead + 0x06;
    return static_cast<std::uint16_t>(moved << 8 | (usual & 0xFF));
}

std::optional<Carrier> CarrierOfAddress(std::string_view address) {
    while (!address.empty() && (address.back() == '>' || address.back() == ' '))
        address.remove_suffix(1);
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    // The '@' is kept because InDomain() tests the character in front of the name.
    const std::string_view domain = address.substr(at);
    if (InDomain(domain, "docomo.ne.jp"))
        return Carrier::Docomo;
    if (InDomain(domain, "ezweb.ne.jp") || InDomain(domain, "au.com"))
        return Carrier::Au;
    if (InDomain(domain, "softbank.ne.jp") || InDomain(domain, "i.softbank.jp") ||
        InDomain(domain, "vodafone.ne.jp") || InDomain(domain, "disney.ne.jp"))
        return Carrier::SoftBank;
    return std::nullopt;
}

std::string CarrierPictographsToEmoji(Carrier carrier, std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t c;
        const std::size_t len = ReadUtf8(utf8, pos, c);
        const Range range = RangeOf(carrier);
        // 0 lies below all three carriers' ranges, so other characters take the copying branch.
        const std::uint16_t sjis = c >= kPrivateFirst && c <= kPrivateLast ? PrivateToSjis(c) : 0;
        if (sjis >= range.first && sjis <= range.last) {
            if (!AppendCarrierEmoji(carrier, sjis, out))
                AppendUtf8(out, kReplacementChar);
        } else {
            // Copies the input bytes rather than re-encoding `c`; private-use characters outside
            // this carrier's range also stay as they were.
            out.append(utf8.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

} // namespace kevo
