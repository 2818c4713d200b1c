#include "Charsets.h"

#include "Blocks.h"
#include "CarrierEmoji.h"
#include "Cp932.h"
#include "EscapedJis.h"
#include "TextRules.h"
#include "Unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kevo {

namespace {

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";
constexpr char kGetaUtf8[] = "\xE3\x80\x93";


void PutInvalid(std::string& out, DecodeStats& stats) {
    out.append(kReplacementUtf8, 3);
    ++stats.invalid;
}

void PutGeta(std::string& out, DecodeStats& stats) {
    out.append(kGetaUtf8, 3);
    ++stats.substituted;
}

char32_t HalfWidthKana(std::uint8_t low7) { // 0x21-0x5F
    return 0xFF61 + (low7 - 0x21);
}

// Reads UTF-8 a byte at a time, across chunks: each code point, and one U+FFFD for each maximal
// ill-formed subpart (the bytes that could start a valid sequence, up to the byte that cannot
// continue it, which is then read afresh).
class Utf8Reader {
public:
    // emit(c, valid, offsetOfItsFirstByte)
    template <class Emit> void Byte(std::uint8_t b, std::uint64_t offset, Emit&& emit) {
        if (m_need > 0) {
            if (b >= m_lo && b <= m_hi) {
                m_value = m_value << 6 | (b & 0x3F);
                m_lo = 0x80;
                m_hi = 0xBF;
                if (--m_need == 0)
                    emit(m_value, true, m_start);
                return;
            }
            m_need = 0;
            emit(kReplacementChar, false, m_start);
        }
        if (b < 0x80)
            return emit(b, true, offset);
        m_lo = 0x80;
        m_hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1;
            m_value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_need = 2;
            m_value = b & 0x0F;
            if (b == 0xE0)
                m_lo = 0xA0;
            else if (b == 0xED)
                m_hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_need = 3;
            m_value = b & 0x07;
            if (b == 0xF0)
                m_lo = 0x90;
            else if (b == 0xF4)
                m_hi = 0x8F;
        } else {
            return emit(kReplacementChar, false, offset);
        }
        m_start = offset;
    }
    template <class Emit> void Finish(Emit&& emit) {
        if (m_need > 0) {
            m_need = 0;
            emit(kReplacementChar, false, m_start);
        }
    }
    bool Pending() const { return m_need > 0; }

private:
    int m_need = 0;
    std::uint8_t m_lo = 0x80, m_hi = 0xBF;
    char32_t m_value = 0;
    std::uint64_t m_start = 0;
};

// Length of the run of bytes below 0x80 at the start of [p, end).
inline std::size_t AsciiRun(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* q = p;
    while (end - q >= 8) {
        std::uint64_t word;
        std::memcpy(&word, q, 8);
        if (word & 0x8080808080808080ull)
            break;
        q += 8;
    }
    while (q < end && *q < 0x80)
        ++q;
    return static_cast<std::size_t>(q - p);
}

constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Central European (Polish, Czech, Hungarian...): Windows-1250 from 0x80 (its five unassigned
// bytes read as the C1 controls, as ICU and browsers read them) and ISO-8859-2 from 0xA0.
constexpr std::array<char16_t, 128> kWindows1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};
constexpr std::array<char16_t, 96> kLatin2High = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164,
    0x0179, 0x00AD, 0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170,
    0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// The character of byte b >= 0x80 in a single-byte set; 0 when the set has none (ASCII).
char32_t SingleByteChar(Charset cs, std::uint8_t b) {
    switch (cs) {
    case Charset::Latin1:
        return b;
    case Charset::Windows1252:
        return b < 0xA0 ? kWindows1252High[b - 0x80] : b;
    case Charset::Latin2:
        return b < 0xA0 ? b : kLatin2High[b - 0xA0];
    case Charset::Windows1250:
        return kWindows1250High[b - 0x80];
    default:
        return 0;
    }
}

