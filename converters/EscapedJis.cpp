#include "EscapedJis.h"
#include "Blocks.h"
#include "Cp932.h"
#include "Unicode.h"
#include "WholeText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// How a broken escape gets back in step: the escape's bytes (and the line breaks read among them)
// are held in m_pending. When the escape completes, only the line breaks are written. When it
// breaks off, its "=" is taken as ordinary text of the mode (in double-byte mode the first byte
// of a pair, so a JIS character of row 0x3D decodes like any other; in katakana mode the kana
// 0xBD), and the held bytes after it and the byte that broke it are read again (m_replay). Nothing
// is lost, and no escape that stands complete where a character begins is missed.
//
// Only "=" and line breaks can make an escape long, and each comes in runs: both stacks keep a
// run as a count, and a run read again is written in one step where its result is plain (each
// "=" of a run in single-byte text breaks the escape the one before it began, so all but the last
// are text; in double-byte mode they make "==" pairs).

namespace kevo {
namespace {

constexpr char kCrLf[2] = {'\r', '\n'};
constexpr std::uint8_t kEsc = 0x1B;

// Bytes that end a plain single-byte run: the start of an escape (a real ESC too), line breaks,
// and NUL (dropped).
constexpr std::array<bool, 256> kSingleStops = [] {
    std::array<bool, 256> t{};
    t['='] = t['\r'] = t['\n'] = t[0] = t[kEsc] = true;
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
           ZeroBytes(v ^ (kOnes * '\n')) | ZeroBytes(v ^ (kOnes * kEsc));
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
constexpr std::uint16_t kEqualsPair = PairCode('=', '=');
static_assert((kEqualsPair >> 8) != 0 && (kEqualsPair & 0xFF) != 0);

// Half-width katakana mode: JIS X 0201 bytes 0x21..0x5F are the kana at 0xA1..0xDF.
inline std::uint8_t KanaByte(std::uint8_t c) {
    return c >= 0x21 && c <= 0x5F ? static_cast<std::uint8_t>(c + 0x80) : c;
}

// The mode "=1B$B", "=1B$@", "=1B(J", "=1B(B" or "=1B(I" at p (five bytes readable) switches to,
// or Equals when p holds no such designation.
inline EscapedJisDecoder::State Designation(const std::uint8_t* p) {
    using State = EscapedJisDecoder::State;
    if (p[1] != '1' || p[2] != 'B')
        return State::Equals;
    if (p[3] == '$' && (p[4] == 'B' || p[4] == '@'))
        return State::DoubleByte;
    if (p[3] == '(' && (p[4] == 'J' || p[4] == 'B'))
        return State::SingleByte;
    if (p[3] == '(' && p[4] == 'I')
        return State::Kana;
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

const JisPairTable& JisPairs() {
    static const JisPairTable table = [] {
        JisPairTable t{};
        for (int a = 0; a < 94; ++a)
            for (int b = 0; b < 94; ++b)
                t[a][b] = static_cast<char16_t>(Cp932ToUnicode(JisPairToSjis(
                    static_cast<std::uint8_t>(0x21 + a), static_cast<std::uint8_t>(0x21 + b))));
        return t;
    }();
    return table;
}

const JisPairUtf8Table& JisPairsUtf8() {
    static const JisPairUtf8Table table = [] {
        JisPairUtf8Table t{};
        const JisPairTable& chars = JisPairs();
        for (std::size_t a = 0; a < 94; ++a) {
            for (std::size_t b = 0; b < 94; ++b) {
                if (chars[a][b] == 0)
                    continue;
                // Every character of the table is in the BMP: three bytes at most.
                const char* end = WriteUtf8(t[a][b].data(), chars[a][b]);
                t[a][b][3] = static_cast<char>(end - t[a][b].data());
            }
        }
        return t;
    }();
    return table;
}

char32_t JisPairChar(std::uint8_t first, std::uint8_t second) {
    if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E)
        return 0;
    return JisPairs()[first - 0x21][second - 0x21];
}

// Held stack layout: a byte other than kRun stands for itself; a run is its count (eight bytes),
// its byte and kRun, so the top can be read from the end. Runs shorter than kMinRun stay bytes,
// so holding is never larger than the bytes themselves.
namespace {
constexpr char kRun = '\xFF';
constexpr std::size_t kRecord = sizeof(std::uint64_t) + 2;
constexpr std::size_t kMinRun = kRecord + 1;

std::uint64_t RecordCount(const std::string& buf) {
    std::uint64_t n;
    std::memcpy(&n, buf.data() + buf.size() - kRecord, sizeof n);
    return n;
}
void SetRecordCount(std::string& buf, std::uint64_t n) {
    std::memcpy(buf.data() + buf.size() - kRecord, &n, sizeof n);
}
} // namespace

std::uint8_t EscapedJisDecoder::Held::Top() const {
    const char last = m_buf.back();
    return static_cast<std::uint8_t>(last == kRun ? m_buf[m_buf.size() - 2] : last);
}

std::uint64_t EscapedJisDecoder::Held::TopCount() const {
    return m_buf.back() == kRun ? RecordCount(m_buf) : 1;
}

void EscapedJisDecoder::Held::Push(std::uint8_t c, std::uint64_t n) {
    if (n == 0)
        return;
    const auto b = static_cast<char>(c);
    if (!m_buf.empty() && m_buf.back() == kRun && m_buf[m_buf.size() - 2] == b) {
        SetRecordCount(m_buf, RecordCount(m_buf) + n);
        return;
    }
    // The same byte standing alone just below joins the run (a record ends in kRun, never in b).
    std::size_t same = 0;
    while (b != kRun && same < kMinRun && same < m_buf.size() &&
           m_buf[m_buf.size() - 1 - same] == b)
        ++same;
    if (b != kRun && same + n < kMinRun) {
        m_buf.append(static_cast<std::size_t>(n), b);
        return;
    }
    m_buf.resize(m_buf.size() - same);
    m_buf.resize(m_buf.size() + kRecord);
    SetRecordCount(m_buf, n + same);
    m_buf[m_buf.size() - 2] = b;
    m_buf.back() = kRun;
}

void EscapedJisDecoder::Held::Pop(std::uint64_t n) {
    if (m_buf.back() != kRun) {
        m_buf.pop_back();
        return;
    }
    const std::uint64_t left = RecordCount(m_buf) - n;
    if (left == 0)
        m_buf.resize(m_buf.size() - kRecord);
    else
        SetRecordCount(m_buf, left);
}

bool EscapedJisDecoder::InEscape() const {
    return m_state >= State::Equals;
}

// Whether a "=" here is passed over: after "=1", after "=1B(", and after "=1B" in double-byte mode.
bool EscapedJisDecoder::PassesEquals() const {
    return m_state == State::Equals1 || m_state == State::EscParen ||
           (m_state == State::Esc && m_escMode == State::DoubleByte);
}

void EscapedJisDecoder::Hold(std::uint8_t c, State next, std::uint64_t n) {
    m_pending.Push(c, n);
    m_pendingSize += n;
    if (c == '\n')
        m_pendingBreaks += n;
    m_state = next;
}

void EscapedJisDecoder::Break(std::uint8_t*& w) {
    if (InEscape()) { // kept in order with the escape's bytes
        Hold('\n', m_state);
        return;
    }
    // In a pair the break is written where it stands; the pair takes the next byte after it.
    PutBreak(w);
}

void EscapedJisDecoder::Grow(std::uint8_t*& w, std::size_t extra) {
    auto* const start = reinterpret_cast<std::uint8_t*>(m_out->data());
    const auto used = static_cast<std::size_t>(w - start);
    const std::size_t need = extra + m_reserve;
    if (m_out->size() - used >= need)
        return;
    // Only what is missing: the string's own capacity growth keeps this amortised, and a larger
    // step would zero-fill pages that may never be written.
    m_out->resize(used + need);
    w = reinterpret_cast<std::uint8_t*>(m_out->data()) + used;
}

std::size_t EscapedJisDecoder::Room(const std::uint8_t* w) const {
    if (m_limit == 0)
        return SIZE_MAX;
    const auto written = static_cast<std::size_t>(
        w - reinterpret_cast<const std::uint8_t*>(m_out->data()) - m_callBase);
    return written >= m_limit ? 0 : m_limit - written;
}

void EscapedJisDecoder::Complete(State mode) {
    // The line breaks read inside the escape are written before what follows it.
    m_replay.Push('\n', m_pendingBreaks);
    m_pending.Clear();
    m_pendingSize = 0;
    m_pendingBreaks = 0;
    m_state = mode;
}

// c is the byte that broke the escape, or -1 at the end of the input.
void EscapedJisDecoder::Fail(int c, std::uint8_t*& w) {
    // The held bytes are read again after the "=" that began the escape: in single-byte mode
    // that "=" is text, in double-byte mode the first byte of a pair. A passed-over "=" among
    // them may so begin an escape that stands complete ("n=1" followed by "=1B$B" must still
    // switch modes).
    if (c >= 0)
        m_replay.Push(static_cast<std::uint8_t>(c));
    while (m_pendingSize > 1) {
        const std::uint64_t n = std::min(m_pending.TopCount(), m_pendingSize - 1);
        m_replay.Push(m_pending.Top(), n);
        m_pending.Pop(n);
        m_pendingSize -= n;
    }
    m_pending.Clear();
    m_pendingSize = 0;
    m_pendingBreaks = 0;
    switch (m_escMode) {
    case State::DoubleByte:
        m_state = State::PairHalf;
        m_lead = '=';
        return;
    case State::Kana:
        Grow(w, 1);
        *w++ = KanaByte('=');
        m_state = State::Kana;
        return;
    default:
        Grow(w, 1);
        *w++ = '=';
        m_state = State::SingleByte;
        return;
    }
}

// A run of n copies of c on top of the replay, read in one step where the result is plain.
// False when the run must be read a byte at a time.
bool EscapedJisDecoder::DrainRun(std::uint8_t c, std::uint64_t n, std::uint8_t*& w) {
    const std::size_t room = std::max<std::size_t>(Room(w), 2);
    if (c == '\n') {
        if (InEscape()) {
            m_replay.Pop(n);
            Hold('\n', m_state, n);
            return true;
        }
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, room / 2));
        Grow(w, 2 * k);
        for (std::size_t i = 0; i < k; ++i)
            PutBreak(w);
        m_replay.Pop(k);
        return true;
    }
    if (c != '=')
        return false;
    if (PassesEquals()) {
        m_replay.Pop(n);
        Hold('=', m_state, n);
        return true;
    }
    switch (m_state) {
    case State::SingleByte:
    case State::Kana: {
        // All but the last are text; the last may begin an escape.
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, room));
        Grow(w, k);
        std::memset(w, m_state == State::Kana ? KanaByte('=') : '=', k);
        w += k;
        m_replay.Pop(k);
        return true;
    }
    case State::DoubleByte: {
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n / 2, room / 2));
        Grow(w, 2 * k);
        for (std::size_t i = 0; i < k; ++i) {
            w[0] = static_cast<std::uint8_t>(kEqualsPair >> 8);
            w[1] = static_cast<std::uint8_t>(kEqualsPair);
            w += 2;
        }
        m_replay.Pop(2 * k);
        return true;
    }
    default:
        return false;
    }
}

