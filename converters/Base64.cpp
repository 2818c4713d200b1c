#include "Base64.h"
#include "WholeText.h"

#include <array>
#include <bit>
#include <cstring>

namespace kevo {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

constexpr const auto& kValues = kBase64Values;

// Fast path tables: one per position in the group, each giving that character's bits already
// shifted into place for a little-endian store of the three decoded bytes. A character outside
// the alphabet sets kBad, so one OR of four lookups tells whether the plain path applies.
static_assert(std::endian::native == std::endian::little, "the group tables assume little-endian");
constexpr std::uint32_t kBad = 0x01000000;

constexpr std::array<std::uint32_t, 256> MakeGroupTable(int position) {
    std::array<std::uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const int v = kValues[c];
        if (v == kBase64Foreign) {
            t[c] = kBad;
            continue;
        }
        const auto u = static_cast<std::uint32_t>(v);
        switch (position) {
        case 0:
            t[c] = u << 2;
            break;
        case 1:
            t[c] = (u >> 4) | ((u & 0x0F) << 12);
            break;
        case 2:
            t[c] = ((u >> 2) << 8) | ((u & 0x03) << 22);
            break;
        default:
            t[c] = u << 16;
            break;
        }
    }
    return t;
}
constexpr auto kD0 = MakeGroupTable(0);
constexpr auto kD1 = MakeGroupTable(1);
constexpr auto kD2 = MakeGroupTable(2);
constexpr auto kD3 = MakeGroupTable(3);

inline std::uint32_t GroupBits(const std::uint8_t* p) {
    return kD0[p[0]] | kD1[p[1]] | kD2[p[2]] | kD3[p[3]];
}