// Eight bytes, all ASCII and none a line feed: copied or passed over as they are.
bool AsciiWithoutLf(std::uint64_t word) {
    const std::uint64_t lf = word ^ 0x0A0A0A0A0A0A0A0Aull;
    return ((word & 0x8080808080808080ull) |
            ((lf - 0x0101010101010101ull) & ~lf & 0x8080808080808080ull)) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Labels

Charset CharsetFromLabel(std::string_view label) {
    const auto isTrim = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'';
    };
    while (!label.empty() && isTrim(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && isTrim(label.back()))
        label.remove_suffix(1);
    // Every part of a message asks, most with no label at all: no allocation, no strlen. No
    // name below is longer than the buffer, so a longer label is none of them.
    char lower[32];
    if (label.empty() || label.size() > sizeof lower)
        return Charset::Unknown;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view l(lower, label.size());
    struct Name {
        std::string_view label;
        Charset cs;
    };
    static constexpr Name kNames[] = {
        {"iso-2022-jp", Charset::Iso2022Jp},
        {"iso-2022-jp-1", Charset::Iso2022Jp},
        {"iso-2022-jp-2", Charset::Iso2022Jp},
        {"iso-2022-jp-3", Charset::Iso2022Jp},
        {"iso-2022-jp-2004", Charset::Iso2022Jp},
        {"csiso2022jp", Charset::Iso2022Jp},
        {"csiso2022jp2", Charset::Iso2022Jp},
        {"shift_jis", Charset::Cp932},
        {"shift-jis", Charset::Cp932},
        {"sjis", Charset::Cp932},
        {"x-sjis", Charset::Cp932},
        {"cp932", Charset::Cp932},
        {"ms932", Charset::Cp932},
        {"windows-31j", Charset::Cp932},
        {"ms_kanji", Charset::Cp932},
        {"csshiftjis", Charset::Cp932},
        {"cswindows31j", Charset::Cp932},
        {"x-ms-cp932", Charset::Cp932},
        {"euc-jp", Charset::EucJp},
        {"x-euc-jp", Charset::EucJp},
        {"eucjp", Charset::EucJp},
        {"eucjp-ms", Charset::EucJp},
        {"cp51932", Charset::EucJp},
        {"cseucpkdfmtjapanese", Charset::EucJp},
        {"utf-8", Charset::Utf8},
        {"utf8", Charset::Utf8},
        {"us-ascii", Charset::Ascii},
        {"ascii", Charset::Ascii},
        {"ansi_x3.4-1968", Charset::Ascii},
        {"iso-8859-1", Charset::Latin1},
        {"iso8859-1", Charset::Latin1},
        {"iso_8859-1", Charset::Latin1},
        {"latin1", Charset::Latin1},
        {"latin-1", Charset::Latin1},
        {"l1", Charset::Latin1},
        {"windows-1252", Charset::Windows1252},
        {"cp1252", Charset::Windows1252},
        {"x-cp1252", Charset::Windows1252},
        {"iso-8859-2", Charset::Latin2},
        {"iso8859-2", Charset::Latin2},
        {"iso_8859-2", Charset::Latin2},
        {"latin2", Charset::Latin2},
        {"latin-2", Charset::Latin2},
        {"l2", Charset::Latin2},
        {"windows-1250", Charset::Windows1250},
        {"cp1250", Charset::Windows1250},
        {"x-cp1250", Charset::Windows1250},
        {"utf-7", Charset::Utf7},
        {"utf7", Charset::Utf7},
        {"unicode-1-1-utf-7", Charset::Utf7},
        {"utf-16", Charset::Utf16},
        {"utf16", Charset::Utf16},
        {"utf-16le", Charset::Utf16Le},
        {"utf16le", Charset::Utf16Le},
        {"utf-16be", Charset::Utf16Be},
        {"utf16be", Charset::Utf16Be},
    };
    for (const Name& n : kNames)
        if (l == n.label)
            return n.cs;
    return Charset::Unknown;
}

std::string_view CharsetName(Charset cs) {
    switch (cs) {
    case Charset::Ascii:
        return "US-ASCII";
    case Charset::Latin1:
        return "ISO-8859-1";
    case Charset::Windows1252:
        return "Windows-1252";
    case Charset::Latin2:
        return "ISO-8859-2";
    case Charset::Windows1250:
        return "Windows-1250";
    case Charset::Cp932:
        return "Shift_JIS";
    case Charset::EucJp:
        return "EUC-JP";
    case Charset::Iso2022Jp:
        return "ISO-2022-JP";
    case Charset::Utf8:
        return "UTF-8";
    case Charset::Utf7:
        return "UTF-7";
    case Charset::Utf16:
        return "UTF-16";
    case Charset::Utf16Le:
        return "UTF-16LE";
    case Charset::Utf16Be:
        return "UTF-16BE";
    case Charset::Unknown:
        break;
    }
    return "unknown";
}

// ---------------------------------------------------------------------------------------------
// Code page 932

void Cp932ToUtf8Decoder::Feed(std::string_view in, std::string& out) {
    // Japanese text grows by half (two bytes to three); ASCII stays as it is.
    FeedInBlocks(in, out, in.size() + in.size() / 2,
                 [&](std::string_view block) { FeedBlock(block, out); });
}

void Cp932ToUtf8Decoder::FeedBlock(std::string_view in, std::string& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* const end = p + in.size();
    // No byte gives more than three bytes of UTF-8; a held lead with a byte that cannot trail
    // gives six for that byte.
    const std::size_t used = out.size();
    out.resize(used + 3 * in.size() + 3);
    char* const base = out.data();
    char* w = base + used;
    if (m_lead >= 0 && p < end) {
        const std::uint8_t b = *p;
        const char32_t c = Cp932ToUnicode(static_cast<std::uint16_t>(m_lead << 8 | b));
        m_lead = -1;
        if (c) {
            w = WriteUtf8(w, c);
            ++p;
        } else {
            std::memcpy(w, kReplacementUtf8, 3);
            w += 3;
            ++m_stats.invalid;
            if (IsCp932Trail(b))
                ++p;
        }
    }
    while (p < end) {
        const std::size_t run = AsciiRun(p, end);
        std::memcpy(w, p, run);
        w += run;
        p += run;
        while (p < end && *p >= 0x80) {
            const std::uint8_t b = *p;
            if (IsCp932Lead(b)) {
                if (p + 1 == end) {
                    m_lead = b;
                    ++p;
                    break;
                }
                const char32_t c = Cp932ToUnicode(static_cast<std::uint16_t>(b << 8 | p[1]));
                if (c) {
                    w = WriteUtf8(w, c);
                    p += 2;
                    continue;
                }
                std::memcpy(w, kReplacementUtf8, 3);
                w += 3;
                ++m_stats.invalid;
                p += IsCp932Trail(p[1]) ? 2 : 1;
                continue;
            }
            if (const char32_t c = Cp932ToUnicode(b)) {
                w = WriteUtf8(w, c);
            } else {
                std::memcpy(w, kReplacementUtf8, 3);
                w += 3;
                ++m_stats.invalid;
            }
            ++p;
        }
    }
    out.resize(static_cast<std::size_t>(w - base));
}

void Cp932ToUtf8Decoder::Finish(std::string& out) {
    if (m_lead >= 0) {
        m_lead = -1;
        PutInvalid(out, m_stats);
    }
}

// ---------------------------------------------------------------------------------------------
// EUC-JP

void EucJpToUtf8Decoder::Byte(std::uint8_t b, std::string& out) {
    if (m_count > 0) {
        const std::uint8_t first = m_held[0];
        bool fits;
        if (first == 0x8E)
            fits = b >= 0xA1 && b <= 0xDF;
        else
            fits = b >= 0xA1 && b <= 0xFE;
        if (!fits) {
            // The sequence so far is one U+FFFD; the byte that broke it starts afresh.
            m_count = 0;
            PutInvalid(out, m_stats);
        } else if (first == 0x8E) {
            m_count = 0;
            AppendUtf8(out, HalfWidthKana(b & 0x7F));
            return;
        } else if (first == 0x8F) {
            if (m_count == 1) {
                m_held[m_count++] = b;
                return;
            }
            m_count = 0;
            PutGeta(out, m_stats);
            return;
        } else {
            m_count = 0;
            if (const char32_t c = JisPairChar(first & 0x7F, b & 0x7F))
                AppendUtf8(out, c);
            else
                PutInvalid(out, m_stats);
            return;
        }
    }
    if (b < 0x80)
        out.push_back(static_cast<char>(b));
    else if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE))
        m_held[m_count++] = b;
    else
        PutInvalid(out, m_stats);
}

