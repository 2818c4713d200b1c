#pragma once
// Code page 932 text -> UTF-8 with LF line breaks, for `kevo-repair --to utf-8`.
//
// The mapping is taken from ICU once, into two tables, so that the stream itself is a plain table
// walk. Bytes below 0x80 stay themselves: ICU's code page 932 swaps 0x1A, 0x1C and 0x7F, which
// would change the control bytes of a mail. A sequence that is not code page 932 becomes U+FFFD:
// a lead byte with a byte in the trail range takes both, a lead byte with any other byte takes
// itself alone, and the other byte is read afresh.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

class CCp932ToUtf8 {
public:
    // False with `error` when ICU does not offer code page 932.
    bool Init(std::string& error);

    // CR LF becomes LF, split across chunks too; a lone CR stays a byte of its line.
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

    // How many U+FFFD were written in place of invalid sequences.
    std::uint64_t Replaced() const { return m_replaced; }

private:
    void Replace(std::string& out);
    void DecodeByte(std::uint8_t b, std::string& out);

    // UTF-8 bytes in the low 24 bits, their count in the top 8; 0 for no mapping.
    std::array<std::uint32_t, 256> m_single{};
    std::array<bool, 256> m_lead{};
    std::vector<std::uint32_t> m_pair; // lead << 8 | trail
    int m_pendingLead = -1;
    bool m_pendingCr = false;
    std::uint64_t m_replaced = 0;
};

} // namespace kevo
