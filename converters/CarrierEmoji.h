#pragma once
// Japanese phone carriers' pictographs, as Unicode emoji.
//
// Each carrier put its pictographs in the user-defined area of Shift-JIS (and au also in JIS rows
// 0x75-0x7B inside ISO-2022-JP), each in its own way: the same code is a different picture, or
// none, from one carrier to the next, so a Shift-JIS code is read as a pictograph only when the
// carrier is known. Code page 932 reads that area as private-use characters (U+E000-U+E757),
// which is where a decoded text keeps them until then. The emoji are those of Unicode's
// EmojiSources.txt (CarrierEmojiTable.inc, generated); a pictograph it does not list has none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kevo {

enum class Carrier : std::uint8_t { Docomo, Au, SoftBank };

// Appends the emoji (one code point, or two for a keycap or a flag) of `carrier`'s pictograph
// `sjis` as UTF-8. False, appending nothing, when the code is none of that carrier's pictographs
// with an emoji.
bool AppendCarrierEmoji(Carrier carrier, std::uint16_t sjis, std::string& out);

// The au Shift-JIS code of one of au's JIS pictographs (rows 0x75-0x7B, 0x21-0x7E each); 0 for
// a pair outside them.
std::uint16_t AuJisToSjis(std::uint8_t first, std::uint8_t second);

// The carrier whose mail service an address belongs to ("x@docomo.ne.jp"), if any.
std::optional<Carrier> CarrierOfAddress(std::string_view address);

// `utf8` with every private-use character that code page 932 reads a carrier's pictograph area as
// replaced by `carrier`'s emoji, or by U+FFFD where the pictograph has none.
std::string CarrierPictographsToEmoji(Carrier carrier, std::string_view utf8);

} // namespace kevo