// True if one of the three low bytes of x is zero.
inline bool HasZeroByte(std::uint32_t x) {
    x |= 0xFF000000u;
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

// Whether the six bytes of two plain groups hold a byte that is not written as itself (a zero
// byte, or ESC for escaped-JIS text).
template <Base64Output Mode> inline bool NeedsCare(std::uint32_t x, std::uint32_t y) {
    if constexpr (Mode == Base64Output::Bytes)
        return false;
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    constexpr std::uint64_t kUnused = 0xFFFF000000000000u;
    const std::uint64_t v = x | std::uint64_t{y} << 24 | kUnused;
    std::uint64_t found = (v - kOnes) & ~v & kHighs;
    if constexpr (Mode == Base64Output::EscapedJis) {
        const std::uint64_t e = v ^ (kOnes * kEsc & ~kUnused);
        found |= (e - kOnes) & ~e & kHighs;
    }
    return found != 0;
}

template <Base64Output Mode> inline std::uint8_t* PutByte(std::uint8_t* w, std::uint8_t b) {
    if constexpr (Mode == Base64Output::Bytes) {
        *w++ = b;
    } else {
        if (b == 0)
            return w;
        if (Mode == Base64Output::EscapedJis && b == kEsc) {
            std::memcpy(w, "=1B", 3);
            return w + 3;
        }
        *w++ = b;
    }
    return w;
}

// Stores the three bytes of a plain group (four alphabet characters); writes one byte of slack.
template <Base64Output Mode> inline std::uint8_t* PutGroupBits(std::uint8_t* w, std::uint32_t x) {
    if constexpr (Mode != Base64Output::Bytes) {
        const bool special = Mode == Base64Output::EscapedJis
                                 ? HasZeroByte(x) || HasZeroByte(x ^ 0x001B1B1Bu)
                                 : HasZeroByte(x);
        if (special) {
            w = PutByte<Mode>(w, static_cast<std::uint8_t>(x));
            w = PutByte<Mode>(w, static_cast<std::uint8_t>(x >> 8));
            return PutByte<Mode>(w, static_cast<std::uint8_t>(x >> 16));
        }
    }
    std::memcpy(w, &x, 4);
    return w + 3;
}

// Escaped-JIS output is sized for plain bytes (at most one per input character); a group holding
// ESC bytes, which grow to "=1B", first makes sure of room for itself and the rest of the input.
inline std::uint8_t* EnsureRoom(std::string* grow, std::uint8_t* w, std::size_t need) {
    if (grow == nullptr)
        return w;
    const auto used = static_cast<std::size_t>(w - reinterpret_cast<std::uint8_t*>(grow->data()));
    if (grow->size() - used < need)
        grow->resize(used + need);
    return reinterpret_cast<std::uint8_t*>(grow->data()) + used;
}

// The bytes of an unpadded last group: two or three alphabet characters give one or two bytes,
// as if the pad were there; anything shorter or holding another character gives nothing.
template <Base64Output Mode>
inline std::uint8_t* PutShortGroup(const std::uint8_t (&group)[4], int& count, std::uint8_t* w) {
    const int n = count;
    count = 0;
    if (n < 2)
        return w;
    for (int i = 0; i < n; ++i)
        if (kValues[group[i]] == kBase64Foreign)
            return w;
    std::uint8_t b[3];
    DecodeBase64Quartet(group[0], group[1], n == 3 ? group[2] : 'A', 'A', b[0], b[1], b[2]);
    for (int i = 0; i < n - 1; ++i)
        w = PutByte<Mode>(w, b[i]);
    return w;
}

template <Base64Output Mode>
std::uint8_t* Decode(std::uint8_t (&group)[4], int& count, const std::uint8_t* p,
                     const std::uint8_t* end, std::uint8_t* w, std::string* grow) {
    // Room for the rest of the input written plainly, and one group of ESC bytes.
    auto room = [&] { return static_cast<std::size_t>(end - p) + 16; };
    while (p < end) {
        if (count == 0) {
            // Whole groups inside a line: four characters at a time, four groups per round.
            while (end - p >= 16) {
                const std::uint32_t x0 = GroupBits(p), x1 = GroupBits(p + 4);
                const std::uint32_t x2 = GroupBits(p + 8), x3 = GroupBits(p + 12);
                if ((x0 | x1 | x2 | x3) & kBad)
                    break;
                if (!NeedsCare<Mode>(x0, x1) && !NeedsCare<Mode>(x2, x3)) {
                    std::memcpy(w, &x0, 4);
                    std::memcpy(w + 3, &x1, 4);
                    std::memcpy(w + 6, &x2, 4);
                    std::memcpy(w + 9, &x3, 4);
                    w += 12;
                    p += 16;
                    continue;
                }
                if constexpr (Mode == Base64Output::EscapedJis)
                    w = EnsureRoom(grow, w, room() + 36);
                w = PutGroupBits<Mode>(w, x0);
                w = PutGroupBits<Mode>(w, x1);
                w = PutGroupBits<Mode>(w, x2);
                w = PutGroupBits<Mode>(w, x3);
                p += 16;
            }
            while (end - p >= 4) {
                const std::uint32_t x = GroupBits(p);
                if (x & kBad)
                    break;
                if constexpr (Mode == Base64Output::EscapedJis)
                    w = EnsureRoom(grow, w, room());
                w = PutGroupBits<Mode>(w, x);
                p += 4;
            }
            if (p == end)
                break;
        }
        const std::uint8_t c = *p++;
        if (c == '\r' || c == '\n') {
            // A line break restarts the grouping; it is no part of the data.
            if (count != 0) {
                if constexpr (Mode == Base64Output::EscapedJis)
                    w = EnsureRoom(grow, w, room());
                w = PutShortGroup<Mode>(group, count, w);
            }
            continue;
        }
        group[count++] = c;
        if (count < 4)
            continue;
        count = 0;
        std::uint8_t b[3];
        DecodeBase64Quartet(group[0], group[1], group[2], group[3], b[0], b[1], b[2]);
        // Pad characters say how many of the three bytes the sender encoded.
        const int n = group[3] != '=' ? 3 : group[2] != '=' ? 2 : 1;
        if constexpr (Mode == Base64Output::EscapedJis)
            w = EnsureRoom(grow, w, room());
        for (int i = 0; i < n; ++i)
            w = PutByte<Mode>(w, b[i]);
    }
    return w;
}

} // namespace

int Base64Value(std::uint8_t c) {
    return kValues[c];
}

void DecodeBase64Quartet(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3,
                         std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2) {
    auto value = [](std::uint8_t c) {
        const int v = kValues[c];
        return static_cast<unsigned>(v == kBase64Foreign ? 0 : v);
    };
    const unsigned s0 = value(c0), s1 = value(c1), s2 = value(c2), s3 = value(c3);
    b0 = static_cast<std::uint8_t>(s0 << 2 | s1 >> 4);
    b1 = static_cast<std::uint8_t>(s1 << 4 | s2 >> 2);
    b2 = static_cast<std::uint8_t>(s2 << 6 | s3);
}

