#pragma once
// The JIS repair of mail text: escaped JIS as it stands, or quoted-printable JIS decoded first.
//
// Escaped JIS leaves "=" raw (it begins pairs of row 0x3D kanji such as 書 and 所), while standard
// quoted-printable writes every "=" as "=3D" and breaks long lines with soft breaks. So a text
// whose every "=" is a quoted-printable escape ("=" and two hex digits) or a soft break, and which
// holds any escape other than "=1B", is quoted-printable: it is decoded first (ESC written "=1B"),
// then read by the escaped-JIS rules. Any other text is read by the escaped-JIS rules alone, as it
// stands. In either reading a real ESC byte (mail partly decoded already) counts as "=1B". Both
// readings agree on text whose only "=" begin "=1B", so that part needs no choice.
//
// One text is read one way throughout, and the choice is made on a bounded window so that memory
// stays bounded for pipes: from the first "=" that is neither "=1B" nor out of place in
// quoted-printable, the "=" beginning in the next kJisMailWindow bytes must all be
// quoted-printable. The editor and kevo-repair use the same rule, so they give the same bytes.

#include "EscapedJis.h"
#include "QuotedPrintable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

inline constexpr std::size_t kJisMailWindow = 64 * 1024;

// Incremental, as EscapedJisDecoder, with the same output limit: once the choice is made, the
// window held for it is passed on a slice at a time, so with a limit set one call writes little
// and Continue() gives the rest while HasMore() says so.
class JisMailDecoder {
public:
    JisMailDecoder() { m_jis.SetRawEscapes(true); }
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);

    void SetOutputLimit(std::size_t bytes) {
        m_limit = bytes;
        m_jis.SetOutputLimit(bytes);
    }
    bool HasMore() const { return m_jis.HasMore() || m_finishing || Releasing(); }
    void Continue(std::string& out);

    enum class Reading : std::uint8_t {
        Undecided,       // no "=" but "=1B" so far: both readings agree
        Watching,        // a quoted-printable escape seen; the window is being checked
        EscapedJis,      // as it stands
        QuotedPrintable, // quoted-printable first
    };
    Reading CurrentReading() const { return m_reading; }

private:
    bool Decided() const {
        return m_reading == Reading::EscapedJis || m_reading == Reading::QuotedPrintable;
    }
    bool Releasing() const { return Decided() && m_heldAt < m_held.size(); }
    void Take(std::string_view in, std::string& out, std::size_t base, bool atEnd);
    void Watch(std::string& out, std::size_t base, bool atEnd);
    void Decide(Reading reading, std::string& out, std::size_t base);
    void Release(std::string& out, std::size_t base);
    void Queue(std::string_view in, std::string& out, std::size_t base);
    void Work(std::string& out, std::size_t base);
    void Read(std::string_view in, std::string& out);
    void Pass(std::string_view in, std::string& out);

    Reading m_reading = Reading::Undecided;
    bool m_finishing = false; // Finish() was called and the end is not yet passed on
    // Undecided: the input from an "=" that the chunk ended too early to judge. Watching: the
    // input since the first quoted-printable escape, the window and enough beyond it to judge an
    // "=" at its end. Decided: that input, passed on from m_heldAt.
    std::string m_held;
    std::size_t m_heldAt = 0;
    // Watching: where in m_held to go on looking for "=" (the window is its first kJisMailWindow
    // bytes).
    std::size_t m_scanFrom = 0;
    std::size_t m_limit = 0;
    QuotedPrintableDecoder m_qp{QuotedPrintableOutput::EscapedJis};
    std::string m_qpOut;
    EscapedJisDecoder m_jis; // a real ESC byte counts as "=1B" in either reading
};

std::string DecodeJisMail(std::string_view text);

} // namespace kevo
