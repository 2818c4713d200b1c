#include "Cp932.h"

#include <array>
#include <utility>

namespace kevo {

namespace {

#include "Cp932Table.inc"

// The JIS-table forms and the code page 932 codes of the same characters.
constexpr std::array<std::pair<char32_t, std::uint16_t>, 7> kJisForms = {{
    {0x00A2, 0x8191}, // CENT SIGN
    {0x00A3, 0x8192}, // POUND SIGN
    {0x00AC, 0x81CA}, // NOT SIGN
    {0x2014, 0x815C}, // EM DASH
    {0x2016, 0x8161}, // DOUBLE VERTICAL LINE
    {0x2212, 0x817C}, // MINUS SIGN
    {0x301C, 0x8160}, // WAVE DASH
}};

} // namespace

char32_t Cp932ToUnicode(std::uint16_t code) {
    if (code < 0x80)
        return code;
    if (code < 0x100)
        return kSingle[code - 0x80];
    const unsigned lead = kLeadIndex[code >> 8];
    const unsigned trail = code & 0xFF;
    if (lead == 0 || trail < 0x40)
        return 0;
    return kPairs[lead - 1][trail - 0x40];
}

bool IsCp932Lead(std::uint8_t b) {
    return kLeadIndex[b] != 0;
}

bool IsCp932Trail(std::uint8_t b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

int UnicodeToCp932(char32_t c) {
    if (c < 0x80)
        return static_cast<int>(c);
    if (c > 0xFFFF)
        return -1;
    const std::uint16_t code = kEncode[kEncodePage[c >> 8]][c & 0xFF];
    return code ? code : -1;
}

int UnicodeToCp932Lenient(char32_t c) {
    const int code = UnicodeToCp932(c);
    if (code >= 0)
        return code;
    for (const auto& [form, formCode] : kJisForms)
        if (form == c)
            return formCode;
    return -1;
}

} // namespace kevo
