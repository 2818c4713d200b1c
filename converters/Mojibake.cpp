#include "Mojibake.h"
#include "Cp932.h"
#include "EscapedJis.h"
#include "Unicode.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Two steps. Each broken character becomes the bytes the wrong charset read it from ("tokens"):
// known bytes, or a lost byte ("wild") from a known set of values. Some characters could stand
// for either of two things ("?" for itself or for a lost byte; a character code page 932 has
// under two codes), so they carry alternatives, and the one chosen is the one that reads best
// with the characters after it. The bytes are then decoded with the right charset, and each
// character holding a lost byte is recovered if exactly one value fits.

namespace kevo {
namespace {

enum class Wild : std::uint8_t {
    None,        // a known byte
    Cp932Failed, // a byte code page 932 could not read (0x81-0x9F, 0xE0-0xFC)
    Cp1252Holes, // 0x81, 0x8D, 0x8F, 0x90 or 0x9D
};

struct Token {
    std::uint8_t value = 0;
    Wild wild = Wild::None;
};

struct Alternative {
    std::array<Token, 2> tokens{};
    std::uint8_t count = 0;
    std::uint8_t cost = 0;
};

struct Alternatives {
    std::array<Alternative, 3> alt{};
    std::uint8_t count = 0;
    bool dot = false; // "・": itself first, a lost byte second