namespace {

// The JIS X 0208 pairs of [p, end) written as UTF-8 from their table, up to a pair that is no
// character; returns where it stopped. The bytes are JIS's or EUC-JP's: the high bit is dropped.
// (Bytes that are no EUC-JP, Shift-JIS read as EUC-JP say, seldom make a pair: no room is made
// for fewer than two.)
const std::uint8_t* WritePairRun(const std::uint8_t* p, const std::uint8_t* end, std::string& out) {
    if (end - p < 2)
        return p;
    const std::size_t used = out.size();
    // (One byte more: each character is copied as four bytes.)
    out.resize(used + static_cast<std::size_t>(end - p) / 2 * 3 + 1);
    char* const base = out.data();
    char* w = base + used;
    const JisPairUtf8Table& jis = JisPairsUtf8();
    while (end - p >= 2) {
        const std::array<char, 4>& c = jis[(p[0] & 0x7F) - 0x21][(p[1] & 0x7F) - 0x21];
        if (c[3] == 0)
            break;
        std::memcpy(w, c.data(), 4);
        w += c[3];
        p += 2;
    }
    out.resize(static_cast<std::size_t>(w - base));
    return p;
}

} // namespace

void EucJpToUtf8Decoder::Feed(std::string_view in, std::string& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* const end = p + in.size();
    out.reserve(out.size() + in.size() + in.size() / 2 + 3);
    while (p < end) {
        if (m_count == 0) {
            const std::size_t run = AsciiRun(p, end);
            out.append(reinterpret_cast<const char*>(p), run);
            p += run;
            // Runs of JIS X 0208 pairs written straight.
            const auto* pairs = p;
            while (pairs < end && *pairs >= 0xA1 && *pairs <= 0xFE)
                ++pairs;
            p = WritePairRun(p, pairs, out);
            if (p == end)
                break;
        }
        Byte(*p++, out);
    }
}

void EucJpToUtf8Decoder::Finish(std::string& out) {
    if (m_count > 0) {
        m_count = 0;
        PutInvalid(out, m_stats);
    }
}

// ---------------------------------------------------------------------------------------------
// ISO-2022-JP

void Iso2022JpToUtf8Decoder::Invalid(std::string& out) {
    PutInvalid(out, m_stats);
}

void Iso2022JpToUtf8Decoder::FailEscape(std::string& out) {
    // The ESC alone is the error; what followed it is read again as text.
    std::uint8_t rest[3];
    const int n = m_escLength - 1;
    std::memcpy(rest, m_esc + 1, static_cast<std::size_t>(n));
    m_escLength = 0;
    Invalid(out);
    for (int i = 0; i < n; ++i)
        Byte(rest[i], out);
}

void Iso2022JpToUtf8Decoder::Escape(std::uint8_t b, std::string& out) {
    m_esc[m_escLength++] = b;
    const std::string_view seq(reinterpret_cast<const char*>(m_esc + 1),
                               static_cast<std::size_t>(m_escLength - 1));
    struct Designation {
        std::string_view seq;
        bool g2;
        Set set;
    };
    static constexpr Designation kDesignations[] = {
        {"(B", false, Set::Ascii},     {"(J", false, Set::Ascii},     {"(H", false, Set::Ascii},
        {"(I", false, Set::Kana},      {"$@", false, Set::Jis0208},   {"$B", false, Set::Jis0208},
        {"$(B", false, Set::Jis0208},  {"$(O", false, Set::Jis0213},  {"$(Q", false, Set::Jis0213},
        {"$(D", false, Set::Unmapped}, {"$(P", false, Set::Unmapped}, {"$A", false, Set::Unmapped},
        {"$(C", false, Set::Unmapped}, {".A", true, Set::Latin1},     {".F", true, Set::Unmapped},
    };
    bool prefix = false;
    for (const Designation& d : kDesignations) {
        const std::string_view s = d.seq;
        if (s == seq) {
            m_escLength = 0;
            (d.g2 ? m_g2 : m_g0) = d.set;
            return;
        }
        prefix = prefix || s.substr(0, seq.size()) == seq;
    }
    if (seq == "N") { // single shift 2: the next byte is of G2
        m_escLength = 0;
        if (m_g2 == Set::None)
            Invalid(out);
        else
            m_singleShift = true;
        return;
    }
    if (seq == "&" || seq == "&@") { // announces JIS X 0208-1990: nothing to do
        if (seq.size() == 2)
            m_escLength = 0;
        return;
    }
    if (!prefix)
        FailEscape(out);
}

void Iso2022JpToUtf8Decoder::Byte(std::uint8_t b, std::string& out) {
    if (m_escLength > 0)
        return Escape(b, out);
    if (m_singleShift) {
        m_singleShift = false;
        if (b >= 0x20 && b <= 0x7F) {
            if (m_g2 == Set::Latin1)
                AppendUtf8(out, static_cast<char32_t>(b | 0x80)); // Latin-1 upper half
            else
                PutGeta(out, m_stats);
            return;
        }
        Invalid(out);
    }
    const bool pairs =
        !m_shiftOut && (m_g0 == Set::Jis0208 || m_g0 == Set::Jis0213 || m_g0 == Set::Unmapped);
    if (pairs && b >= 0x21 && b <= 0x7E) {
        if (m_first < 0) {
            m_first = b;
            return;
        }
        const auto first = static_cast<std::uint8_t>(m_first);
        m_first = -1;
        if (m_g0 == Set::Unmapped)
            return PutGeta(out, m_stats);
        if (const char32_t c = JisPairChar(first, b)) {
            AppendUtf8(out, c);
        } else if (m_g0 == Set::Jis0208 && first >= 0x75 && first <= 0x78) {
            // Rows no character set fills but au's pictographs: their emoji, or U+FFFD for
            // one without, counted as a character of a known set with no mapping. (Rows
            // 0x79-0x7B hold IBM extensions as Windows writes JIS, and stay those.)
            if (!AppendCarrierEmoji(Carrier::Au, AuJisToSjis(first, b), out)) {
                out.append(kReplacementUtf8, 3);
                ++m_stats.substituted;
            }
        } else if (m_g0 == Set::Jis0213) {
            PutGeta(out, m_stats);
        } else {
            Invalid(out);
        }
        return;
    }
    if (m_first >= 0) { // a pair cut short
        m_first = -1;
        Invalid(out);
    }
    if (b == 0x1B) {
        m_esc[0] = b;
        m_escLength = 1;
    } else if (b == 0x0E) {
        m_shiftOut = true;
    } else if (b == 0x0F) {
        m_shiftOut = false;
    } else if (b >= 0x80) {
        Invalid(out);
    } else if ((m_shiftOut || m_g0 == Set::Kana) && b >= 0x21 && b <= 0x7E) {
        if (b <= 0x5F)
            AppendUtf8(out, HalfWidthKana(b));
        else
            Invalid(out);
    } else {
        out.push_back(static_cast<char>(b));
    }
}