void EscapedJisDecoder::Drain(std::uint8_t*& w) {
    while (!m_replay.Empty()) {
        if (Room(w) == 0)
            return;
        const std::uint8_t c = m_replay.Top();
        const std::uint64_t n = m_replay.TopCount();
        if (n > 1 && DrainRun(c, n, w))
            continue;
        m_replay.Pop();
        Grow(w, 4);
        if (c == '\n')
            Break(w);
        else
            Byte(c, w);
    }
}

void EscapedJisDecoder::Byte(std::uint8_t c, std::uint8_t*& w) {
    switch (m_state) {
    case State::SingleByte:
    case State::Kana:
        if (c == '=') {
            m_escMode = m_state;
            Hold(c, State::Equals);
        } else if (c != 0) {
            *w++ = m_state == State::Kana ? KanaByte(c) : c;
        }
        return;
    case State::DoubleByte:
        if (c == '=') {
            m_escMode = State::DoubleByte;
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
        if (c == '=' && m_escMode == State::DoubleByte)
            return Hold(c, State::Esc); // passed over
        break;
    case State::EscDollar:
        if (c == 'B' || c == '@')
            return Complete(State::DoubleByte);
        break;
    case State::EscParen:
        if (c == 'J' || c == 'B')
            return Complete(State::SingleByte);
        if (c == 'I')
            return Complete(State::Kana);
        if (c == '=')
            return Hold(c, State::EscParen); // passed over
        break;
    }
    Fail(c, w);
}

void EscapedJisDecoder::Scan(std::string_view in, std::uint8_t*& w) {
    // Every input byte is written at most once and grows at most to two (a line break to CR LF);
    // what is read again of a broken escape makes its own room.
    m_reserve = 2 * in.size() + 8;
    Grow(w, 0);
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
        } else if (m_state == State::Kana) {
            while (p < end && !kSingleStops[*p])
                *w++ = KanaByte(*p++);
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
        } else if (InEscape()) {
            // Runs that keep an escape open are held as counts in one step.
            if (*p == '=' && PassesEquals()) {
                const auto* run = p;
                while (p < end && *p == '=')
                    ++p;
                Hold('=', m_state, static_cast<std::uint64_t>(p - run));
                continue;
            }
            std::uint64_t breaks = 0;
            while (p < end) {
                if (*p == '\n') {
                    ++p;
                } else if (*p == '\r' && end - p >= 2 && p[1] == '\n') {
                    p += 2;
                } else {
                    break;
                }
                ++breaks;
            }
            if (breaks != 0) {
                Hold('\n', m_state, breaks);
                continue;
            }
        }
        // A whole designation in one piece needs no pending text.
        if (*p == '=' && end - p >= 5 && !InEscape() && m_state != State::PairHalf) {
            if (const State mode = Designation(p); mode != State::Equals) {
                m_state = mode;
                p += 5;
                continue;
            }
        }
        if (*p == kEsc && m_rawEscapes && end - p >= 3 && !InEscape() &&
            m_state != State::PairHalf) {
            const std::uint8_t escaped[5] = {'=', '1', 'B', p[1], p[2]};
            if (const State mode = Designation(escaped); mode != State::Equals) {
                m_state = mode;
                p += 3;
                continue;
            }
        }
        const std::uint8_t c = *p++;
        if (c == '\r') {
            m_pendingCr = true;
        } else if (c == '\n') {
            Break(w);
        } else {
            // What a broken escape reads again must leave room for the rest of the input only,
            // not for all of it again.
            m_reserve = 2 * static_cast<std::size_t>(end - p) + 8;
            if (c == kEsc && m_rawEscapes) {
                // Read as the "=1B" it stands for, from the replay like bytes read again.
                m_replay.Push('B');
                m_replay.Push('1');
                m_replay.Push('=');
            } else {
                Byte(c, w);
            }
            Drain(w);
            if (!m_replay.Empty()) { // the output limit is reached: the rest waits
                m_queued.assign(reinterpret_cast<const char*>(p),
                                static_cast<std::size_t>(end - p));
                break;
            }
        }
    }
    m_reserve = 8;
}