    void AddBytes(int code) {
        Alternative a;
        if (code > 0xFF)
            a.tokens[a.count++].value = static_cast<std::uint8_t>(code >> 8);
        a.tokens[a.count++].value = static_cast<std::uint8_t>(code);
        Add(a);
    }
    void AddWild(Wild w) {
        Alternative a;
        a.tokens[a.count++].wild = w;
        Add(a);
    }
    void Add(const Alternative& a) {
        if (count < alt.size())
            alt[count++] = a;
    }
};

constexpr int kUnexplained = 100; // cost of broken bytes no lost byte accounts for
constexpr int kLost = 1;          // cost of reading a character as a lost byte
constexpr int kForeign = 1;       // cost of a character code page 932 does not have
constexpr int kMisread = 3;       // cost of lost bytes that can be no character where they stand
// Cost of reading "・" as itself where it could also mark a lost byte. Text that marks lost
// bytes with U+FFFD holds "・" only as itself (and then it is often a byte 0x81 ending a UTF-8
// character, and "E"); elsewhere "・" mostly marks what a program could not read.
constexpr int kDotItself = 2;

// Characters that code page 932 has under more than one code, with the codes other than the
// preferred one; made from the table itself.
const std::vector<std::pair<char32_t, std::uint16_t>>& OtherCodes() {
    static const auto codes = [] {
        std::vector<std::pair<char32_t, std::uint16_t>> v;
        for (unsigned code = 0x8140; code <= 0xFCFC; ++code) {
            const char32_t u = Cp932ToUnicode(static_cast<std::uint16_t>(code));
            if (u != 0 && UnicodeToCp932(u) != static_cast<int>(code))
                v.emplace_back(u, static_cast<std::uint16_t>(code));
        }
        std::sort(v.begin(), v.end());
        return v;
    }();
    return codes;
}

const std::bitset<0x10000>& HasOtherCodes() {
    static const auto has = [] {
        std::bitset<0x10000> b;
        for (const auto& [u, code] : OtherCodes())
            b.set(u);
        return b;
    }();
    return has;
}

// Windows-1252 backwards, made from the charset decoder (which reads the five unassigned bytes
// as the C1 controls of the same value, as Windows does): the byte of each character, -1 for
// none; characters above U+00FF by search.
struct Windows1252Table {
    std::array<std::int16_t, 0x100> low{};
    std::vector<std::pair<char32_t, std::uint8_t>> high;
};

const Windows1252Table& Windows1252Bytes() {
    static const auto table = [] {
        Windows1252Table t;
        t.low.fill(-1);
        for (unsigned b = 0; b < 0x80; ++b)
            t.low[b] = static_cast<std::int16_t>(b);
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            const std::string s = DecodeToUtf8(Charset::Windows1252, std::string(1, char(b)));
            char32_t u;
            if (s.empty() || ReadUtf8(s, 0, u) != s.size() || u == kReplacementChar)
                continue;
            if (u < 0x100)
                t.low[u] = static_cast<std::int16_t>(b);
            else
                t.high.emplace_back(u, static_cast<std::uint8_t>(b));
        }
        std::sort(t.high.begin(), t.high.end());
        return t;
    }();
    return table;
}

// What code page 932, as Python reads it, made `u` from.
// `dotCost`: what reading "・" as itself costs (see kDotItself). `lowestFirst`: of the codes of a
// character code page 932 has twice, the lowest with a trail byte of 0xA1 or above is tried
// first (and kept where readings tie).
bool Cp932Alternatives(char32_t u, int dotCost, bool lowestFirst, Alternatives& a) {
    if (u == kReplacementChar) {
        a.AddWild(Wild::Cp932Failed);
        return true;
    }
    if (u == '?') {
        a.AddBytes('?');
        a.AddWild(Wild::Cp932Failed);
        return true;
    }
    if (u < 0x80) {
        a.AddBytes(static_cast<int>(u));
        return true;
    }
    if (u == 0x30FB) { // "・", which other programs write for what they cannot read
        a.dot = true;
        a.AddBytes(0x8145);
        a.alt[0].cost = static_cast<std::uint8_t>(dotCost);
        a.AddWild(Wild::Cp932Failed);
        return true;
    }
    // Single bytes code page 932 leaves unassigned, as Python reads them.
    if (u == 0x80) {
        a.AddBytes(0x80);
        return true;
    }
    if (u == 0xF8F0) {
        a.AddBytes(0xA0);
        return true;
    }
    if (u >= 0xF8F1 && u <= 0xF8F3) {
        a.AddBytes(static_cast<int>(0xFD + (u - 0xF8F1)));
        return true;
    }
    int code = UnicodeToCp932(u);
    if (code < 0 && u >= 0xE000 && u < 0xE000 + 10 * 188) { // user-defined area, F040-F9FC
        const unsigned index = u - 0xE000;
        const unsigned trail = index % 188;
        code = static_cast<int>((0xF0 + index / 188) << 8 |
                                (trail < 0x3F ? trail + 0x40 : trail + 0x41));
    }
    if (code < 0)
        code = UnicodeToCp932Lenient(u);
    if (code < 0)
        return false;
    a.AddBytes(code);
    if (u > 0xFFFF || !HasOtherCodes()[u])
        return true;
    const auto& others = OtherCodes();
    for (auto it =
             std::lower_bound(others.begin(), others.end(), std::make_pair(u, std::uint16_t{0}));
         it != others.end() && it->first == u; ++it)
        a.AddBytes(it->second);
    if (lowestFirst) {
        // A trail byte in ASCII is one before an ASCII character, which is less likely.
        const auto code = [](const Alternative& x) {
            return (x.tokens[1].value < 0xA1 ? 0x10000 : 0) | x.tokens[0].value << 8 |
                   x.tokens[1].value;
        };
        std::sort(a.alt.begin(), a.alt.begin() + a.count,
                  [&](const Alternative& x, const Alternative& y) { return code(x) < code(y); });
    }
    return true;
}

bool SingleByteAlternatives(Mojibake kind, char32_t u, Alternatives& a) {
    if (kind == Mojibake::Cp932AsLatin1 || kind == Mojibake::Utf8AsLatin1) {
        if (u > 0xFF)
            return false;
        a.AddBytes(static_cast<int>(u));
        return true;
    }
    if (u < 0x80) {
        a.AddBytes(static_cast<int>(u));
        return true;
    }
    if (u == kReplacementChar) {
        a.AddWild(Wild::Cp1252Holes);
        return true;
    }
    const auto& table = Windows1252Bytes();
    if (u < 0x100) {
        if (table.low[u] < 0)
            return false;
        a.AddBytes(table.low[u]);
        return true;
    }
    const auto it =
        std::lower_bound(table.high.begin(), table.high.end(), std::make_pair(u, std::uint8_t{0}));
    if (it == table.high.end() || it->first != u)
        return false;
    a.AddBytes(it->second);
    return true;
}

// Whether Python's code page 932 decoder reads `lead` and `next` as one character.
bool Cp932Reads(std::uint8_t lead, std::uint8_t next) {
    if (lead >= 0xF0 && lead <= 0xF9)
        return IsCp932Trail(next);
    return Cp932ToUnicode(static_cast<std::uint16_t>(lead << 8 | next)) != 0;
}

struct Values {
    std::array<std::uint8_t, 128> v{};
    std::size_t n = 0;
};

// The values a lost byte can have been. `next` is the byte after it when known (-1 if not).
// Only values from `lo` to `hi` are wanted.
void WildValues(Wild wild, int next, unsigned lo, unsigned hi, Values& values) {
    values.n = 0;
    switch (wild) {
    case Wild::None:
        break;
    case Wild::Cp932Failed:
        for (unsigned b = std::max(lo, 0x81u); b <= std::min(hi, 0xFCu); ++b)
            if ((b <= 0x9F || b >= 0xE0) &&
                (next < 0 ||
                 !Cp932Reads(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(next))))
                values.v[values.n++] = static_cast<std::uint8_t>(b);
        break;
    case Wild::Cp1252Holes:
        for (const std::uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            if (b >= lo && b <= hi)
                values.v[values.n++] = b;
        break;
    }
}

// Tries every value of the lost bytes among `tokens` (two at most): the one character that
// `read` accepts, 0 when none is, U+FFFD when several are. `utf8`: the bytes are one UTF-8
// sequence, so a first byte must announce `n` bytes and the others be continuation bytes.
template <class Read>
char32_t Recover(const Token* tokens, std::size_t n, int after, bool utf8, Read read) {
    std::size_t wilds[2];
    std::size_t wildCount = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (tokens[i].wild != Wild::None) {
            if (wildCount == 2)
                return kReplacementChar;
            wilds[wildCount++] = i;
        }
    Values values[2];
    std::uint8_t bytes[4];
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = tokens[i].value;
    for (std::size_t w = 0; w < wildCount; ++w) {
        const std::size_t at = wilds[w];
        const int next =
            at + 1 < n ? (tokens[at + 1].wild == Wild::None ? tokens[at + 1].value : -1) : after;
        unsigned lo = 0, hi = 0xFF;
        if (utf8 && at > 0) {
            lo = 0x80;
            hi = 0xBF;
        } else if (utf8) {
            static constexpr unsigned kLeads[5][2] = {
                {0x00, 0x7F}, {0x00, 0x7F}, {0xC2, 0xDF}, {0xE0, 0xEF}, {0xF0, 0xF4}};
            lo = kLeads[n][0];
            hi = kLeads[n][1];
        }
        WildValues(tokens[at].wild, next, lo, hi, values[w]);
    }
    if (wildCount == 0)
        return read(bytes, n);
    char32_t found = 0;
    const std::size_t second = wildCount == 2 ? values[1].n : 1;
    for (std::size_t i = 0; i < values[0].n; ++i) {
        bytes[wilds[0]] = values[0].v[i];
        for (std::size_t j = 0; j < second; ++j) {
            if (wildCount == 2)
                bytes[wilds[1]] = values[1].v[j];
            const char32_t u = read(bytes, n);
            if (u == 0 || u == found)
                continue;
            if (found != 0)
                return kReplacementChar;
            found = u;
        }
    }
    return found;
}

// Continuation bytes, and the range a lead allows its second byte.
bool IsContinuation(std::uint8_t b) {
    return b >= 0x80 && b <= 0xBF;
}

std::pair<std::uint8_t, std::uint8_t> SecondByteRange(std::uint8_t lead) {
    switch (lead) {
    case 0xE0:
        return {0xA0, 0xBF};
    case 0xED:
        return {0x80, 0x9F};
    case 0xF0:
        return {0x90, 0xBF};
    case 0xF4:
        return {0x80, 0x8F};
    default:
        return {0x80, 0xBF};
    }
}

// The bytes as UTF-8 that code page 932 could hold, or 0.
char32_t ReadJapaneseUtf8(const std::uint8_t* bytes, std::size_t n) {
    char32_t u;
    const std::string_view s(reinterpret_cast<const char*>(bytes), n);
    if (ReadUtf8(s, 0, u) != n || u == kReplacementChar)
        return 0;
    return UnicodeToCp932(u) >= 0 ? u : 0;
}

// Whether some values of the lost bytes among `tokens` make them one UTF-8 sequence: the shape
// alone (a first byte announcing `n` bytes, continuation bytes after it), which is all that
// choosing between readings needs, without trying every value.
bool CanBeUtf8(const Token* tokens, std::size_t n) {
    if (n < 2)
        return false;
    const Token first = tokens[0];
    if (first.wild == Wild::None) {
        if (Utf8Length(first.value) != n)
            return false;
    } else if (first.wild != Wild::Cp932Failed || n == 2) {
        // Python's failed bytes hold three- and four-byte leads but no two-byte one; the
        // Windows-1252 holes hold no lead at all.
        return false;
    }
    for (std::size_t i = 1; i < n; ++i)
        if (tokens[i].wild == Wild::None && !IsContinuation(tokens[i].value))
            return false;
    if (first.wild == Wild::None && tokens[1].wild == Wild::None) {
        const auto [lo, hi] = SecondByteRange(first.value);
        if (tokens[1].value < lo || tokens[1].value > hi)
            return false;
    }
    return true;
}

char32_t ReadCp932(const std::uint8_t* bytes, std::size_t n) {
    return n == 2 ? Cp932ToUnicode(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1])) : 0;
}

