/*
 * Decodes code page 932 to UTF-8 appended to the caller's string, converting line ends only in the
 * newly added bytes.
 */
#include "Cp932ToUtf8.h"

namespace kevo {

void CCp932ToUtf8::Feed(std::string_view in, std::string& out) {
    const std::size_t from = out.size();
    m_decoder.Feed(in, out);
    m_lineEnds.Convert(out, from);
}

void CCp932ToUtf8::Finish(std::string& out) {
    const std::size_t from = out.size();
    m_decoder.Finish(out);
    m_lineEnds.Convert(out, from);
    m_lineEnds.Finish(out);
}

} // namespace kevo
