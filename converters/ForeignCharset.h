#pragma once
// Charsets the program has no decoder of its own for (KOI8-R, Big5, GB18030, EUC-KR, the other
// ISO-8859 and windows-125x sets, UTF-32...), read through ICU by their label. Mail in them is
// not for the diagnosis to guess at: when the bytes are all characters of the label's set, the
// label is right.

#include "Charsets.h"

#include <string>
#include <string_view>

namespace kevo {

// Whether ICU knows `label` (quotes and blanks around it ignored) as a charset.
bool ForeignCharsetKnown(std::string_view label);

// Whether `label` names a Japanese set (Shift-JIS, EUC-JP, ISO-2022-JP and their variants), which
// the program's own decoders and the diagnosis read, whatever ICU calls it.
bool IsJapaneseLabel(std::string_view label);

// `bytes` in the charset `label` names -> UTF-8. A sequence that is not of the charset becomes
// U+FFFD and is counted in `stats->invalid`; characters for private use, which some tables give to
// unassigned codes, are counted in `stats->substituted`. False (and nothing written) when ICU does
// not know the label.
bool DecodeForeign(std::string_view label, std::string_view bytes, std::string& utf8,
                   DecodeStats* stats = nullptr);

} // namespace kevo