struct Outcome {
    int cost = 0;
    std::size_t invalid = 0;
    std::size_t unexplained = 0;
};

// Reads tokens as UTF-8. Copyable, so that alternatives can be tried on a copy.
class Utf8Reader {
public:
    // `out` null: only the cost is kept.
    void Push(Token t, std::string* out) {
        if (m_count == 0)
            return Start(t, out);
        if (m_need < 0) {
            // A lost first byte: the sequence is as long as the continuation bytes after it. A
            // further lost byte after a known one starts the next character (each of a run of
            // half-width or fullwidth forms loses its first byte), unless what is read so far
            // can be no character.
            const bool continues = t.wild != Wild::None
                                       ? !m_knownAfterLost || !CanBeUtf8(m_tokens.data(), m_count)
                                       : IsContinuation(t.value);
            if (continues && m_count < 4) {
                if (t.wild == Wild::None)
                    m_knownAfterLost = true;
                Add(t);
                if (m_count == 4)
                    End(-1, out);
                return;
            }
            End(t.wild == Wild::None ? t.value : -1, out);
            return Start(t, out);
        }
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (m_count == 1)
            std::tie(lo, hi) = SecondByteRange(m_tokens[0].value);
        if (t.wild != Wild::None || (t.value >= lo && t.value <= hi)) {
            Add(t);
            if (--m_need == 0)
                End(-1, out);
            return;
        }
        // Cut short by a byte that does not continue it.
        Broken(out);
        Start(t, out);
    }

    void Finish(std::string* out) {
        if (m_count == 0)
            return;
        if (m_need < 0)
            return End(-1, out);
        // Cut by the end of the text: the text was whole when it was misread, so only a lost
        // byte explains it.
        Broken(out);
    }

    const Outcome& Result() const { return m_outcome; }
    int Cost() const { return m_outcome.cost; }
    bool AtBoundary() const { return m_count == 0; }
    // Whole characters were written past the reader.
    void Clean() { m_afterLost = false; }

private:
    void Start(Token t, std::string* out) {
        if (t.wild != Wild::None) {
            m_count = 0;
            m_wild = false;
            m_knownAfterLost = false;
            Add(t);
            m_need = -1;
            return;
        }
        const std::uint8_t b = t.value;
        if (b < 0x80) {
            if (out != nullptr)
                out->push_back(static_cast<char>(b));
            m_afterLost = false;
            return;
        }
        const std::size_t length = Utf8Length(b);
        if (length != 0) {
            m_count = 0;
            m_wild = false;
            Add(t);
            m_need = static_cast<int>(length) - 1;
            return;
        }
        // A continuation byte after a character that lost bytes belongs to that character: the
        // lost part was longer than one byte.
        if (IsContinuation(b) && m_afterLost) {
            m_outcome.cost += kLost;
            return;
        }
        Unexplained(out);
    }

    void Add(Token t) {
        if (t.wild != Wild::None) {
            m_wild = true;
            m_outcome.cost += kLost;
        }
        m_tokens[m_count++] = t;
    }

