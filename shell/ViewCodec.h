#pragma once
// Shows the document's Shift-JIS (code page 932) bytes as characters in the edit view and turns
// the view's characters back into bytes, so that bytes -> text -> bytes gives the same bytes for
// any byte string, and an edit changes only the bytes of the characters it touches.
//
// What the view sees:
//  - bytes 0x01-0x7F are the characters U+0001-U+007F (CR and LF: see below);
//  - 0xA1-0xDF are the halfwidth katakana; a valid two-byte code is its code page 932 character;
//  - a byte that is not (part of) a valid code, the zero byte, and a CR or LF that is not a line
//    break of the text's convention show as a byte mark: U+F700 + the byte. The view draws these
//    legibly (ByteMarkLabel gives a short label such as "<81>" or "CR");
//  - a code that code page 932 has twice (the NEC and IBM duplicates) shows as the character of
//    its preferred code; the other codes of the same character show as that character followed by
//    a variation selector, U+FE00 for the first alternative code, U+FE01 for the second. Fonts
//    draw the base character (a variation selector is default-ignorable), the cursor treats the
//    pair as one character, and copying keeps the pair, so the duplicate needs no drawing of its
//    own and still comes back as the code the text had. The preferred code is the one ICU writes
//    the character as: JIS X 0208 before NEC row 13, NEC row 13 before IBM (Roman numerals, signs),
//    IBM before the NEC-selected IBM extensions (rows 0xED, 0xEE);
//  - the user-defined codes 0xF040-0xF9FC are the private-use characters U+E000-U+E757;
//  - each line break of the text's convention shows as '\n'.

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace kevo {

// The line-break convention of a text: CR LF; else LF or CR alone, whichever comes first, for a
// text without CR LF. A text without any line break gets CR LF, the program's own convention.
enum class LineBreakStyle { CrLf, Lf, Cr };

LineBreakStyle DetectLineBreakStyle(std::string_view bytes);

// Bytes to view text. `style`, when given, receives the convention used.
QString SjisToDisplay(std::string_view bytes, LineBreakStyle* style = nullptr);
// View text to bytes. '\n', "\r\n", a lone '\r', U+2028 and U+2029 become a line break of
// `style`. A character that code page 932 cannot write becomes "?" and is counted in
// `unmappable` when given; the JIS-table forms of seven JIS X 0208 characters (U+301C wave dash,
// U+2212 minus, U+2016, U+2014, U+00A2, U+00A3, U+00AC), common in text decoded elsewhere, are
// written as the code page 932 codes of those characters.
std::string DisplayToSjis(const QString& text, LineBreakStyle style, int* unmappable = nullptr);
// The number of bytes DisplayToSjis would give, without building them (for the view's size limit).
std::size_t DisplaySjisSize(QStringView text, LineBreakStyle style);
// True when `text` holds a character code page 932 cannot write (a byte mark can always be
// written).
bool HasUnmappable(QStringView text);

// Byte marks: U+F700 + byte.
constexpr char16_t kByteMarkBase = 0xF700;
inline bool IsByteMark(QChar c) {
    return (c.unicode() & 0xFF00) == kByteMarkBase;
}
// The characters the view gives a meaning of its own: the line and paragraph separators (line
// breaks) and the byte marks.
inline bool IsViewOwnCharacter(char16_t c) {
    return c == 0x2028 || c == 0x2029 || IsByteMark(QChar(c));
}
inline unsigned char ByteOfMark(QChar c) {
    return static_cast<unsigned char>(c.unicode());
}
// "CR", "LF", "NUL" or "<XX>" in upper-case hex: what the view draws in place of a byte mark.
QString ByteMarkLabel(QChar mark);

// The variation selectors that mark the alternative codes of a duplicate.
constexpr char16_t kAltFormSelector1 = 0xFE00;
constexpr char16_t kAltFormSelector2 = 0xFE01;

} // namespace kevo