std::size_t Base64Decoder::MaxOutput(Base64Output output, std::size_t inSize) {
    // Up to three characters carried over from the last chunk join the first group; the plain
    // path stores one byte of slack. A group gives at most 3 bytes, or 9 with every byte an ESC;
    // a line break gives at most 1.
    const std::size_t groups = (inSize + 3) / 4;
    if (output == Base64Output::EscapedJis)
        return groups * 9 + inSize + 1;
    return groups * 3 + 1;
}

std::uint8_t* Base64Decoder::FeedRaw(const std::uint8_t* p, const std::uint8_t* end,
                                     std::uint8_t* w) {
    return Run(p, end, w, nullptr);
}

std::uint8_t* Base64Decoder::Run(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* w,
                                 std::string* grow) {
    switch (m_output) {
    case Base64Output::EscapedJis:
        return Decode<Base64Output::EscapedJis>(m_group, m_count, p, end, w, grow);
    case Base64Output::Text:
        return Decode<Base64Output::Text>(m_group, m_count, p, end, w, grow);
    case Base64Output::Bytes:
        break;
    }
    return Decode<Base64Output::Bytes>(m_group, m_count, p, end, w, grow);
}

void Base64Decoder::Feed(std::string_view in, std::string& out) {
    if (in.empty())
        return;
    // Escaped-JIS text is sized for the usual case and grows in the rare group holding ESC, so
    // that no chunk pays for zeroing three times its size.
    const bool plain = m_output == Base64Output::EscapedJis;
    const std::size_t base = out.size();
    out.resize(base + (plain ? in.size() + 16 : MaxOutput(m_output, in.size())));
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    std::uint8_t* w = Run(p, p + in.size(), reinterpret_cast<std::uint8_t*>(out.data()) + base,
                          plain ? &out : nullptr);
    out.resize(static_cast<std::size_t>(w - reinterpret_cast<std::uint8_t*>(out.data())));
}

std::uint8_t* Base64Decoder::FinishRaw(std::uint8_t* w) {
    switch (m_output) {
    case Base64Output::EscapedJis:
        return PutShortGroup<Base64Output::EscapedJis>(m_group, m_count, w);
    case Base64Output::Text:
        return PutShortGroup<Base64Output::Text>(m_group, m_count, w);
    case Base64Output::Bytes:
        break;
    }
    return PutShortGroup<Base64Output::Bytes>(m_group, m_count, w);
}

void Base64Decoder::Finish(std::string& out) {
    const std::size_t base = out.size();
    out.resize(base + kMaxFinishOutput);
    auto* const start = reinterpret_cast<std::uint8_t*>(out.data());
    const std::uint8_t* w = FinishRaw(start + base);
    out.resize(static_cast<std::size_t>(w - start));
}

std::string DecodeBase64ToEscapedJis(std::string_view text) {
    return ConvertWhole<Base64ToEscapedJisDecoder>(text);
}

std::string DecodeBase64ToText(std::string_view text) {
    return ConvertWhole<Base64ToTextDecoder>(text);
}

void DecodeBase64ToBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
    Base64ToBytesDecoder decoder;
    bytes.resize(Base64Decoder::MaxOutput(Base64Output::Bytes, text.size()));
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    std::uint8_t* w = decoder.FeedRaw(p, p + text.size(), bytes.data());
    w = decoder.FinishRaw(w);
    bytes.resize(static_cast<std::size_t>(w - bytes.data()));
}

void MimeBase64Decoder::Feed(std::string_view in, std::string& out) {
    if (m_ended || in.empty())
        return;
    const std::size_t base = out.size();
    out.resize(base + in.size() / 4 * 3 + 3);
    auto* const first = reinterpret_cast<std::uint8_t*>(out.data() + base);
    auto* w = first;
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* const end = p + in.size();
    std::uint32_t bits = m_bits;
    int count = m_count;
    while (p < end) {
        // Between line breaks a body is whole groups: four characters at a time while they are.
        if (count == 0) {
            while (end - p >= 4) {
                const std::uint32_t v0 = kBase64Values[p[0]], v1 = kBase64Values[p[1]],
                                    v2 = kBase64Values[p[2]], v3 = kBase64Values[p[3]];
                if ((v0 | v1 | v2 | v3) & kBase64ForeignBit)
                    break;
                const std::uint32_t v = v0 << 18 | v1 << 12 | v2 << 6 | v3;
                w[0] = static_cast<std::uint8_t>(v >> 16);
                w[1] = static_cast<std::uint8_t>(v >> 8);
                w[2] = static_cast<std::uint8_t>(v);
                w += 3;
                p += 4;
            }
            if (p == end)
                break;
        }
        const std::uint8_t c = *p++;
        if (c == '=') {
            m_ended = true;
            break;
        }
        const std::uint8_t v = kBase64Values[c];
        if (v & kBase64ForeignBit)
            continue;
        bits = bits << 6 | v;
        if (++count == 4) {
            w[0] = static_cast<std::uint8_t>(bits >> 16);
            w[1] = static_cast<std::uint8_t>(bits >> 8);
            w[2] = static_cast<std::uint8_t>(bits);
            w += 3;
            count = 0;
            bits = 0;
        }
    }
    m_bits = bits;
    m_count = count;
    out.resize(base + static_cast<std::size_t>(w - first));
}