    // A whole sequence read; `after` is the byte after it if known.
    void End(int after, std::string* out) {
        const std::size_t n = m_count;
        m_count = 0;
        m_afterLost = m_wild;
        std::uint8_t bytes[4];
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = m_tokens[i].value;
        if (out == nullptr) {
            // Costs only choose between readings, so only trial readings weigh them: where two
            // readings both make characters the Japanese one wins, and lost bytes that no value
            // makes a character of were read in the wrong places.
            if (!m_wild && ReadJapaneseUtf8(bytes, n) == 0)
                m_outcome.cost += kForeign;
            if (m_wild && !CanBeUtf8(m_tokens.data(), n))
                m_outcome.cost += kMisread;
            return;
        }
        if (!m_wild) {
            out->append(reinterpret_cast<const char*>(bytes), n);
            return;
        }
        char32_t u = Recover(m_tokens.data(), n, after, true, ReadJapaneseUtf8);
        if (u == 0)
            u = kReplacementChar;
        if (u == kReplacementChar)
            ++m_outcome.invalid;
        AppendUtf8(*out, u);
    }

    void Broken(std::string* out) {
        m_count = 0;
        if (m_wild) {
            m_afterLost = true;
            m_outcome.cost += kMisread;
            ++m_outcome.invalid;
            if (out != nullptr)
                AppendUtf8(*out, kReplacementChar);
            return;
        }
        Unexplained(out);
    }

    void Unexplained(std::string* out) {
        m_outcome.cost += kUnexplained;
        ++m_outcome.invalid;
        ++m_outcome.unexplained;
        m_afterLost = false;
        if (out != nullptr)
            AppendUtf8(*out, kReplacementChar);
    }

    std::array<Token, 4> m_tokens{};
    std::size_t m_count = 0;
    int m_need = 0; // continuation bytes still to come; -1 when the first byte was lost
    bool m_wild = false;
    bool m_knownAfterLost = false; // a known continuation byte followed a lost first byte
    bool m_afterLost = false;
    Outcome m_outcome;
};

// Reads tokens as code page 932 (every lost byte there is a lead or trail byte).
class Cp932Reader {
public:
    void Push(Token t, std::string* out) {
        if (!m_haveLead) {
            if (t.wild != Wild::None || IsCp932Lead(t.value)) {
                m_lead = t;
                m_haveLead = true;
                return;
            }
            const char32_t u = Cp932ToUnicode(t.value);
            if (u == 0 && t.value != 0)
                return Unexplained(out);
            if (out != nullptr)
                AppendUtf8(*out, u);
            return;
        }
        m_haveLead = false;
        if (t.wild == Wild::None && !IsCp932Trail(t.value)) {
            // A lead byte followed by a byte that is no trail: the text was never code page 932,
            // unless the lead byte was lost and stood for something else.
            if (m_lead.wild != Wild::None)
                Lost(out);
            else
                Unexplained(out);
            return Push(t, out);
        }
        const Token pair[2] = {m_lead, t};
        if (m_lead.wild == Wild::None && t.wild == Wild::None) {
            const char32_t u =
                Cp932ToUnicode(static_cast<std::uint16_t>(m_lead.value << 8 | t.value));
            if (u == 0)
                return Unexplained(out);
            if (out != nullptr)
                AppendUtf8(*out, u);
            return;
        }
        const char32_t u = Recover(pair, 2, -1, false, ReadCp932);
        if (u == 0 || u == kReplacementChar)
            return Lost(out);
        if (out != nullptr)
            AppendUtf8(*out, u);
    }

    void Finish(std::string* out) {
        if (!m_haveLead)
            return;
        m_haveLead = false;
        if (m_lead.wild != Wild::None)
            Lost(out);
        else
            Unexplained(out);
    }

    const Outcome& Result() const { return m_outcome; }
    int Cost() const { return m_outcome.cost; }
    bool AtBoundary() const { return !m_haveLead; }

private:
    void Lost(std::string* out) {
        m_outcome.cost += kLost;
        ++m_outcome.invalid;
        if (out != nullptr)
            AppendUtf8(*out, kReplacementChar);
    }

    void Unexplained(std::string* out) {
        m_outcome.cost += kUnexplained;
        ++m_outcome.unexplained;
        ++m_outcome.invalid;
        if (out != nullptr)
            AppendUtf8(*out, kReplacementChar);
    }

    Token m_lead;
    bool m_haveLead = false;
    Outcome m_outcome;
};

// The character of an EUC-JP sequence (two bytes, or SS3 and two), 0 for none. JIS X 0212
// characters are read as the decoder reads them, as 〓.
char32_t ReadEuc(const std::uint8_t* bytes, std::size_t n) {
    if (n == 3)
        return bytes[0] == 0x8F ? 0x3013 : 0;
    if (n != 2 || bytes[1] < 0xA1 || bytes[1] == 0xFF)
        return 0;
    if (bytes[0] == 0x8E)
        return bytes[1] <= 0xDF ? 0xFF61 + (bytes[1] - 0xA1) : 0;
    if (bytes[0] < 0xA1 || bytes[0] == 0xFF)
        return 0;
    return JisPairChar(bytes[0] & 0x7F, bytes[1] & 0x7F);
}

// Reads tokens as EUC-JP. Every lost byte is one a code page 932 reading could not read as a
// lead byte, so it is 0xE0 or above: a byte of a two-byte sequence. Copyable, as Utf8Reader.
class EucReader {
public:
    explicit EucReader(Rarity rarity = nullptr) : m_rarity(rarity) {}

    void Push(Token t, std::string* out) {
        if (m_waiting) {
            // Whether a lost last byte failed code page 932 depends on the byte after it.
            m_waiting = false;
            End(t.wild == Wild::None ? t.value : -1, out);
        }
        if (m_count == 0)
            return Start(t, out);
        if (t.wild == Wild::None && !FitsAfter(t.value)) {
            Broken(out);
            return Start(t, out);
        }
        Add(t);
        if (m_count < m_length)
            return;
        if (t.wild != Wild::None) {
            m_waiting = true;
            return;
        }
        End(-1, out);
    }