void Iso2022JpToUtf8Decoder::Feed(std::string_view in, std::string& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* const end = p + in.size();
    out.reserve(out.size() + in.size() + in.size() / 2 + 3);
    while (p < end) {
        const bool plain = !m_shiftOut && m_escLength == 0 && !m_singleShift;
        if (plain && m_g0 == Set::Jis0208 && m_first < 0) {
            // Runs of JIS X 0208 pairs, most of a Japanese mail, written straight.
            const auto* run = p;
            while (run < end && *run >= 0x21 && *run <= 0x7E)
                ++run;
            p = WritePairRun(p, run, out);
            if (p == end)
                break;
        } else if (plain && m_g0 == Set::Ascii) {
            const auto* run = p;
            while (run < end && *run < 0x80 && *run != 0x1B && *run != 0x0E)
                ++run;
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
            p = run;
            if (p == end)
                break;
        }
        if (plain && m_first < 0 && *p == 0x1B && end - p >= 3) {
            // The designations mail switches with on every line, set at once; other escapes are
            // matched byte by byte below.
            Set set = Set::None;
            if (p[1] == '$' && (p[2] == 'B' || p[2] == '@'))
                set = Set::Jis0208;
            else if (p[1] == '(' && (p[2] == 'B' || p[2] == 'J' || p[2] == 'H'))
                set = Set::Ascii;
            else if (p[1] == '(' && p[2] == 'I')
                set = Set::Kana;
            if (set != Set::None) {
                m_g0 = set;
                p += 3;
                continue;
            }
        }
        Byte(*p++, out);
    }
}

void Iso2022JpToUtf8Decoder::Finish(std::string& out) {
    while (m_escLength > 0)
        FailEscape(out);
    if (m_singleShift) {
        m_singleShift = false;
        Invalid(out);
    }
    if (m_first >= 0) {
        m_first = -1;
        Invalid(out);
    }
    m_g0 = Set::Ascii;
    m_g2 = Set::None;
    m_shiftOut = false;
}

// ---------------------------------------------------------------------------------------------
// UTF-8

void Utf8ToUtf8Decoder::Feed(std::string_view in, std::string& out) {
    std::string joined;
    if (!m_held.empty()) {
        joined = m_held;
        joined.append(in);
        m_held.clear();
        in = joined;
    }
    out.reserve(out.size() + in.size());
    std::size_t pos = 0;
    const std::size_t n = in.size();
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(in.data());
    // Valid text is copied a stretch at a time: from `copied` up to the first byte that is not.
    std::size_t copied = 0;
    while (pos < n) {
        pos += AsciiRun(bytes + pos, bytes + n);
        if (pos == n)
            break;
        const auto* p = bytes + pos;
        const char32_t c = NextUtf8(p, bytes + n);
        const auto len = static_cast<std::size_t>(p - (bytes + pos));
        if (len > 1 || c != kReplacementChar) {
            pos += len;
            continue;
        }
        out.append(in.data() + copied, pos - copied);
        // A byte that starts no sequence is a subpart of its own (most bytes of text in another
        // charset).
        if (bytes[pos] < 0xC2 || bytes[pos] > 0xF4) {
            PutInvalid(out, m_stats);
            copied = ++pos;
            continue;
        }
        // Not a whole valid sequence: find its maximal subpart, which may run to the chunk's end.
        Utf8Reader reader;
        std::size_t i = pos;
        bool done = false;
        while (!done && i < n) {
            reader.Byte(bytes[i], i, [&](char32_t, bool, std::uint64_t) { done = true; });
            if (!done)
                ++i;
        }
        if (!done) { // a valid start cut by the end of the chunk
            m_held.assign(in.substr(pos));
            return;
        }
        // The subpart is [pos, i) when the byte at i broke it, or the single byte at pos.
        PutInvalid(out, m_stats);
        pos = i > pos ? i : pos + 1;
        copied = pos;
    }
    out.append(in.data() + copied, n - copied);
}

void Utf8ToUtf8Decoder::Finish(std::string& out) {
    if (!m_held.empty()) {
        m_held.clear();
        PutInvalid(out, m_stats);
    }
}

// ---------------------------------------------------------------------------------------------
// UTF-16

namespace {

// One UTF-16 unit, UTF-16 and UTF-7 alike: `high` holds a high surrogate until its low half comes;
// a surrogate without its other half is U+FFFD.
void PutUtf16Unit(char16_t u, char16_t& high, std::string& out, DecodeStats& stats) {
    if (high) {
        const char16_t h = high;
        high = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t{h} - 0xD800) << 10) + (u - 0xDC00));
            return;
        }
        PutInvalid(out, stats);
    }
    if (u >= 0xD800 && u <= 0xDBFF)
        high = u;
    else if (u >= 0xDC00 && u <= 0xDFFF)
        PutInvalid(out, stats);
    else
        AppendUtf8(out, u);
}

} // namespace

void Utf16ToUtf8Decoder::Unit(char16_t u, std::string& out) {
    PutUtf16Unit(u, m_high, out, m_stats);
}

void Utf16ToUtf8Decoder::Feed(std::string_view in, std::string& out) {
    out.reserve(out.size() + in.size() * 3 / 2 + 3);
    for (const char ch : in) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (m_byte < 0) {
            m_byte = b;
            continue;
        }
        const auto b0 = static_cast<std::uint8_t>(m_byte);
        m_byte = -1;
        if (!m_started) {
            m_started = true;
            if (m_charset == Charset::Utf16Le)
                m_order = 1;
            else if (m_charset == Charset::Utf16Be)
                m_order = 0;
            else if (b0 == 0xFE && b == 0xFF) {
                m_order = 0;
                continue;
            } else if (b0 == 0xFF && b == 0xFE) {
                m_order = 1;
                continue;
            } else {
                m_order = 0;
            }
        }
        Unit(static_cast<char16_t>(m_order ? (b << 8 | b0) : (b0 << 8 | b)), out);
    }
}

void Utf16ToUtf8Decoder::Finish(std::string& out) {
    // A high surrogate and a lone byte after it are one pair cut short: one U+FFFD, as ICU has it.
    if (m_high || m_byte >= 0) {
        m_high = 0;
        m_byte = -1;
        PutInvalid(out, m_stats);
    }
    m_started = false;
    m_order = -1;
}

