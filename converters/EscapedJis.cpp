#include "EscapedJis.h"
#include "WholeText.h"

#include <array>
#include <bit>
#include <cstring>

// How a broken escape gets back in step: the escape's bytes (and the line breaks read among them)
// are held in m_pending. When the escape completes, only the line breaks are written. When it
// breaks off, its "=" is taken as ordinary text of the mode (in double-byte mode the first byte
// of a pair, so a JIS character of row 0x3D decodes like any other), and the held bytes after it
// and the byte that broke it are read again (m_replay). Nothing is lost, and no escape that stands
// complete where a character begins is missed.

namespace kevo {
namespace {

constexpr char kCrLf[2] = {'\r', '\n'};

// Bytes that end a plain single-byte run: the start of an escape, line breaks, and NUL (dropped).
constexpr std::array<bool, 256> kSingleStops = [] {
    std::array<bool, 256> t{};
    t['='] = t['\r'] = t['\n'] = t[0] = true;
    return t;
}();

constexpr std::uint16_t PairCode(unsigned first, unsigned second) {
    const unsigned p = first == 0 ? 0 : (first - 1) / 2;
    unsigned t = second + 0x1F;
    if (first % 2 == 0)
        t += 0x5E;
    if (t >= 0x7F)
        ++t;
    const unsigned lead = (first < 0x5F ? p + 0x71 : p + 0xB1) & 0xFF;
    return static_cast<std::uint16_t>(lead * 256 + t);
}

// Fast path for pairs of plain JIS bytes (0x21..0x7E, first byte not "="): the lead byte depends
// on the first byte alone and the trail byte on the second and the first's parity. Zero marks a
// byte the fast path leaves to the state machine; no plain pair maps to a zero byte.
constexpr std::array<std::uint8_t, 256> kFastLead = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned c = 0x21; c <= 0x7E; ++c)
        if (c != '=')
            t[c] = static_cast<std::uint8_t>(PairCode(c, 0x21) >> 8);
    return t;
}();
constexpr std::array<std::array<std::uint8_t, 256>, 2> kFastTrail = [] {
    std::array<std::array<std::uint8_t, 256>, 2> t{};
    for (unsigned c = 0x21; c <= 0x7E; ++c) {
        t[0][c] = static_cast<std::uint8_t>(PairCode(0x22, c));
        t[1][c] = static_cast<std::uint8_t>(PairCode(0x21, c));
    }
    return t;
}();

// Eight bytes at a time. Byte i of a word is p[i] (little-endian), so in the 16-bit lanes of a
// word of pairs the first byte of each pair is the low half.
static_assert(std::endian::native == std::endian::little, "the word tricks assume little-endian");
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;
constexpr std::uint64_t kLows16 = 0x00FF00FF00FF00FFu;
constexpr std::uint64_t kOnes16 = 0x0001000100010001u;

inline std::uint64_t Load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// High bit set in the bytes of v that are zero. The lowest flag is exact (a borrow starts only
// at a zero byte and runs upwards), which is all the callers use: whether and where.
inline std::uint64_t ZeroBytes(std::uint64_t v) {
    return (v - kOnes) & ~v & kHighs;
}

// Flags the bytes that end a plain single-byte run.
inline std::uint64_t SingleStops(std::uint64_t v) {
    return ZeroBytes(v) | ZeroBytes(v ^ (kOnes * '=')) | ZeroBytes(v ^ (kOnes * '\r')) |
           ZeroBytes(v ^ (kOnes * '\n'));
}

// Flags the bytes that keep a pair from being plain: outside 0x21..0x7E, or "=" as first byte.
inline std::uint64_t NotPlainPairs(std::uint64_t v) {
    const std::uint64_t below = (v - kOnes * 0x21) & ~v & kHighs;
    const std::uint64_t above = ((v + kOnes * (0x7F - 0x7E)) | v) & kHighs;
    const std::uint64_t equalsFirst = ZeroBytes((v ^ (kOnes * '=')) | ~kLows16);
    return below | above | equalsFirst;
}

// The Shift-JIS codes of four plain pairs, lead byte first, by the same arithmetic as PairCode
// done in 16-bit lanes (no lane can carry into the next for bytes 0x21..0x7E).
inline std::uint64_t FourCodes(std::uint64_t v) {
    const std::uint64_t first = v & kLows16;
    const std::uint64_t second = (v >> 8) & kLows16;
    const std::uint64_t even = (first & kOnes16) ^ kOnes16;
    const std::uint64_t upper = ((first + kOnes16 * (0x80 - 0x5F)) >> 7) & kOnes16;
    const std::uint64_t lead = (((first - kOnes16) >> 1) & kLows16) + kOnes16 * 0x71 + upper * 0x40;
    std::uint64_t trail = second + kOnes16 * 0x1F + even * 0x5E;
    trail += ((trail + kOnes16 * (0x100 - 0x7F)) >> 8) & kOnes16;
    return lead | (trail << 8);
}