void MimeBase64Decoder::Finish(std::string& out) {
    // An unpadded last group: two or three characters give one or two bytes.
    if (m_count >= 2) {
        const std::uint32_t bits = m_bits << 6 * (4 - m_count);
        for (int k = 0; k < m_count - 1; ++k)
            out.push_back(static_cast<char>(static_cast<std::uint8_t>(bits >> (16 - 8 * k))));
    }
    *this = MimeBase64Decoder();
}

std::string DecodeMimeBase64(std::string_view body) {
    std::string out;
    MimeBase64Decoder decoder;
    decoder.Feed(body, out);
    decoder.Finish(out);
    return out;
}

std::size_t MimeBase64Size(std::string_view body) {
    std::size_t symbols = 0;
    for (const char ch : body) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == '=')
            break;
        symbols += (kBase64Values[c] & kBase64ForeignBit) == 0;
    }
    return symbols / 4 * 3 + (symbols % 4 >= 2 ? symbols % 4 - 1 : 0);
}

void AppendBase64Lines(std::string& out, std::string_view bytes, std::string_view lineEnd) {
    // 19 groups of 4 make a line of 76 characters from 57 bytes. Lines are made in a block on the
    // stack and appended a block at a time, so no room is zero-filled first and the string is
    // not asked for room line by line.
    // Twelve bits make two letters: one look-up for each half of a group.
    static constexpr auto kPairs = [] {
        std::array<std::array<char, 2>, 4096> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = {kBase64Alphabet[i >> 6], kBase64Alphabet[i & 63]};
        return t;
    }();
    const std::size_t groups = (bytes.size() + 2) / 3;
    out.reserve(out.size() + groups * 4 + (groups / 19 + 1) * lineEnd.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t n = bytes.size();
    constexpr std::size_t kLinesPerBlock = 64;
    char block[kLinesPerBlock * (76 + 64)];
    // A line end is a line break; anything longer than a block could hold goes out on its own.
    const bool longEnd = lineEnd.size() > 64;
    char* w = block;
    while (n > 0) {
        const std::size_t take = n < 57 ? n : 57;
        std::size_t left = take;
        for (; left >= 3; left -= 3, p += 3, w += 4) {
            const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
            std::memcpy(w, kPairs[v >> 12].data(), 2);
            std::memcpy(w + 2, kPairs[v & 0xFFF].data(), 2);
        }
        if (left > 0) {
            const std::uint32_t v =
                std::uint32_t{p[0]} << 16 | (left > 1 ? std::uint32_t{p[1]} << 8 : 0);
            w[0] = kBase64Alphabet[v >> 18];
            w[1] = kBase64Alphabet[v >> 12 & 63];
            w[2] = left > 1 ? kBase64Alphabet[v >> 6 & 63] : '=';
            w[3] = '=';
            p += left;
            w += 4;
        }
        if (longEnd) {
            out.append(block, static_cast<std::size_t>(w - block));
            out += lineEnd;
            w = block;
        } else {
            if (!lineEnd.empty()) // none at all for encoded words, whose view may be null
                std::memcpy(w, lineEnd.data(), lineEnd.size());
            w += lineEnd.size();
        }
        n -= take;
        if (n == 0 || static_cast<std::size_t>(block + sizeof block - w) < 76 + 64) {
            out.append(block, static_cast<std::size_t>(w - block));
            w = block;
        }
    }
}

std::string EncodeBase64Lines(std::string_view bytes, std::string_view lineEnd) {
    std::string out;
    AppendBase64Lines(out, bytes, lineEnd);
    return out;
}

} // namespace kevo