// ---------------------------------------------------------------------------------------------
// UTF-7

namespace {

int Utf7Value(std::uint8_t b) {
    if (b >= 'A' && b <= 'Z')
        return b - 'A';
    if (b >= 'a' && b <= 'z')
        return b - 'a' + 26;
    if (b >= '0' && b <= '9')
        return b - '0' + 52;
    if (b == '+')
        return 62;
    if (b == '/')
        return 63;
    return -1;
}

} // namespace

void Utf7ToUtf8Decoder::Unit(char16_t u, std::string& out) {
    PutUtf16Unit(u, m_high, out, m_stats);
}

void Utf7ToUtf8Decoder::EndBase64(std::string& out) {
    // Fewer than six leftover bits, all zero, is the padding of the last unit; anything else is
    // a unit cut short.
    if (m_bitCount >= 6 || (m_bits & ((1u << m_bitCount) - 1)) != 0)
        PutInvalid(out, m_stats);
    if (m_high) {
        m_high = 0;
        PutInvalid(out, m_stats);
    }
    m_base64 = false;
    m_bits = 0;
    m_bitCount = 0;
}

void Utf7ToUtf8Decoder::Byte(std::uint8_t b, std::string& out) {
    if (m_base64) {
        const int v = Utf7Value(b);
        if (v >= 0) {
            m_justShifted = false;
            m_bits = (m_bits << 6 | static_cast<std::uint32_t>(v)) & 0x3FFFFF;
            m_bitCount += 6;
            if (m_bitCount >= 16) {
                m_bitCount -= 16;
                Unit(static_cast<char16_t>(m_bits >> m_bitCount), out);
            }
            return;
        }
        const bool plus = m_justShifted && b == '-';
        const bool empty = m_justShifted;
        m_justShifted = false;
        if (plus) { // "+-"
            m_base64 = false;
            out.push_back('+');
            return;
        }
        if (empty) { // "+" followed by nothing it could shift
            m_base64 = false;
            PutInvalid(out, m_stats);
        } else {
            EndBase64(out);
        }
        if (b == '-')
            return; // ends the base64 and is dropped
    }
    if (b == '+') {
        m_base64 = true;
        m_justShifted = true;
    } else if (b < 0x80) {
        out.push_back(static_cast<char>(b));
    } else {
        PutInvalid(out, m_stats);
    }
}

void Utf7ToUtf8Decoder::Feed(std::string_view in, std::string& out) {
    out.reserve(out.size() + in.size() + 3);
    for (const char c : in)
        Byte(static_cast<std::uint8_t>(c), out);
}