constexpr std::uint8_t kEqualsLead = PairCode('=', 0x21) >> 8;

// The mode "=1B$B", "=1B$@", "=1B(J" or "=1B(B" at p (five bytes readable) switches to, or
// Equals when p holds no such designation.
inline EscapedJisDecoder::State Designation(const std::uint8_t* p) {
    using State = EscapedJisDecoder::State;
    if (p[1] != '1' || p[2] != 'B')
        return State::Equals;
    if (p[3] == '$' && (p[4] == 'B' || p[4] == '@'))
        return State::DoubleByte;
    if (p[3] == '(' && (p[4] == 'J' || p[4] == 'B'))
        return State::SingleByte;
    return State::Equals;
}

inline void PutCode(std::uint16_t code, std::uint8_t*& w) {
    // Stops at the first zero byte: text never holds one.
    const auto high = static_cast<std::uint8_t>(code >> 8);
    const auto low = static_cast<std::uint8_t>(code);
    if (high == 0)
        return;
    *w++ = high;
    if (low != 0)
        *w++ = low;
}

inline void PutBreak(std::uint8_t*& w) {
    std::memcpy(w, kCrLf, 2);
    w += 2;
}

} // namespace

std::uint16_t JisPairToSjis(std::uint8_t first, std::uint8_t second) {
    return PairCode(first, second);
}

void EscapedJisDecoder::Hold(std::uint8_t c, State next) {
    m_pending.push_back(static_cast<char>(c));
    m_state = next;
}

void EscapedJisDecoder::Break(std::uint8_t*& w) {
    switch (m_state) {
    case State::SingleByte:
    case State::DoubleByte:
    case State::PairHalf: // the pair takes the next byte after the break
        PutBreak(w);
        return;
    default: // inside an escape: kept in order with its bytes
        m_pending.push_back('\n');
        return;
    }
}

void EscapedJisDecoder::Grow(std::uint8_t*& w, std::size_t extra) {
    auto* const start = reinterpret_cast<std::uint8_t*>(m_out->data());
    const auto used = static_cast<std::size_t>(w - start);
    const std::size_t need = extra + m_reserve;
    if (m_out->size() - used >= need)
        return;
    m_out->resize(used + need);
    w = reinterpret_cast<std::uint8_t*>(m_out->data()) + used;
}

void EscapedJisDecoder::Complete(State mode, std::uint8_t*& w) {
    Grow(w, 2 * m_pending.size());
    for (const char c : m_pending)
        if (c == '\n')
            PutBreak(w);
    m_pending.clear();
    m_state = mode;
}

// c is the byte that broke the escape, or -1 at the end of the input.
void EscapedJisDecoder::Fail(int c, std::uint8_t*& w) {
    // The held bytes are read again after the "=" that began the escape: in single-byte mode
    // that "=" is text, in double-byte mode the first byte of a pair. A passed-over "=" among
    // them may so begin an escape that stands complete ("n=1" followed by "=1B$B" must still
    // switch modes).
    Grow(w, 2 * m_pending.size() + 2);
    if (c >= 0)
        m_replay.push_back(static_cast<char>(c));
    m_replay.append(m_pending.rbegin(), m_pending.rend() - 1);
    m_pending.clear();
    if (m_escInDouble) {
        m_state = State::PairHalf;
        m_lead = '=';
    } else {
        m_state = State::SingleByte;
        *w++ = '=';
    }
}

void EscapedJisDecoder::Drain(std::uint8_t*& w) {
    while (!m_replay.empty()) {
        const auto c = static_cast<std::uint8_t>(m_replay.back());
        m_replay.pop_back();
        if (c == '\n')
            Break(w);
        else
            Byte(c, w);
    }
}

void EscapedJisDecoder::Byte(std::uint8_t c, std::uint8_t*& w) {
    switch (m_state) {
    case State::SingleByte:
        if (c == '=') {
            m_escInDouble = false;
            Hold(c, State::Equals);
        } else if (c != 0) {
            *w++ = c;
        }
        return;
    case State::DoubleByte:
        if (c == '=') {
            m_escInDouble = true;
            Hold(c, State::Equals);
        } else {
            m_lead = c;
            m_state = State::PairHalf;
        }
        return;
    case State::PairHalf:
        PutCode(JisPairToSjis(m_lead, c), w);
        m_state = State::DoubleByte;
        return;
    case State::Equals:
        if (c == '1')
            return Hold(c, State::Equals1);
        break;
    case State::Equals1:
        if (c == 'B')
            return Hold(c, State::Esc);
        if (c == '=')
            return Hold(c, State::Equals1); // passed over
        break;
    case State::Esc:
        if (c == '$')
            return Hold(c, State::EscDollar);
        if (c == '(')
            return Hold(c, State::EscParen);
        if (c == '=' && m_escInDouble)
            return Hold(c, State::Esc); // passed over
        break;
    case State::EscDollar:
        if (c == 'B' || c == '@')
            return Complete(State::DoubleByte, w);
        break;
    case State::EscParen:
        if (c == 'J' || c == 'B')
            return Complete(State::SingleByte, w);
        if (c == '=')
            return Hold(c, State::EscParen); // passed over
        break;
    }
    Fail(c, w);
}