void EscapedJisDecoder::Feed(std::string_view in, std::string& out) {
    // The escapes make the text shrink as it is decoded.
    FeedInBlocks(in, out, in.size(), [&](std::string_view block) { FeedBlock(block, out); });
}

void EscapedJisDecoder::FeedBlock(std::string_view in, std::string& out) {
    if (in.empty())
        return;
    if (HasMore()) { // read after what is still to come
        m_queued.append(in);
        Work(out);
        return;
    }
    m_out = &out;
    m_callBase = out.size();
    m_reserve = 0;
    std::uint8_t* w = reinterpret_cast<std::uint8_t*>(out.data()) + m_callBase;
    Scan(in, w);
    out.resize(static_cast<std::size_t>(w - reinterpret_cast<std::uint8_t*>(out.data())));
    m_out = nullptr;
}

void EscapedJisDecoder::Finish(std::string& out) {
    m_finishing = true;
    Work(out);
}

void EscapedJisDecoder::Continue(std::string& out) {
    Work(out);
}

// Goes on with what is held back, as far as the output limit allows: the replay, the queued
// input, then the end of the input once Finish() has been called.
void EscapedJisDecoder::Work(std::string& out) {
    m_out = &out;
    m_callBase = out.size();
    m_reserve = 8;
    out.resize(m_callBase + m_reserve);
    std::uint8_t* w = reinterpret_cast<std::uint8_t*>(out.data()) + m_callBase;
    for (;;) {
        Drain(w);
        if (!m_replay.Empty())
            break;
        if (!m_queued.empty()) {
            std::string queued;
            queued.swap(m_queued);
            Scan(queued, w);
            continue;
        }
        if (!m_finishing)
            break;
        if (m_pendingCr) {
            m_pendingCr = false;
            Grow(w, 2);
            Break(w);
            continue;
        }
        // An escape cut off by the end is text like any other broken escape; re-reading it in
        // double-byte mode may start another, so repeat until none is open.
        if (InEscape()) {
            Fail(-1, w);
            continue;
        }
        Reset(); // a lone first byte of a pair is dropped
        break;
    }
    out.resize(static_cast<std::size_t>(w - reinterpret_cast<std::uint8_t*>(out.data())));
    m_out = nullptr;
}

void EscapedJisDecoder::Reset() {
    // The buffers keep their capacity for the next input.
    m_state = State::SingleByte;
    m_escMode = State::SingleByte;
    m_pendingCr = false;
    m_finishing = false;
    m_lead = 0;
    m_pending.Clear();
    m_pendingSize = 0;
    m_pendingBreaks = 0;
    m_replay.Clear();
    m_queued.clear();
}

std::string DecodeEscapedJis(std::string_view text) {
    return ConvertWhole<EscapedJisDecoder>(text);
}

} // namespace kevo