    void Finish(std::string* out) {
        if (m_waiting) {
            m_waiting = false;
            End(-1, out);
        }
        if (m_count > 0)
            Broken(out);
    }

    const Outcome& Result() const { return m_outcome; }
    int Cost() const { return m_outcome.cost; }
    bool AtBoundary() const { return m_count == 0 && !m_waiting; }
    void Clean() {}

private:
    bool FitsAfter(std::uint8_t b) const {
        if (m_tokens[0].wild == Wild::None && m_tokens[0].value == 0x8E)
            return b >= 0xA1 && b <= 0xDF;
        return b >= 0xA1 && b <= 0xFE;
    }

    void Start(Token t, std::string* out) {
        m_count = 0;
        m_wild = false;
        m_length = 2;
        if (t.wild == Wild::None) {
            const std::uint8_t b = t.value;
            if (b < 0x80) {
                if (out != nullptr)
                    out->push_back(static_cast<char>(b));
                return;
            }
            if (b == 0x8F)
                m_length = 3;
            else if (b != 0x8E && (b < 0xA1 || b == 0xFF))
                return Unexplained(out);
        }
        Add(t);
    }

    void Add(Token t) {
        if (t.wild != Wild::None) {
            m_wild = true;
            m_outcome.cost += kLost;
        }
        m_tokens[m_count++] = t;
    }

    void End(int after, std::string* out) {
        const std::size_t n = m_count;
        m_count = 0;
        std::uint8_t bytes[3];
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = m_tokens[i].value;
        if (!m_wild) {
            const char32_t u = ReadEuc(bytes, n);
            // A pair no character set gives is no EUC-JP text. Where a character code page 932
            // has twice leaves two EUC-JP readings, the likelier text wins.
            if (u == 0) {
                m_outcome.cost += kMisread;
                ++m_outcome.invalid;
            } else if (out == nullptr) {
                m_outcome.cost += m_rarity != nullptr ? m_rarity(u) : RowRarity(bytes[0]);
            }
            if (out != nullptr)
                AppendUtf8(*out, u == 0 ? kReplacementChar : u);
            return;
        }
        if (out == nullptr)
            return;
        char32_t u = Recover(m_tokens.data(), n, after, false, ReadEucJapanese);
        if (u == 0)
            u = kReplacementChar;
        if (u == kReplacementChar)
            ++m_outcome.invalid;
        AppendUtf8(*out, u);
    }

    // What a lost byte may be in EUC-JP text: the characters of JIS X 0208 (and NEC row 13).
    static char32_t ReadEucJapanese(const std::uint8_t* bytes, std::size_t n) {
        if (n == 2 && bytes[0] >= 0xF9 && bytes[0] <= 0xFC)
            return 0;
        return ReadEuc(bytes, n);
    }

    // A sequence cut short by a byte that cannot continue it, or by the end of the text.
    void Broken(std::string* out) {
        m_count = 0;
        if (m_wild) {
            m_outcome.cost += kMisread;
            ++m_outcome.invalid;
            if (out != nullptr)
                AppendUtf8(*out, kReplacementChar);
            return;
        }
        Unexplained(out);
    }

    void Unexplained(std::string* out) {
        m_count = 0;
        m_outcome.cost += kUnexplained;
        ++m_outcome.invalid;
        ++m_outcome.unexplained;
        if (out != nullptr)
            AppendUtf8(*out, kReplacementChar);
    }

    // Without a measure of the characters: the kana rows and JIS level 1 are common, the rows of
    // signs and letters, level 2 and the IBM rows less and less so.
    static int RowRarity(std::uint8_t lead) {
        if (lead == 0xA4 || lead == 0xA5 || (lead >= 0xB0 && lead < 0xD0))
            return 0;
        return lead >= 0xF9 || lead == 0x8E || (lead >= 0xA6 && lead < 0xB0) ? 2 : 1;
    }

    Rarity m_rarity = nullptr;
    std::array<Token, 3> m_tokens{};
    std::size_t m_count = 0;
    std::size_t m_length = 2;
    bool m_wild = false;
    bool m_waiting = false; // a whole sequence whose last byte was lost, waiting for the next
    Outcome m_outcome;
};

// Whether the character's first reading begins with a byte that can continue a UTF-8 sequence
// (a lost byte can).
bool StartsWithContinuation(const Alternatives& a) {
    const Token t = a.alt[0].tokens[0];
    return t.wild != Wild::None || IsContinuation(t.value);
}

// How many characters after an ambiguous one are read to choose between its alternatives.
constexpr std::size_t kHorizon = 3;

