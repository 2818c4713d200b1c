#pragma once
// The program's one code page 932 (Shift-JIS as Windows writes it) table, generated from ICU's
// windows-31j by converters/gen/MakeCp932Table.cpp into Cp932Table.inc.
//
// Bytes below 0x80 are themselves in both directions: ICU's table swaps 0x1A, 0x1C and 0x7F, which
// would change the control bytes of a mail. Code page 932 has some characters under more than one
// code (NEC row 13, NEC-selected IBM extensions, IBM extensions); every code reads as its
// character, and the character is written back as ICU's preferred code for it.

#include <cstdint>

namespace kevo {

// code: a single byte (< 0x100) or lead << 8 | trail. 0 when code page 932 has no character for
// it (a lead byte on its own included; byte 0 is U+0000 and so also 0).
char32_t Cp932ToUnicode(std::uint16_t code);

// A byte that starts a two-byte code (0x81-0x9F, 0xE0-0xFC).
bool IsCp932Lead(std::uint8_t b);

// A byte that can be the second byte of a two-byte code (0x40-0x7E, 0x80-0xFC). A lead byte
// followed by one of these is one code, assigned or not.
bool IsCp932Trail(std::uint8_t b);

// The preferred code for a character (as ICU windows-31j encodes it), or -1 if none.
int UnicodeToCp932(char32_t c);

// UnicodeToCp932, and also the other Unicode forms of seven JIS X 0208 characters (U+301C wave
// dash, U+2212 minus, U+2016, U+2014, U+00A2, U+00A3, U+00AC), which text decoded by other
// programs' JIS tables carries: written as the code page 932 codes of those characters rather
// than lost. Nothing decodes to these forms here, so round trips are not affected.
int UnicodeToCp932Lenient(char32_t c);

} // namespace kevo
