/*
 * Turns bytes in a charset named by a label into UTF-8 through ICU, and tells whether a label is
 * known or Japanese. A label is trimmed and lower-cased before ICU sees it, and counts as known
 * when a converter opens for it. Decoding opens a converter of its own for each call, so calls
 * share no state; UTF-16 passes through a fixed buffer while a callback counts bad sequences.
 */
#include "ForeignCharset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace kevo {
namespace {

// Gives the empty string for anything unusable, which Open() takes as unknown; the limit of 64
// applies after trimming.
std::string CleanLabel(std::string_view label) {
    const auto trim = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'';
    };
    while (!label.empty() && trim(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && trim(label.back()))
        label.remove_suffix(1);
    // A label is a short token; anything else (a NUL, a blank inside) is no label ICU should see.
    if (label.empty() || label.size() > 64 || !std::all_of(label.begin(), label.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u > 0x20 && u < 0x7F;
        }))
        return {};
    std::string out(label);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct CloseConverter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

Converter Open(std::string_view label) {
    const std::string l = CleanLabel(label);
    if (l.empty())
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(l.c_str(), &status));
    // ICU's warnings are not failures, so a converter opened with one is still used.
    if (U_FAILURE(status))
        return nullptr;
    return c;
}

// Counts each bad sequence, then lets ICU write its U+FFFD.
void CountAndSubstitute(const void* context, UConverterToUnicodeArgs* args, const char* bytes,
                        int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
    // ICU also calls this with reasons such as reset and close, which are no bad input and must
    // not be counted.
    if (reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR || reason == UCNV_UNASSIGNED)
        ++*static_cast<std::size_t*>(const_cast<void*>(context));
    UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, bytes, length, reason, status);
}

void AppendUtf8(const UChar* begin, const UChar* end, std::string& out) {
    const std::size_t n = static_cast<std::size_t>(end - begin);
    std::size_t at = out.size();
    // One UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units),
    // so a full buffer of 8192 units gets 24576 bytes, cut back below to what was written.
    out.resize(at + n * 3);
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, static_cast<int32_t>(n * 3), &written, begin,
                       static_cast<int32_t>(n), 0xFFFD, nullptr, &status);
    out.resize(at + (U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0));
}

// Characters for private use (U+E000-U+F8FF, EE 80 80 - EF A3 BF): some tables give them to byte
// pairs the standard leaves free, which real text in the set never holds.
std::size_t PrivateUse(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
        const auto a = static_cast<unsigned char>(utf8[i]);
        const auto b = static_cast<unsigned char>(utf8[i + 1]);
        // In valid UTF-8 these values occur only as lead bytes, so stepping by single bytes counts
        // no character twice; U+FFFD (EF BF BD) is outside the range.
        if (a == 0xEE || (a == 0xEF && b >= 0x80 && b <= 0xA3))
            ++n;
    }
    return n;
}

} // namespace

bool ForeignCharsetKnown(std::string_view label) {
    return Open(label) != nullptr;
}

bool IsJapaneseLabel(std::string_view label) {
    const Charset cs = CharsetFromLabel(label);
    if (cs == Charset::Cp932 || cs == Charset::EucJp || cs == Charset::Iso2022Jp)
        return true;
    const std::string l = CleanLabel(label);
    // Matched anywhere in the lower-cased label, so "csISO2022JP" is caught by "jp".
    for (std::string_view mark : {"jp", "jis", "932", "943", "kanji", "x0208", "x0213", "33722"}) {
        if (l.find(mark) != std::string::npos)
            return true;
    }
    return false;
}

bool DecodeForeign(std::string_view label, std::string_view bytes, std::string& utf8,
                   DecodeStats* stats) {
    Converter c = Open(label);
    if (!c)
        return false;
    std::size_t invalid = 0;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.get(), CountAndSubstitute, &invalid, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return false;
    // Cleared only after the last early return, so a false result leaves the caller's string as it
    // was.
    utf8.clear();
    utf8.reserve(bytes.size());
    // In slices, so a large body costs its UTF-8 and one small buffer, not a UTF-16 copy.
    UChar buffer[8192];
    const char* source = bytes.data();
    const char* const limit = bytes.data() + bytes.size();
    for (;;) {
        UChar* target = buffer;
        status = U_ZERO_ERROR;
        // Flush is true on every pass because `limit` is already the real end of the input; a
        // sequence cut off there is then reported as bad. On overflow `source` has moved on and
        // the converter keeps its state, so the next pass resumes there.
        ucnv_toUnicode(c.get(), &target, buffer + std::size(buffer), &source, limit, nullptr, true,
                       &status);
        AppendUtf8(buffer, target, utf8);
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        break;
    }
    // An error that stopped the conversion counts as one more bad sequence; the text decoded
    // before it is kept.
    if (U_FAILURE(status))
        ++invalid;
    if (stats) {
        stats->invalid = invalid;
        stats->substituted = PrivateUse(utf8);
    }
    return true;
}

} // namespace kevo
