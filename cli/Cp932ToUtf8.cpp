#include "Cp932ToUtf8.h"

#include <cstring>

namespace kevo {

// No byte of a multi-byte code is CR or LF, in code page 932 or in UTF-8, so line breaks can be
// joined in the decoded text.
void CCp932ToUtf8::JoinLineBreaks(std::string& out, std::size_t from) {
    char* const base = out.data();
    char* r = base + from;
    char* const end = base + out.size();
    char* w = r;
    while (r < end) {
        const auto* cr =
            static_cast<char*>(std::memchr(r, '\r', static_cast<std::size_t>(end - r)));
        const std::size_t run = static_cast<std::size_t>((cr ? cr : end) - r);
        if (w != r)
            std::memmove(w, r, run);
        w += run;
        r += run;
        if (!cr)
            break;
        if (cr + 1 == end) {
            m_pendingCr = true; // whether LF follows is not known yet
            ++r;
            break;
        }
        if (cr[1] != '\n')
            *w++ = '\r';
        ++r;
    }
    out.resize(static_cast<std::size_t>(w - base));
}

void CCp932ToUtf8::Feed(std::string_view in, std::string& out) {
    const std::size_t from = out.size();
    if (m_pendingCr) {
        m_pendingCr = false;
        out.push_back('\r');
    }
    m_decoder.Feed(in, out);
    JoinLineBreaks(out, from);
}

void CCp932ToUtf8::Finish(std::string& out) {
    if (m_pendingCr) {
        m_pendingCr = false;
        out.push_back('\r');
    }
    m_decoder.Finish(out);
}

} // namespace kevo
