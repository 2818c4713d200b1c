#pragma once
// Code page 932 text -> UTF-8 with LF line breaks, for `kevo-repair --to utf-8`: the program's
// code page 932 decoder (bytes below 0x80 stay themselves; a sequence that is not code page 932
// becomes U+FFFD) with CR LF made LF.

#include "Charsets.h"
#include "TextRules.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

class CCp932ToUtf8 {
public:
    // CR LF becomes LF, split across chunks too; a lone CR stays a byte of its line.
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

    // How many U+FFFD were written in place of invalid sequences.
    std::uint64_t Replaced() const { return m_decoder.Stats().invalid; }

private:
    Cp932ToUtf8Decoder m_decoder;
    CrLfToLfConverter m_lineEnds;
};

} // namespace kevo