void EscapedJisDecoder::Feed(std::string_view in, std::string& out) {
    if (in.empty())
        return;
    // Every input byte is written at most once and grows at most to two (a line break to CR LF);
    // held bytes of an escape from earlier chunks get their room when they are resolved.
    m_out = &out;
    m_reserve = 2 * in.size() + 8;
    const std::size_t base = out.size();
    out.resize(base + m_reserve);
    std::uint8_t* w = reinterpret_cast<std::uint8_t*>(out.data()) + base;
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* const end = p + in.size();

    while (p < end) {
        if (m_pendingCr) {
            m_pendingCr = false;
            Break(w);
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        if (m_state == State::SingleByte) {
            while (end - p >= 8) {
                const std::uint64_t stops = SingleStops(Load8(p));
                std::memcpy(w, p, 8);
                const int plain = stops ? std::countr_zero(stops) / 8 : 8;
                w += plain;
                p += plain;
                if (stops)
                    break;
            }
            const auto* run = p;
            while (p < end && !kSingleStops[*p])
                ++p;
            std::memcpy(w, run, static_cast<std::size_t>(p - run));
            w += p - run;
            if (p == end)
                break;
        } else if (m_state == State::DoubleByte) {
            for (;;) {
                while (end - p >= 8) {
                    const std::uint64_t v = Load8(p);
                    const std::uint64_t odd = NotPlainPairs(v);
                    const std::uint64_t codes = FourCodes(v);
                    std::memcpy(w, &codes, 8);
                    // Whole pairs before the first byte that is not plain.
                    const int plain = odd ? std::countr_zero(odd) / 16 * 2 : 8;
                    w += plain;
                    p += plain;
                    if (odd)
                        break;
                }
                if (end - p < 2)
                    break;
                const std::uint8_t first = p[0];
                const std::uint8_t trail = kFastTrail[first & 1][p[1]];
                std::uint8_t lead = kFastLead[first];
                // "=" then anything but "1" can begin no escape: a row 0x3D character.
                if (first == '=' && p[1] != '1')
                    lead = kEqualsLead;
                if (lead == 0 || trail == 0)
                    break;
                w[0] = lead;
                w[1] = trail;
                w += 2;
                p += 2;
            }
            if (p == end)
                break;
        }
        // A whole designation in one piece needs no pending text.
        if (*p == '=' && end - p >= 5 &&
            (m_state == State::SingleByte || m_state == State::DoubleByte)) {
            if (const State mode = Designation(p); mode != State::Equals) {
                m_state = mode;
                p += 5;
                continue;
            }
        }
        const std::uint8_t c = *p++;
        if (c == '\r') {
            m_pendingCr = true;
        } else if (c == '\n') {
            Break(w);
        } else {
            Byte(c, w);
            Drain(w);
        }
    }
    out.resize(static_cast<std::size_t>(w - reinterpret_cast<std::uint8_t*>(out.data())));
    m_out = nullptr;
}

void EscapedJisDecoder::Finish(std::string& out) {
    m_out = &out;
    m_reserve = 8;
    const std::size_t base = out.size();
    out.resize(base + m_reserve);
    std::uint8_t* w = reinterpret_cast<std::uint8_t*>(out.data()) + base;
    if (m_pendingCr)
        Break(w);
    m_pendingCr = false;
    // An escape cut off by the end is text like any other broken escape; re-reading it in
    // double-byte mode may start another, so repeat until none is open.
    while (m_state != State::SingleByte && m_state != State::DoubleByte &&
           m_state != State::PairHalf) {
        Fail(-1, w);
        Drain(w);
    }
    out.resize(static_cast<std::size_t>(w - reinterpret_cast<std::uint8_t*>(out.data())));
    m_out = nullptr;
    // A lone first byte of a pair is dropped. The buffers keep their capacity for the next input.
    m_state = State::SingleByte;
    m_escInDouble = false;
    m_lead = 0;
    m_pending.clear();
    m_replay.clear();
}

std::string DecodeEscapedJis(std::string_view text) {
    return ConvertWhole<EscapedJisDecoder>(text);
}

} // namespace kevo