// The characters waiting for their horizon: a ring of fixed size.
class Queue {
public:
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    const Alternatives& operator[](std::size_t i) const { return m_items[(m_head + i) % kRing]; }
    const Alternatives& front() const { return m_items[m_head]; }
    void push_back(const Alternatives& a) { m_items[(m_head + m_size++) % kRing] = a; }
    void pop_front() {
        m_head = (m_head + 1) % kRing;
        --m_size;
    }

private:
    static constexpr std::size_t kRing = kHorizon + 2;
    std::array<Alternatives, kRing> m_items{};
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

// Lowest cost of reading alternative `a` of a character, then the queued characters from `next`
// on (each read its cheapest way), up to the horizon; `extra` is what the readings chosen before
// cost. A reading that reaches `bound` is given up: the result is then `bound`.
template <class Reader>
int Cost(Reader reader, const Alternative& a, const Queue& queue, std::size_t next,
         std::size_t depth, bool ended, int extra, int bound) {
    extra += a.cost;
    for (std::size_t i = 0; i < a.count; ++i)
        reader.Push(a.tokens[i], nullptr);
    if (reader.Cost() + extra >= bound)
        return bound;
    if (depth == kHorizon || next == queue.size()) {
        if (next == queue.size() && ended)
            reader.Finish(nullptr);
        return std::min(bound, reader.Cost() + extra);
    }
    const Alternatives& following = queue[next];
    for (std::size_t i = 0; i < following.count; ++i)
        bound = Cost(reader, following.alt[i], queue, next + 1, depth + 1, ended, extra, bound);
    return bound;
}

template <class Reader> void Take(Reader& reader, const Alternative& a, std::string& out) {
    for (std::size_t i = 0; i < a.count; ++i)
        reader.Push(a.tokens[i], &out);
}

// Whether the misreading was code page 932, whose characters can stand for more than one thing.
bool ReadAsCp932(Mojibake kind) {
    return kind == Mojibake::Utf8AsCp932 || kind == Mojibake::EucAsCp932;
}

// The bytes of a character that has one reading, all of them known: most characters. 0 for the
// others, which take the general way.
std::size_t SimpleBytes(Mojibake kind, char32_t u, std::uint8_t (&bytes)[2]) {
    if (u < 0x80) {
        if (u == '?' && ReadAsCp932(kind))
            return 0;
        bytes[0] = static_cast<std::uint8_t>(u);
        return 1;
    }
    if (!ReadAsCp932(kind)) {
        Alternatives a;
        if (u == kReplacementChar || !SingleByteAlternatives(kind, u, a))
            return 0;
        bytes[0] = a.alt[0].tokens[0].value;
        return 1;
    }
    if (u > 0xFFFF || u == 0x30FB || HasOtherCodes()[u])
        return 0;
    const int code = UnicodeToCp932(u);
    if (code < 0x80) // none, or a quirk of the single bytes
        return 0;
    if (code <= 0xFF) {
        bytes[0] = static_cast<std::uint8_t>(code);
        return 1;
    }
    bytes[0] = static_cast<std::uint8_t>(code >> 8);
    bytes[1] = static_cast<std::uint8_t>(code);
    return 2;
}

// How many bytes from `i` on are whole, valid UTF-8 sequences, as far as the bytes so far tell:
// true with `i` where they end when a whole sequence there is not valid UTF-8; false with `i` at a
// sequence not yet whole (or at the end), where more bytes may still make it valid.
bool ValidUtf8PrefixEnds(std::string_view s, std::size_t& i) {
    while (i < s.size()) {
        const auto c = static_cast<std::uint8_t>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8Length(c);
        if (length == 0)
            return true;
        if (i + length > s.size())
            return false;
        const auto [lo, hi] = SecondByteRange(c);
        const auto second = static_cast<std::uint8_t>(s[i + 1]);
        if (second < lo || second > hi)
            return true;
        std::size_t k = 2;
        while (k < length && IsContinuation(static_cast<std::uint8_t>(s[i + k])))
            ++k;
        if (k < length)
            return true;
        i += length;
    }
    return false;
}

// How many bytes from the start of `s` are whole, valid UTF-8 sequences.
std::size_t ValidUtf8Prefix(std::string_view s) {
    std::size_t i = 0;
    ValidUtf8PrefixEnds(s, i);
    return i;
}

// Bytes of characters with one reading each, known to be whole: the UTF-8 reader checks them in
// one go and takes only a broken or unfinished end byte by byte.
void PushKnown(Utf8Reader& reader, const std::string& run, std::string& out) {
    const std::size_t valid = ValidUtf8Prefix(run);
    if (valid != 0) {
        out.append(run, 0, valid);
        reader.Clean();
    }
    for (std::size_t i = valid; i < run.size(); ++i) {
        Token t;
        t.value = static_cast<std::uint8_t>(run[i]);
        reader.Push(t, &out);
    }
}

template <class Reader> void PushKnown(Reader& reader, const std::string& run, std::string& out) {
    for (const char c : run) {
        Token t;
        t.value = static_cast<std::uint8_t>(c);
        reader.Push(t, &out);
    }
}

// One reading of the whole text; false as soon as a character cannot come from the misreading.
// `dotsLost` counts the "・" read as lost bytes. `Reader` reads the bytes with the right charset;
// all but Cp932Reader weigh the alternatives of each character.
template <class Reader>
bool Undo(Mojibake kind, std::string_view broken, int dotCost, Reader reader, std::string& out,
          Outcome& result, std::size_t& dotsLost) {
    constexpr bool kChoosing = !std::is_same_v<Reader, Cp932Reader>;
    constexpr bool kUtf8 = std::is_same_v<Reader, Utf8Reader>;
    out.clear();
    out.reserve(broken.size());
    dotsLost = 0;
    // Characters read but not yet decided: the first one is taken once the horizon after it is
    // known, or the text has ended.
    Queue queue;
    auto takeFirst = [&](bool ended) {
        const Alternatives& first = queue.front();
        std::size_t choice = 0;
        // "?" between characters, before one that needs nothing before it, is itself: as a lost
        // byte it could only start a character that never continues. Most "?" are such.
        const bool plainQuestion = first.alt[0].count == 1 && first.alt[0].tokens[0].value == '?' &&
                                   reader.AtBoundary() &&
                                   (queue.size() == 1 || !StartsWithContinuation(queue[1]));
        if (first.count > 1 && !plainQuestion) {
            int best = std::numeric_limits<int>::max();
            for (std::size_t i = 0; i < first.count; ++i) {
                const int c = Cost(reader, first.alt[i], queue, 1, 0, ended, 0, best);
                if (c < best) {
                    best = c;
                    choice = i;
                }
            }
            if (first.dot && choice != 0)
                ++dotsLost;
        }
        Take(reader, first.alt[choice], out);
        queue.pop_front();
    };

    std::string run;
    for (std::size_t pos = 0; pos < broken.size();) {
        if (kChoosing && queue.empty() && reader.AtBoundary()) {
            // A stretch of characters with one reading each goes through in one go.
            run.clear();
            std::size_t end = pos;
            // For UTF-8, the bytes past the run's valid start go to the reader as they come, as
            // PushKnown() would give them: a text that is no such misreading (clean Japanese, say)
            // is told at its first characters, not after the whole text was made into bytes.
            std::size_t valid = 0, pushed = 0;
            bool ended = false;
            while (end < broken.size()) {
                char32_t u;
                const std::size_t used = ReadUtf8(broken, end, u);
                std::uint8_t bytes[2];
                const std::size_t n = u == kReplacementChar ? 0 : SimpleBytes(kind, u, bytes);
                if (n == 0)
                    break;
                run.append(reinterpret_cast<const char*>(bytes), n);
                end += used;
                if constexpr (kUtf8) {
                    if (!ended && ValidUtf8PrefixEnds(run, valid)) {
                        ended = true;
                        pushed = valid;
                        if (valid != 0) {
                            out.append(run, 0, valid);
                            reader.Clean();
                        }
                    }
                    if (ended) {
                        for (; pushed < run.size(); ++pushed) {
                            Token t;
                            t.value = static_cast<std::uint8_t>(run[pushed]);
                            reader.Push(t, &out);
                        }
                        if (reader.Result().unexplained != 0)
                            return false;
                    }
                }
            }
            if (end != pos) {
                if (!ended)
                    PushKnown(reader, run, out);
                if (reader.Result().unexplained != 0)
                    return false;
                pos = end;
                continue;
            }
        }
        // ASCII other than "?" has no alternatives: straight through while nothing waits.
        const auto c = static_cast<std::uint8_t>(broken[pos]);
        if (c < 0x80 && c != '?' && queue.empty()) {
            Token t;
            t.value = c;
            reader.Push(t, &out);
            ++pos;
            continue;
        }
        char32_t u;
        const std::size_t used = ReadUtf8(broken, pos, u);
        if (u == kReplacementChar && used == 1)
            return false; // not text at all
        pos += used;
        Alternatives a;
        // In EUC-JP the IBM codes' bytes stand for rarer characters than the NEC ones' do.
        const bool possible = ReadAsCp932(kind) ? Cp932Alternatives(u, dotCost,
                                                                    kind == Mojibake::EucAsCp932, a)
                                                : SingleByteAlternatives(kind, u, a);
        if (!possible)
            return false;
        if (!kChoosing || (queue.empty() && a.count == 1)) {
            Take(reader, a.alt[0], out);
            if (reader.Result().unexplained != 0)
                return false;
            continue;
        }
        queue.push_back(a);
        if (queue.size() > kHorizon)
            takeFirst(false);
        // Characters with one reading need no horizon: taken as soon as they lead.
        while (!queue.empty() && queue.front().count == 1)
            takeFirst(false);
        // Bytes no lost byte explains: not this misreading, whatever follows.
        if (reader.Result().unexplained != 0)
            return false;
    }
    while (!queue.empty())
        takeFirst(true);
    reader.Finish(&out);
    result = reader.Result();
    return result.unexplained == 0;
}

bool Undo(Mojibake kind, std::string_view broken, int dotCost, Rarity rarity, std::string& out,
          Outcome& result, std::size_t& dotsLost) {
    switch (kind) {
    case Mojibake::EucAsCp932:
        return Undo(kind, broken, dotCost, EucReader(rarity), out, result, dotsLost);
    case Mojibake::Cp932AsWindows1252:
    case Mojibake::Cp932AsLatin1:
        return Undo(kind, broken, dotCost, Cp932Reader(), out, result, dotsLost);
    default:
        return Undo(kind, broken, dotCost, Utf8Reader(), out, result, dotsLost);
    }
}

} // namespace

