#pragma once
// The view's characters for a document in UTF-8, and back. Line breaks and the byte marks of
// stray CR, LF and NUL follow the same rules as for Shift-JIS (ViewCodec.h), so one view serves
// both; a UTF-8 text opens and saves back byte for byte.

#include "ViewCodec.h"

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

// UTF-8 bytes to view text. A byte that starts no valid sequence shows as its byte mark; so do
// the bytes of U+2028, U+2029 and U+F700-U+F7FF, which the view uses for line breaks and marks.
// `exact`, when given, tells whether DisplayToUtf8 of the result gives `bytes` back.
QString Utf8ToDisplay(std::string_view bytes, LineBreakStyle* style = nullptr,
                      bool* exact = nullptr);
// Where each of the ascending byte `offsets` of `bytes` falls in Utf8ToDisplay(bytes), in UTF-16
// units; an offset inside a shown character gives that character's start. `shownSize`, when not
// negative, is the size of Utf8ToDisplay(bytes).
std::vector<qsizetype> Utf8DisplayOffsets(std::string_view bytes,
                                          const std::vector<std::size_t>& offsets,
                                          qsizetype shownSize = -1);
// View text to UTF-8. A byte mark of an ASCII byte is that byte; marks of bytes above 0x7F that
// together spell a valid character are those bytes; any other (a byte no character was made of)
// is U+FFFD, counted in `lost` when given.
std::string DisplayToUtf8(QStringView text, LineBreakStyle style, std::size_t* lost = nullptr);
std::size_t DisplayUtf8Size(QStringView text, LineBreakStyle style);

} // namespace kevo
