#include "Cp932ToUtf8.h"

#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace kevo {

namespace {

constexpr std::uint32_t kReplacement = 0x03BDBFEF; // U+FFFD: EF BF BD

std::uint32_t PackUtf8(std::uint32_t cp) {
    if (cp < 0x80)
        return 1u << 24 | cp;
    if (cp < 0x800)
        return 2u << 24 | (0x80 | (cp & 0x3F)) << 8 | (0xC0 | cp >> 6);
    return 3u << 24 | (0x80 | (cp & 0x3F)) << 16 | (0x80 | ((cp >> 6) & 0x3F)) << 8 |
           (0xE0 | cp >> 12);
}

void AppendPacked(std::uint32_t packed, std::string& out) {
    char bytes[3] = {static_cast<char>(packed), static_cast<char>(packed >> 8),
                     static_cast<char>(packed >> 16)};
    out.append(bytes, packed >> 24);
}

bool IsTrail(std::uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Converts one byte sequence exactly; the stop callback turns every substitution into an error.
UErrorCode Convert(UConverter* cnv, const char* src, int len, std::uint32_t& cp) {
    ucnv_reset(cnv);
    UChar buf[4];
    UChar* target = buf;
    const char* source = src;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, buf + 4, &source, src + len, nullptr, true, &status);
    if (U_FAILURE(status))
        return status;
    // Only a BMP character other than a surrogate counts; code page 932 maps to nothing else.
    if (target - buf != 1 || (buf[0] >= 0xD800 && buf[0] <= 0xDFFF))
        return U_INVALID_CHAR_FOUND;
    cp = buf[0];
    return U_ZERO_ERROR;
}

} // namespace

bool CCp932ToUtf8::Init(std::string& error) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> cnv(ucnv_open("windows-31j", &status));
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        cnv.reset(ucnv_open("ibm-943_P15A-2003", &status));
    }
    if (U_FAILURE(status) || !cnv) {
        error = std::string("code page 932 is not available from ICU: ") + u_errorName(status);
        return false;
    }
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);

    m_pair.assign(0x10000, 0);
    for (int b = 0; b < 0x80; ++b)
        m_single[b] = PackUtf8(static_cast<std::uint32_t>(b));
    for (int b = 0x80; b < 0x100; ++b) {
        char c = static_cast<char>(b);
        std::uint32_t cp = 0;
        UErrorCode st = Convert(cnv.get(), &c, 1, cp);
        if (st == U_ZERO_ERROR)
            m_single[b] = PackUtf8(cp);
        else if (st == U_TRUNCATED_CHAR_FOUND)
            m_lead[b] = true;
    }
    for (int lead = 0x80; lead < 0x100; ++lead) {
        if (!m_lead[lead])
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            std::uint32_t cp = 0;
            if (Convert(cnv.get(), pair, 2, cp) == U_ZERO_ERROR)
                m_pair[lead << 8 | trail] = PackUtf8(cp);
        }
    }
    return true;
}

void CCp932ToUtf8::Replace(std::string& out) {
    AppendPacked(kReplacement, out);
    ++m_replaced;
}

void CCp932ToUtf8::DecodeByte(std::uint8_t b, std::string& out) {
    if (m_pendingLead >= 0) {
        int lead = m_pendingLead;
        m_pendingLead = -1;
        if (std::uint32_t packed = m_pair[lead << 8 | b]) {
            AppendPacked(packed, out);
            return;
        }
        Replace(out);
        if (IsTrail(b))
            return;
        // Not a trail byte: it starts afresh below.
    }
    if (m_pendingCr) {
        m_pendingCr = false;
        if (b == '\n') {
            out += '\n';
            return;
        }
        out += '\r';
    }
    if (b == '\r') {
        m_pendingCr = true;
    } else if (m_lead[b]) {
        m_pendingLead = b;
    } else if (std::uint32_t packed = m_single[b]) {
        AppendPacked(packed, out);
    } else {
        Replace(out);
    }
}

void CCp932ToUtf8::Feed(std::string_view in, std::string& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        // Plain ASCII runs are copied whole; most of a mail is made of them.
        if (m_pendingLead < 0 && !m_pendingCr) {
            const auto* run = p;
            while (run < end && *run < 0x80 && *run != '\r')
                ++run;
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
            p = run;
            if (p == end)
                break;
        }
        DecodeByte(*p++, out);
    }
}

void CCp932ToUtf8::Finish(std::string& out) {
    if (m_pendingLead >= 0) {
        m_pendingLead = -1;
        Replace(out);
    }
    if (m_pendingCr) {
        m_pendingCr = false;
        out += '\r';
    }
}

} // namespace kevo