void Utf7ToUtf8Decoder::Finish(std::string& out) {
    if (m_base64) {
        if (m_justShifted) {
            m_justShifted = false;
            m_base64 = false;
            PutInvalid(out, m_stats);
        } else {
            EndBase64(out);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Single-byte sets

void SingleByteToUtf8Decoder::Feed(std::string_view in, std::string& out) {
    out.reserve(out.size() + in.size() * 2);
    for (const char ch : in) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else if (const char32_t c = SingleByteChar(m_charset, b)) {
            AppendUtf8(out, c);
        } else {
            PutInvalid(out, m_stats);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Any charset

namespace {

decltype(auto) MakeDecoder(Charset cs) {
    using V = std::variant<SingleByteToUtf8Decoder, Cp932ToUtf8Decoder, EucJpToUtf8Decoder,
                           Iso2022JpToUtf8Decoder, Utf8ToUtf8Decoder, Utf7ToUtf8Decoder,
                           Utf16ToUtf8Decoder>;
    switch (cs) {
    case Charset::Cp932:
        return V(Cp932ToUtf8Decoder());
    case Charset::EucJp:
        return V(EucJpToUtf8Decoder());
    case Charset::Iso2022Jp:
        return V(Iso2022JpToUtf8Decoder());
    case Charset::Utf8:
        return V(Utf8ToUtf8Decoder());
    case Charset::Utf7:
        return V(Utf7ToUtf8Decoder());
    case Charset::Utf16:
    case Charset::Utf16Le:
    case Charset::Utf16Be:
        return V(Utf16ToUtf8Decoder(cs));
    case Charset::Ascii:
    case Charset::Latin1:
    case Charset::Windows1252:
    case Charset::Latin2:
    case Charset::Windows1250:
    case Charset::Unknown:
        break;
    }
    return V(SingleByteToUtf8Decoder(cs));
}

} // namespace

CharsetDecoder::CharsetDecoder(Charset cs) : m_decoder(MakeDecoder(cs)) {}

void CharsetDecoder::Feed(std::string_view in, std::string& out) {
    std::visit([&](auto& d) { d.Feed(in, out); }, m_decoder);
}

void CharsetDecoder::Finish(std::string& out) {
    std::visit([&](auto& d) { d.Finish(out); }, m_decoder);
}

const DecodeStats& CharsetDecoder::Stats() const {
    return std::visit([](const auto& d) -> const DecodeStats& { return d.Stats(); }, m_decoder);
}

std::string DecodeToUtf8(Charset cs, std::string_view bytes, DecodeStats* stats) {
    CharsetDecoder decoder(cs);
    std::string out;
    decoder.Feed(bytes, out);
    decoder.Finish(out);
    if (stats)
        *stats = decoder.Stats();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Code page 932 -> code page 932

namespace {

// What each code becomes when read and written back, looked up once: the code it is written as,
// or kUnreadable (read as U+FFFD) or kUnwritable (read, but with no code to go back to).
constexpr std::uint16_t kUnreadable = 0xFFFF;
constexpr std::uint16_t kUnwritable = 0xFFFE;

const std::array<std::uint16_t, 0x10000>& RoundTrips() {
    static const auto table = [] {
        // Only single bytes and lead bytes with a trail can read as a character.
        std::array<std::uint16_t, 0x10000> t;
        t.fill(kUnreadable);
        for (unsigned code = 0; code < 0x10000; ++code) {
            if (code >= 0x100 && !IsCp932Lead(static_cast<std::uint8_t>(code >> 8))) {
                code |= 0xFF; // the rest of the row
                continue;
            }
            const char32_t c = Cp932ToUnicode(static_cast<std::uint16_t>(code));
            const int back = c ? UnicodeToCp932Lenient(c) : -1;
            t[code] = !c && code != 0 ? kUnreadable
                      : back < 0      ? kUnwritable
                                      : static_cast<std::uint16_t>(back);
        }
        return t;
    }();
    return table;
}

// One byte per pair: whether it is written back as itself. One load tells, where a bit would
// take a shift and a mask as well; a text uses few rows, so little of it is ever cached.
const std::array<std::uint8_t, 0x10000>& KeptCodes() {
    static const auto kept = [] {
        std::array<std::uint8_t, 0x10000> k{};
        const auto& trips = RoundTrips();
        for (unsigned lead = 0x81; lead < 0x100; ++lead) {
            if (!IsCp932Lead(static_cast<std::uint8_t>(lead)))
                continue;
            for (unsigned code = lead << 8; code < (lead + 1) << 8; ++code)
                k[code] = trips[code] == code;
        }
        return k;
    }();
    return kept;
}

// Two bytes as a 16-bit load reads them: what ConvertInPlace() tests, a load for two bytes.
constexpr unsigned UnitIndex(unsigned first, unsigned second) {
    return std::endian::native == std::endian::little ? second << 8 | first : first << 8 | second;
}

// For each two bytes (by UnitIndex): 0 when Feed() would not copy them as they are, else 1 plus
// the line feeds among them. Copied are a pair written back as itself and two single bytes each
// written back as itself (ASCII, half-width kana). With `crLf` a LF is copied only after a CR:
// "\r\n" is, two bytes that start with a LF are left to the byte at a time.
using Units = std::array<std::uint8_t, 0x10000>;
Units MakeUnits(bool crLf) {
    Units u{};
    const auto& trips = RoundTrips();
    const auto& kept = KeptCodes();
    std::array<bool, 0x100> single{};
    for (unsigned b = 0; b < 0x100; ++b)
        single[b] = b < 0x80 || (!IsCp932Lead(static_cast<std::uint8_t>(b)) && trips[b] == b);
    for (unsigned first = 0; first < 0x100; ++first) {
        if (IsCp932Lead(static_cast<std::uint8_t>(first))) {
            for (unsigned second = 0x40; second < 0x100; ++second)
                u[UnitIndex(first, second)] = kept[first << 8 | second];
            continue;
        }
        if (!single[first])
            continue;
        for (unsigned second = 0; second < 0x100; ++second) {
            if (!single[second])
                continue;
            const unsigned lfs = (first == '\n' ? 1 : 0) + (second == '\n' ? 1 : 0);
            const bool copied = !crLf || (first != '\n' && (second != '\n' || first == '\r'));
            u[UnitIndex(first, second)] = copied ? static_cast<std::uint8_t>(1 + lfs) : 0;
        }
    }
    return u;
}

const Units& KeptUnits(bool crLf) {
    if (crLf) {
        static const Units withCr = MakeUnits(true);
        return withCr;
    }
    static const Units plain = MakeUnits(false);
    return plain;
}

} // namespace

Cp932ToCp932Converter::Cp932ToCp932Converter(bool crLf, bool lastWasCr)
    : m_trips(RoundTrips().data()), m_kept(KeptCodes().data()), m_crLf(crLf),
      m_lastWasCr(lastWasCr) {}

char* Cp932ToCp932Converter::Unmapped(char* w, bool invalid) {
    m_invalid += invalid ? 1 : 0;
    if (m_unmappable++ == 0)
        m_firstLine = m_lines + CountLineFeeds(std::string_view(m_written, static_cast<std::size_t>(w - m_written))) + 1;
    *w++ = '?';
    return w;
}

char* Cp932ToCp932Converter::Put(std::uint16_t code, char* w) {
    const std::uint16_t back = m_trips[code];
    if (back >= kUnwritable)
        return Unmapped(w, back == kUnreadable);
    if (back >= 0x100)
        *w++ = static_cast<char>(back >> 8);
    *w++ = static_cast<char>(back & 0xFF);
    return w;
}

void Cp932ToCp932Converter::Feed(std::string_view in, std::string& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* const end = p + in.size();
    const std::uint16_t* const trips = m_trips;
    const std::uint8_t* const kept = m_kept;
    // No code grows: a byte gives at most one, a pair at most two; a LF may gain a CR.
    const std::size_t used = out.size();
    out.resize(used + (m_crLf ? 2 : 1) * in.size() + 1);
    char* const start = out.data() + used;
    char* w = start;
    m_written = w;
    std::uint64_t lines = 0; // since m_written
    // Before a call that may write the first "?", which needs the line it is on.
    const auto sync = [&] {
        m_lines += lines;
        lines = 0;
        m_written = w;
    };
    if (m_lead >= 0 && p < end) {
        const std::uint8_t b = *p;
        const auto code = static_cast<std::uint16_t>(m_lead << 8 | b);
        m_lead = -1;
        if (trips[code] != kUnreadable) {
            w = Put(code, w);
            ++p;
        } else {
            w = Unmapped(w, true);
            if (IsCp932Trail(b))
                ++p;
        }
    }
    // (Inline: this loop is what Shift-JIS output of a long input costs.)
    while (p < end) {
        // Pairs written back as they are, the most of Japanese text: two at a time, then one.
        while (end - p >= 4) {
            const unsigned first = static_cast<unsigned>(p[0]) << 8 | p[1];
            const unsigned second = static_cast<unsigned>(p[2]) << 8 | p[3];
            if (!(kept[first] & kept[second]))
                break;
            std::memcpy(w, p, 4);
            w += 4;
            p += 4;
        }
        while (end - p >= 2) {
            const unsigned code = static_cast<unsigned>(p[0]) << 8 | p[1];
            if (!kept[code])
                break;
            std::memcpy(w, p, 2);
            w += 2;
            p += 2;
        }
        if (p == end)
            break;
        const std::uint8_t b = *p;
        if (b < 0x80) {
            // Eight bytes a step up to a line break: w never runs further ahead of p than
            // the output has room for.
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if (!AsciiWithoutLf(word))
                    break;
                std::memcpy(w, &word, 8);
                w += 8;
                p += 8;
            }
            while (p < end && *p < 0x80) {
                const char c = static_cast<char>(*p++);
                if (c == '\n') {
                    ++lines;
                    if (m_crLf && !(w > start ? w[-1] == '\r' : m_lastWasCr))
                        *w++ = '\r';
                }
                *w++ = c;
            }
            continue;
        }
        sync();
        if (!IsCp932Lead(b)) {
            w = Put(b, w);
            ++p;
            continue;
        }
        if (p + 1 == end) {
            m_lead = b;
            ++p;
            break;
        }
        const auto code = static_cast<std::uint16_t>(b << 8 | p[1]);
        if (trips[code] != kUnreadable) {
            w = Put(code, w);
            p += 2;
        } else {
            w = Unmapped(w, true);
            p += IsCp932Trail(p[1]) ? 2 : 1;
        }
    }
    m_lines += lines;
    if (w > start)
        m_lastWasCr = w[-1] == '\r';
    out.resize(static_cast<std::size_t>(w - out.data()));
}

std::size_t Cp932ToCp932Converter::BeginInPlace(std::string& out) {
    const std::size_t from = out.size();
    if (m_lead >= 0) {
        out.push_back(static_cast<char>(m_lead));
        m_lead = -1;
    }
    return from;
}

void Cp932ToCp932Converter::ConvertInPlace(std::string& out, std::size_t from) {
    const auto* const start = reinterpret_cast<const std::uint8_t*>(out.data()) + from;
    const auto* const end = reinterpret_cast<const std::uint8_t*>(out.data()) + out.size();
    const auto* p = start;
    const std::uint8_t* const units = KeptUnits(m_crLf).data();
    const auto unit = [&](const std::uint8_t* at) {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return static_cast<unsigned>(units[v]);
    };
    std::uint64_t lines = 0;
    // Feed()'s loop, reading only: it stops at the first byte Feed() would not copy as it is.
    // Two bytes at a time, pairs and single bytes alike; a byte at a time where a pair starts
    // at an odd place or a LF wants its CR.
    while (p < end) {
        while (end - p >= 8) {
            const unsigned a = unit(p), b = unit(p + 2), c = unit(p + 4), d = unit(p + 6);
            if (((a - 1) | (b - 1) | (c - 1) | (d - 1)) & 0x100)
                break;
            lines += a + b + c + d - 4;
            p += 8;
        }
        while (end - p >= 2) {
            const unsigned a = unit(p);
            if (a == 0)
                break;
            lines += a - 1;
            p += 2;
        }
        if (p == end)
            break;
        const std::uint8_t b = *p;
        if (b >= 0x80) {
            if (IsCp932Lead(b) || m_trips[b] != b)
                break;
        } else if (b == '\n') {
            if (m_crLf && !(p > start ? p[-1] == '\r' : m_lastWasCr))
                break; // gains a CR
            ++lines;
        }
        ++p;
    }
    m_lines += lines;
    if (p > start)
        m_lastWasCr = p[-1] == '\r';
    if (p == end)
        return;
    m_rest.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
    out.resize(from + static_cast<std::size_t>(p - start));
    Feed(m_rest, out);
}

void Cp932ToCp932Converter::Finish(std::string& out) {
    if (m_lead >= 0) {
        m_lead = -1;
        char q;
        m_written = &q;
        Unmapped(&q, true);
        out.push_back(q);
    }
}

// ---------------------------------------------------------------------------------------------
// UTF-8 -> code page 932

char* Utf8ToCp932Encoder::Char(char32_t c, bool valid, std::uint64_t offset, char* w) {
    const int code = valid ? UnicodeToCp932Lenient(c) : -1;
    if (code < 0) {
        *w++ = '?';
        if (m_stats.unmappable++ == 0)
            m_stats.firstOffset = static_cast<std::size_t>(offset);
    } else if (code >= 0x100) {
        *w++ = static_cast<char>(code >> 8);
        *w++ = static_cast<char>(code & 0xFF);
    } else {
        *w++ = static_cast<char>(code);
    }
    return w;
}

void Utf8ToCp932Encoder::Feed(std::string_view in, std::string& out) {
    std::string joined;
    std::uint64_t base = m_offset;
    if (!m_held.empty()) {
        joined = m_held;
        joined.append(in);
        base -= m_held.size();
        m_held.clear();
        in = joined;
    }
    m_offset = base + in.size();
    // No character takes more bytes in code page 932 than in UTF-8.
    const std::size_t used = out.size();
    out.resize(used + in.size());
    char* const start = out.data();
    char* w = start + used;
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(in.data());
    const std::size_t n = in.size();
    const auto tail = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t run = AsciiRun(bytes + pos, bytes + n);
        std::memcpy(w, in.data() + pos, run);
        w += run;
        pos += run;
        if (pos == n)
            break;
        // Two- and three-byte sequences, nearly all of a Japanese text, read here; the rest (and
        // whatever is ill-formed) below.
        const std::uint8_t b0 = bytes[pos];
        char32_t c = 0;
        std::size_t len = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF && pos + 1 < n && tail(bytes[pos + 1])) {
            c = static_cast<char32_t>((b0 & 0x1F) << 6 | (bytes[pos + 1] & 0x3F));
            len = 2;
        } else if (((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) && pos + 2 < n &&
                   tail(bytes[pos + 1]) && tail(bytes[pos + 2])) {
            c = static_cast<char32_t>((b0 & 0x0F) << 12 | (bytes[pos + 1] & 0x3F) << 6 |
                                      (bytes[pos + 2] & 0x3F));
            len = 3;
        } else {
            len = ReadUtf8(in, pos, c);
            if (len == 1 && c == kReplacementChar)
                len = 0;
        }
        if (len > 0) {
            w = Char(c, true, base + pos, w);
            pos += len;
            continue;
        }
        Utf8Reader reader;
        std::size_t i = pos;
        bool done = false;
        while (!done && i < n) {
            reader.Byte(bytes[i], i, [&](char32_t, bool, std::uint64_t) { done = true; });
            if (!done)
                ++i;
        }
        if (!done) {
            m_held.assign(in.substr(pos));
            break;
        }
        w = Char(kReplacementChar, false, base + pos, w);
        pos = i > pos ? i : pos + 1;
    }
    out.resize(static_cast<std::size_t>(w - start));
}

void Utf8ToCp932Encoder::Finish(std::string& out) {
    if (!m_held.empty()) {
        char q;
        Char(kReplacementChar, false, m_offset - m_held.size(), &q);
        out.push_back(q);
        m_held.clear();
    }
    m_offset = 0;
}

// ---------------------------------------------------------------------------------------------
// ISO-2022-JP -> code page 932

// Notes where the first "?" went, if it is among what was written since `from` (`before`: the
// count until then); lines are counted only until then.
void Iso2022JpToCp932Converter::Noted(const std::string& out, std::size_t from,
                                      std::size_t before) {
    if (before > 0)
        return;
    const std::string_view written = std::string_view(out).substr(from);
    if (Unmappable() > 0) {
        const std::size_t q = written.find('?');
        m_firstLine = m_lines + static_cast<std::uint64_t>(CountLineFeeds(written.substr(0, q))) + 1;
    }
    m_lines += static_cast<std::uint64_t>(CountLineFeeds(written));
}

void Iso2022JpToCp932Converter::Encode(std::string& out) {
    if (m_utf8.empty())
        return;
    const std::size_t from = out.size(), before = Unmappable();
    m_encoder.Feed(m_utf8, out);
    m_utf8.clear();
    Noted(out, from, before);
}

namespace {

// What each JIS X 0208 pair (0x21..0x7E twice) is written back as in code page 932: as
// RoundTrips() gives it for the pair's Shift-JIS code, kUnreadable where that reads as nothing.
const std::array<std::uint16_t, 94 * 94>& JisRoundTrips() {
    static const auto table = [] {
        std::array<std::uint16_t, 94 * 94> t{};
        const auto& trips = RoundTrips();
        for (unsigned first = 0; first < 94; ++first) {
            for (unsigned second = 0; second < 94; ++second) {
                const std::uint16_t code = JisPairToSjis(static_cast<std::uint8_t>(0x21 + first),
                                                         static_cast<std::uint8_t>(0x21 + second));
                t[first * 94 + second] = Cp932ToUnicode(code) ? trips[code] : kUnreadable;
            }
        }
        return t;
    }();
    return table;
}

} // namespace

void Iso2022JpToCp932Converter::Feed(std::string_view in, std::string& out) {
    using Set = Iso2022JpToUtf8Decoder::Set;
    Iso2022JpToUtf8Decoder& d = m_decoder;
    const auto& jis = JisRoundTrips();
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* const end = p + in.size();
    out.reserve(out.size() + in.size());
    while (p < end) {
        const bool plain = !d.m_shiftOut && d.m_escLength == 0 && !d.m_singleShift;
        if (plain && d.m_g0 == Set::Jis0208 && d.m_first < 0) {
            // Pairs as the decoder reads them, each written back as the encoder would.
            const auto* run = p;
            while (run < end && *run >= 0x21 && *run <= 0x7E)
                ++run;
            const std::size_t used = out.size(), before = Unmappable();
            out.resize(used + static_cast<std::size_t>(run - p));
            char* const base = out.data();
            char* w = base + used;
            while (run - p >= 2) {
                const std::uint16_t back = jis[(p[0] - 0x21u) * 94 + (p[1] - 0x21u)];
                if (back == kUnreadable)
                    break;
                if (back == kUnwritable) {
                    *w++ = '?';
                    ++m_unmappable;
                } else {
                    if (back >= 0x100)
                        *w++ = static_cast<char>(back >> 8);
                    *w++ = static_cast<char>(back & 0xFF);
                }
                p += 2;
            }
            out.resize(static_cast<std::size_t>(w - base));
            // Pairs write no line break: the first "?" is on the line the run is on.
            if (before == 0 && Unmappable() > 0)
                m_firstLine = m_lines + 1;
            if (p == end)
                break;
        } else if (plain && d.m_g0 == Set::Ascii) {
            // Written as it is: nothing unmappable, only its line breaks to count.
            const auto* run = p;
            std::uint64_t lines = 0;
            while (run < end && *run < 0x80 && *run != 0x1B && *run != 0x0E)
                lines += *run++ == '\n';
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
            m_lines += lines;
            p = run;
            if (p == end)
                break;
        }
        if (plain && d.m_first < 0 && *p == 0x1B && end - p >= 3) {
            Set set = Set::None;
            if (p[1] == '$' && (p[2] == 'B' || p[2] == '@'))
                set = Set::Jis0208;
            else if (p[1] == '(' && (p[2] == 'B' || p[2] == 'J' || p[2] == 'H'))
                set = Set::Ascii;
            else if (p[1] == '(' && p[2] == 'I')
                set = Set::Kana;
            if (set != Set::None) {
                d.m_g0 = set;
                p += 3;
                continue;
            }
        }
        d.Byte(*p++, m_utf8);
        Encode(out);
    }
}

void Iso2022JpToCp932Converter::Finish(std::string& out) {
    m_decoder.Finish(m_utf8);
    Encode(out);
    const std::size_t from = out.size(), before = Unmappable();
    m_encoder.Finish(out);
    Noted(out, from, before);
}

std::string EncodeUtf8ToCp932(std::string_view utf8, EncodeStats* stats) {
    Utf8ToCp932Encoder encoder;
    std::string out;
    encoder.Feed(utf8, out);
    encoder.Finish(out);
    if (stats)
        *stats = encoder.Stats();
    return out;
}

bool EncodeFromUtf8(Charset cs, std::string_view utf8, std::string& bytes) {
    bytes.clear();
    if (cs == Charset::Cp932) {
        EncodeStats stats;
        bytes = EncodeUtf8ToCp932(utf8, &stats);
        return stats.unmappable == 0;
    }
    if (cs == Charset::Utf8) {
        bytes.assign(utf8);
        return IsValidUtf8(utf8);
    }
    if (cs != Charset::Ascii && cs != Charset::Latin1 && cs != Charset::Windows1252 &&
        cs != Charset::Latin2 && cs != Charset::Windows1250)
        return false;
    bool ok = true;
    bytes.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t c;
        const std::size_t len = ReadUtf8(utf8, pos, c);
        const bool valid = len > 1 || c != kReplacementChar;
        pos += len;
        int byte = -1;
        if (valid && c < 0x80)
            byte = static_cast<int>(c);
        else if (valid && c <= 0xFF && SingleByteChar(cs, static_cast<std::uint8_t>(c)) == c)
            byte = static_cast<int>(c); // most Latin letters are their own byte
        for (int b = 0x80; valid && byte < 0 && b < 0x100; ++b)
            if (SingleByteChar(cs, static_cast<std::uint8_t>(b)) == c)
                byte = b;
        if (byte < 0) {
            ok = false;
            bytes.push_back('?');
        } else {
            bytes.push_back(static_cast<char>(byte));
        }
    }
    return ok;
}

} // namespace kevo
