#pragma once
// Undoing the common misreadings of Japanese text ("mojibake"): the bytes of the text were
// decoded with the wrong charset, and the characters that came out are what we are given (as
// UTF-8; whether the broken text was saved as UTF-8 or as code page 932 is settled by decoding it
// before it comes here). Reversing means writing those characters back as the bytes the wrong
// charset had read, then decoding the bytes with the right one.
//
// The misreadings are modelled on what Python's codecs do with errors="replace", which is how
// most such text is made, and on what Windows does:
//   - code page 932: a byte that starts no character there, or a lead byte whose pair has no
//     character, is one U+FFFD and the next byte is read afresh; 0x80, 0xA0 and 0xFD-0xFF are
//     U+0080, U+F8F0 and U+F8F1-U+F8F3; 0xF040-0xF9FC are the private-use characters from U+E000.
//     Saved as code page 932 each U+FFFD became "?"; other programs write "・" instead. So in
//     text read as code page 932, U+FFFD stands for one lost byte, and "?" and "・" do where
//     they cannot be themselves (in the middle of a UTF-8 sequence, or before its continuation).
//     Where both readings fit, "?" is itself, and so is "・" in text that marks lost bytes with
//     U+FFFD or never needs "・" as a mark; in other text "・" is a mark.
//   - Windows-1252: 0x81, 0x8D, 0x8F, 0x90 and 0x9D are U+FFFD (Python) or U+0081 and so on
//     (Windows, ICU); U+FFFD stands for one of those five.
//   - Latin-1: every byte is the character of the same value.
// EUC-JP read as code page 932 loses more: its bytes 0xE0 and up are lead bytes there, and one
// whose pair code page 932 lacks (a row it leaves empty, or a line end after it) is lost, in
// either place of an EUC-JP pair. Its partner byte is known, so only that character is lost.
// A character with a lost byte is recovered when exactly one value of the lost byte (or bytes)
// gives a character that Japanese text holds (for UTF-8: one code page 932 has; for code page
// 932: an assigned code; for EUC-JP: one of JIS X 0208 or NEC row 13), and where code page 932
// was the misreading only values that code page 932 would also have failed to read there count.
// A character code page 932 has under two codes is written back as the one that continues the
// right charset's bytes best (for EUC-JP, JIS X 0208 before the IBM rows). Every other character with a lost byte is U+FFFD,
// counted in DecodeStats::invalid. A character that the misreading cannot have produced, or bytes
// that cannot have been the text (broken UTF-8 or code page 932 that no lost byte explains), mean
// the text is not that misreading (a sequence cut short by the end of the text included):
// UndoMojibake returns false.

#include "Charsets.h"

#include <string>
#include <string_view>

namespace kevo {

enum class Mojibake {
    Utf8AsCp932,        // UTF-8 bytes read as code page 932
    Cp932AsWindows1252, // code page 932 bytes read as Windows-1252
    Cp932AsLatin1,      // code page 932 bytes read as Latin-1
    Utf8AsWindows1252,  // UTF-8 bytes read as Windows-1252
    Utf8AsLatin1,       // UTF-8 bytes read as Latin-1
    EucAsCp932,         // EUC-JP bytes read as code page 932
};

// How rare a character is in Japanese text, from 0 (common) up to about 4.
using Rarity = int (*)(char32_t);

// `broken` is the misread text as characters (UTF-8; ill-formed UTF-8 in it is not any of these
// misreadings). On true `repairedUtf8` holds the text as it was; on false it is left empty.
// `rarity`, when given, chooses between readings of a character code page 932 has twice that
// both make EUC-JP text: the one that makes commoner characters (without it, commoner rows).
bool UndoMojibake(Mojibake kind, std::string_view broken, std::string& repairedUtf8,
                  DecodeStats* stats = nullptr, Rarity rarity = nullptr);

// Mojibake of UTF-8 read as Windows-1252 as a browser copies it: the five bytes Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are gone ("ã“" for "ã\u0081“", こ). Where a
// three-byte sequence (a kana or a kanji) is short by one or two bytes and exactly one place and
// value of them gives a character code page 932 has, the bytes are put back as the characters
// Windows gives them; where several do, the character is written as the mojibake of U+FFFD, so
// the reversal writes it as lost. UndoMojibake
// does this by itself for Utf8AsWindows1252 when the text does not reverse as it stands. False
// when nothing was put back.
bool RestoreDroppedHoles(std::string_view broken, std::string& restored);

// The Windows-1252 byte of `u` (the five undefined bytes as U+0081 and so on), -1 for none.
int Windows1252ByteOf(char32_t u);

} // namespace kevo
