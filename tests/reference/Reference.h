#pragma once
// Plain, slow, obviously correct versions of the repairs and of the text-file rules. The real
// converters stream and are tuned for speed; tests and fuzz targets compare them against these.
// Nothing here streams or optimises: whole strings in, whole strings out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kevo::reference {

// 0..63 for the standard alphabet, 100 for every other byte.
int Base64Value(std::uint8_t c);

// Shift-JIS code of a JIS pair, high byte the lead byte; out-of-range bytes follow the same
// arithmetic (the excess of the trail byte carries into the lead byte).
std::uint16_t JisPairToSjis(std::uint8_t first, std::uint8_t second);

// The bytes a code writes: high then low, stopping at the first zero byte.
std::string CodeBytes(std::uint16_t code);

// One group of four characters and the bytes it hands on (1, 2 or 3 depending on its "=" pad).
std::string DecodeGroup(std::string_view four);

// A zero byte is never written: single-byte text drops it, an escape ends at it, and in double-byte
// mode it is pair data like any other byte.
std::string DecodeEscapedJis(std::string_view text);
std::string DecodeBase64ToEscapedJis(std::string_view text);
std::string DecodeBase64ToText(std::string_view text);
std::vector<std::uint8_t> DecodeBase64ToBytes(std::string_view text);

// Lenient quoted-printable; with `escapedJis` every ESC byte is written "=1B".
inline constexpr std::size_t kMaxSoftBreakBlanks = 998;
std::string DecodeQuotedPrintable(std::string_view text, bool escapedJis = false);

// The JIS repair of mail text: quoted-printable decoded first when every "=" in the window from
// the first "=" other than "=1B" is quoted-printable, then the escaped-JIS rules; a real ESC
// counts as "=1B" in either reading.
inline constexpr std::size_t kJisMailWindow = 64 * 1024;
std::string DecodeJisMail(std::string_view text);

// A file's bytes as editor text (zero bytes dropped), and editor text as the bytes a save
// writes.
std::string ReadTextFile(std::string_view raw);
std::string WriteTextFile(std::string_view text);

} // namespace kevo::reference