int Windows1252ByteOf(char32_t u) {
    const auto& table = Windows1252Bytes();
    if (u < 0x100)
        return table.low[u];
    const auto it =
        std::lower_bound(table.high.begin(), table.high.end(), std::make_pair(u, std::uint8_t{0}));
    return it != table.high.end() && it->first == u ? it->second : -1;
}

namespace {

// The character that `missing` dropped holes complete the UTF-8 sequence `known` (its first
// byte and the continuations that are left, in order) to, trying every place and value: 0 when
// none or more than one does. A character code page 932 has is preferred (the text is
// Japanese); failing that, any one valid character will do. `fill` gets the bytes. When several
// fit, U+FFFD, and `fill` holds 0 where the holes are.
char32_t CompleteDropped(const std::uint8_t* known, std::size_t have, std::size_t missing,
                         std::uint8_t (&fill)[4]) {
    static constexpr std::uint8_t kHoles[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    const std::size_t n = have + missing;
    char32_t japanese = 0, any = 0;
    int japaneseCount = 0, anyCount = 0;
    std::uint8_t jBytes[4] = {}, aBytes[4] = {};
    // Each hole sits at a place after the first byte: choose places by a bit mask over 1..n-1.
    for (unsigned mask = 0; mask < (1u << (n - 1)); ++mask) {
        if (static_cast<std::size_t>(__builtin_popcount(mask)) != missing)
            continue;
        const std::size_t combos = missing == 1 ? 5 : 25;
        for (std::size_t v = 0; v < combos; ++v) {
            std::uint8_t bytes[4];
            bytes[0] = known[0];
            std::size_t k = 1, h = 0;
            for (std::size_t i = 1; i < n; ++i) {
                if (mask & (1u << (i - 1)))
                    bytes[i] = kHoles[h++ == 0 ? v % 5 : v / 5];
                else
                    bytes[i] = known[k++];
            }
            char32_t u;
            const std::string_view s(reinterpret_cast<const char*>(bytes), n);
            if (ReadUtf8(s, 0, u) != n || u == kReplacementChar)
                continue;
            if (u != any) {
                ++anyCount;
                any = u;
                std::copy(bytes, bytes + n, aBytes);
            }
            if (UnicodeToCp932(u) >= 0 && u != japanese) {
                ++japaneseCount;
                japanese = u;
                std::copy(bytes, bytes + n, jBytes);
            }
        }
    }
    if (japaneseCount == 1) {
        std::copy(jBytes, jBytes + n, fill);
        return japanese;
    }
    if (japaneseCount == 0 && anyCount == 1) {
        std::copy(aBytes, aBytes + n, fill);
        return any;
    }
    if (japaneseCount == 0)
        return 0;
    // Several fit: the holes stay lost, in the places of one that fits (0 marks them).
    std::copy(jBytes, jBytes + n, fill);
    for (std::size_t i = 1, k = 1; i < n; ++i) {
        if (k < have && fill[i] == known[k])
            ++k;
        else
            fill[i] = 0;
    }
    return kReplacementChar;
}

} // namespace

bool RestoreDroppedHoles(std::string_view broken, std::string& restored) {
    restored.clear();
    // Every lead byte shows as one of U+00C2 to U+00F4, all written C3 xx: without one there is
    // no sequence to complete, and the whole text need not be read.
    if (broken.find('\xC3') == std::string_view::npos)
        return false;
    restored.reserve(broken.size() + broken.size() / 8);
    bool changed = false;
    bool afterSequence = false; // the character before ended a UTF-8 sequence shown as mojibake
    std::size_t pos = 0;
    while (pos < broken.size()) {
        char32_t u;
        std::size_t len = ReadUtf8(broken, pos, u);
        if (len == 0)
            len = 1;
        const int lead = u == kReplacementChar ? -1 : Windows1252ByteOf(u);
        const std::size_t n = lead < 0 ? 0 : Utf8Length(static_cast<std::uint8_t>(lead));
        if (n == 0) {
            restored.append(broken.substr(pos, len));
            pos += len;
            afterSequence = false;
            continue;
        }
        // The continuations that are left, as far as they go.
        std::uint8_t known[4] = {static_cast<std::uint8_t>(lead)};
        std::size_t have = 1, end = pos + len;
        while (have < n && end < broken.size()) {
            char32_t c;
            const std::size_t l = ReadUtf8(broken, end, c);
            const int b = l == 0 || c == kReplacementChar ? -1 : Windows1252ByteOf(c);
            if (b < 0 || !IsContinuation(static_cast<std::uint8_t>(b)))
                break;
            known[have++] = static_cast<std::uint8_t>(b);
            end += l;
        }
        std::uint8_t fill[4];
        // Japanese is three bytes a character; a shorter or longer sequence short of a byte is
        // as likely an accented letter before a space ("Ã " is C3 20) as a dropped hole.
        // A lead with both its continuations gone is taken for one only inside a run of
        // mojibake, where another sequence comes right before or after it ("ãã®", "ãƒ«å,"),
        // not in a word ("été").
        bool inRun = have == 2 || (have == 1 && afterSequence);
        if (!inRun && have == 1 && end < broken.size()) {
            char32_t c;
            ReadUtf8(broken, end, c);
            const int b = c == kReplacementChar ? -1 : Windows1252ByteOf(c);
            inRun = b >= 0 && Utf8Length(static_cast<std::uint8_t>(b)) != 0;
        }
        if (have == n || n != 3 || !inRun ||
            CompleteDropped(known, have, n - have, fill) == 0) {
            restored.append(broken.substr(pos, end - pos));
            pos = end;
            afterSequence = have == n;
            continue;
        }
        afterSequence = true;
        // The sequence with its holes back, as the characters Windows gives them.
        if (std::find(fill, fill + n, 0) != fill + n) {
            // Several characters fit: the character stays lost, written as the mojibake of
            // U+FFFD so that the reversal gives U+FFFD in its place.
            restored += "\u00EF\u00BF\u00BD";
        } else {
            for (std::size_t i = 0; i < n; ++i)
                restored += DecodeToUtf8(Charset::Windows1252, std::string(1, char(fill[i])));
        }
        changed = true;
        pos = end;
    }
    return changed;
}

bool UndoMojibake(Mojibake kind, std::string_view broken, std::string& repaired,
                  DecodeStats* stats, Rarity rarity) {
    repaired.clear();
    std::string out;
    Outcome result;
    std::size_t dotsLost = 0;
    if (!Undo(kind, broken, 0, rarity, out, result, dotsLost)) {
        // Copied from a browser: the five bytes Windows-1252 leaves undefined were dropped.
        std::string restored;
        if (kind != Mojibake::Utf8AsWindows1252 || !RestoreDroppedHoles(broken, restored) ||
            !Undo(kind, restored, 0, rarity, out, result, dotsLost))
            return false;
        if (stats != nullptr) {
            *stats = DecodeStats{};
            stats->invalid = result.invalid;
        }
        repaired = std::move(out);
        return true;
    }
    // Some "・" had to be lost bytes, and no U+FFFD marks them: this text's "・" are marks, so
    // read it again with that preferred wherever both readings fit.
    if (dotsLost != 0 && broken.find("\uFFFD") == std::string_view::npos &&
        !Undo(kind, broken, kDotItself, rarity, out, result, dotsLost))
        return false;
    if (stats != nullptr) {
        *stats = DecodeStats{};
        stats->invalid = result.invalid;
    }
    repaired = std::move(out);
    return true;
}

} // namespace kevo
