#pragma once
// The character sets Japanese mail arrives in, decoded to UTF-8, and UTF-8 encoded back to code
// page 932 (the program's Shift-JIS) and the single-byte sets.
//
// Decoding never fails: a sequence that is not of the charset becomes U+FFFD and is counted in
// DecodeStats::invalid; a character of the charset with no Unicode mapping here (JIS X 0212 and
// the other sets ISO-2022-JP-2 and -3 can designate) becomes 〓 (U+3013) and is counted in
// DecodeStats::substituted. au's pictographs in ISO-2022-JP become their emoji (U+FFFD, also
// counted as substituted, for one with none). Line breaks are copied as they are.
//
// Every decoder is incremental: Feed() takes the input in chunks of any size, cut anywhere, and
// appends what is decided to `out`; Finish() is told the input has ended and writes what was held
// (a sequence cut short becomes U+FFFD). After Finish() a decoder is ready for a new input; its
// Stats() keep adding up. `in` must not point into `out`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kevo {

enum class Charset {
    Unknown,
    Ascii,
    Latin1,
    Windows1252,
    Latin2,      // ISO-8859-2
    Windows1250, // Central European; reaches Japanese mail in header words
    Cp932,
    EucJp,
    Iso2022Jp,
    Utf8,
    Utf7,
    Utf16,
    Utf16Le,
    Utf16Be
};

// Case-blind; quotes and blanks around the label trimmed. Unknown for a label not listed:
// iso-2022-jp, -1, -2, -3, -2004, csISO2022JP -> Iso2022Jp; shift_jis, shift-jis, sjis, x-sjis,
// cp932, ms932, windows-31j, ms_kanji, csShiftJIS -> Cp932; euc-jp, x-euc-jp, eucjp,
// cp51932 -> EucJp; utf-8, utf8 -> Utf8; us-ascii, ascii -> Ascii; iso-8859-1, latin1 -> Latin1;
// windows-1252, cp1252 -> Windows1252; iso-8859-2, latin2 -> Latin2; windows-1250, cp1250 ->
// Windows1250; utf-7; utf-16, utf-16le, utf-16be.
Charset CharsetFromLabel(std::string_view label);

// The charset's usual name in mail ("ISO-2022-JP", "Shift_JIS", "UTF-8", ...); "unknown".
std::string_view CharsetName(Charset cs);

struct DecodeStats {
    std::size_t invalid = 0;     // sequences not of the charset, each written as U+FFFD
    std::size_t substituted = 0; // characters with no Unicode mapping here (JIS X 0212) -> 〓
};

inline constexpr char32_t kGetaMark = 0x3013; // 〓, the stand-in for a character we cannot show

// Code page 932. A lead byte followed by a trail byte (0x40-0x7E, 0x80-0xFC) is one code: one
// U+FFFD when it is unassigned; a lead byte followed by any other byte is one U+FFFD and the other
// byte is read afresh. Bytes below 0x80 are themselves.
class Cp932ToUtf8Decoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    const DecodeStats& Stats() const { return m_stats; }

private:
    void FeedBlock(std::string_view in, std::string& out);

    DecodeStats m_stats;
    int m_lead = -1; // a lead byte ended the last chunk
};

// EUC-JP: ASCII; two bytes 0xA1-0xFE are JIS X 0208, with the NEC and IBM rows as code page 932
// has them; SS2 (0x8E) and 0xA1-0xDF a half-width katakana; SS3 (0x8F) and two bytes 0xA1-0xFE a
// JIS X 0212 character (〓). A broken sequence is one U+FFFD and the byte that broke it is read
// afresh.
class EucJpToUtf8Decoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    const DecodeStats& Stats() const { return m_stats; }

private:
    void Byte(std::uint8_t b, std::string& out);
    DecodeStats m_stats;
    std::uint8_t m_held[2]{};
    int m_count = 0; // bytes of a multi-byte sequence held
};

// ISO-2022-JP (and the -1, -2, -3 forms) with real ESC bytes. ESC ( B, ESC ( J and ESC ( H:
// ASCII; ESC $ @, ESC $ B, ESC $ ( B: JIS X 0208 with the NEC and IBM rows as code page 932 has
// them; ESC $ ( O and ESC $ ( Q: JIS X 0213 plane 1, read as JIS X 0208 where the two agree, 〓
// elsewhere; ESC ( I and SO ... SI: half-width katakana; ESC $ ( D (JIS X 0212), ESC $ ( P,
// ESC $ A, ESC $ ( C: 〓 per pair; ESC . A and ESC N: the upper half of Latin-1 (ESC . F, Greek:
// 〓). An unknown or broken escape is one U+FFFD for the ESC, the bytes after it read afresh.
// Bytes 0x80-0xFF are not ISO-2022-JP (U+FFFD). Line breaks and control bytes are copied and keep
// the current set; one that cuts a pair makes its first byte a U+FFFD.
class Iso2022JpToUtf8Decoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    const DecodeStats& Stats() const { return m_stats; }

    enum class Set : std::uint8_t { None, Ascii, Kana, Jis0208, Jis0213, Latin1, Unmapped };

private:
    friend class Iso2022JpToCp932Converter;
    void Byte(std::uint8_t b, std::string& out);
    void Escape(std::uint8_t b, std::string& out);
    void FailEscape(std::string& out);
    void Invalid(std::string& out);
    DecodeStats m_stats;
    Set m_g0 = Set::Ascii;
    Set m_g2 = Set::None;
    bool m_shiftOut = false;    // SO read: katakana until SI
    bool m_singleShift = false; // ESC N read: the next byte is of G2
    int m_first = -1;           // first byte of a pair
    std::uint8_t m_esc[4]{};    // the escape being read, ESC first
    int m_escLength = 0;
};

// UTF-8, validated: valid text is copied; each maximal ill-formed subpart (an overlong form, a
// surrogate, a value above U+10FFFF, a stray or missing continuation byte) is one U+FFFD, as ICU
// and Python count them. A byte order mark is a character like any other.
class Utf8ToUtf8Decoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    const DecodeStats& Stats() const { return m_stats; }

private:
    DecodeStats m_stats;
    std::string m_held; // the start of a sequence cut by the end of a chunk
};

// UTF-16. Utf16: a byte order mark (dropped) says the order, big-endian without one; Utf16Le and
// Utf16Be: the order is given and U+FEFF is a character. A lone surrogate and an odd last byte are
// U+FFFD.
class Utf16ToUtf8Decoder {
public:
    explicit Utf16ToUtf8Decoder(Charset cs = Charset::Utf16) : m_charset(cs) {}
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    const DecodeStats& Stats() const { return m_stats; }

private:
    void Unit(char16_t u, std::string& out);
    DecodeStats m_stats;
    Charset m_charset;
    int m_order = -1; // -1 not known yet, 0 big-endian, 1 little-endian
    int m_byte = -1;  // first byte of a unit
    bool m_started = false;
    char16_t m_high = 0; // a high surrogate waiting for its low half
};

// UTF-7 (RFC 2152): ASCII as itself, "+-" a plus sign, "+" and modified base64 of UTF-16 up to the
// first byte outside the alphabet (a "-" there is dropped). Leftover bits that are not zero, a
// lone surrogate and bytes 0x80-0xFF are U+FFFD.
class Utf7ToUtf8Decoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    const DecodeStats& Stats() const { return m_stats; }

private:
    void Byte(std::uint8_t b, std::string& out);
    void EndBase64(std::string& out);
    void Unit(char16_t u, std::string& out);
    DecodeStats m_stats;
    bool m_base64 = false;
    bool m_justShifted = false; // "+" read, nothing after it yet
    std::uint32_t m_bits = 0;
    int m_bitCount = 0;
    char16_t m_high = 0;
};

// Ascii (bytes 0x80-0xFF are U+FFFD), Latin1, Windows1252 (0x81, 0x8D, 0x8F, 0x90 and 0x9D, which
// Windows leaves unassigned, are the C1 controls of the same value, as ICU and browsers read them),
// Latin2, Windows1250 (its unassigned bytes likewise). Unknown reads as Ascii.
class SingleByteToUtf8Decoder {
public:
    explicit SingleByteToUtf8Decoder(Charset cs) : m_charset(cs) {}
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string&) {}
    const DecodeStats& Stats() const { return m_stats; }

private:
    DecodeStats m_stats;
    Charset m_charset;
};

// Any charset's decoder behind one type.
class CharsetDecoder {
public:
    explicit CharsetDecoder(Charset cs);
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    const DecodeStats& Stats() const;

private:
    std::variant<SingleByteToUtf8Decoder, Cp932ToUtf8Decoder, EucJpToUtf8Decoder,
                 Iso2022JpToUtf8Decoder, Utf8ToUtf8Decoder, Utf7ToUtf8Decoder, Utf16ToUtf8Decoder>
        m_decoder;
};

// Whole-text decoding; `stats`, when given, receives this text's counts.
std::string DecodeToUtf8(Charset cs, std::string_view bytes, DecodeStats* stats = nullptr);

struct EncodeStats {
    std::size_t unmappable = 0;
    std::size_t firstOffset = std::string::npos;
};

// UTF-8 -> code page 932, incremental like the decoders. A character code page 932 cannot hold
// becomes "?" and is counted; so does each ill-formed UTF-8 subpart. firstOffset is the byte
// offset in the whole UTF-8 input of the first. The JIS-table forms of seven characters are
// written as code page 932 has them (see UnicodeToCp932Lenient). Line breaks are copied.
// Code page 932 -> code page 932 as Cp932ToUtf8Decoder and Utf8ToCp932Encoder in a row give
// it, without the trip through UTF-8: codes with more than one form written as the preferred one,
// what cannot be read (or written back) as "?". `lines` counts the line breaks written, and
// firstLine (1-based, in this output) is where the first "?" of that kind went.
class Cp932ToCp932Converter {
public:
    // `crLf`: a LF not after a CR is written as CR LF, as TextFileWriter writes it, in the same
    // pass; `lastWasCr` says whether what was written before this output ended in CR.
    explicit Cp932ToCp932Converter(bool crLf = false, bool lastWasCr = false);
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    // Feed() for input already at the end of `out`, for a decoder that writes there: call
    // BeginInPlace(), which puts back a lead byte held from the last chunk and returns where
    // the input starts, append the input, then ConvertInPlace() with that position. What is
    // written back as it is stays where it lies, uncopied; from the first code that is not, the
    // rest goes through Feed().
    std::size_t BeginInPlace(std::string& out);
    void ConvertInPlace(std::string& out, std::size_t from);
    std::size_t Unmappable() const { return m_unmappable; }
    std::uint64_t FirstLine() const { return m_firstLine; }
    // What the decoder alone would have counted as invalid.
    std::size_t Invalid() const { return m_invalid; }

private:
    char* Put(std::uint16_t code, char* w);
    char* Unmapped(char* w, bool invalid);

    const std::uint16_t* m_trips; // what each code is written back as, looked up once
    const std::uint8_t* m_kept;   // 1 for each pair written back as itself
    bool m_crLf, m_lastWasCr;
    int m_lead = -1;
    const char* m_written = nullptr; // where this Feed's output starts
    std::size_t m_unmappable = 0, m_invalid = 0;
    std::uint64_t m_lines = 0, m_firstLine = 0;
    std::string m_rest; // ConvertInPlace's input from the first code that changes
};

class Utf8ToCp932Encoder {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    const EncodeStats& Stats() const { return m_stats; }

private:
    char* Char(char32_t c, bool valid, std::uint64_t offset, char* w);
    EncodeStats m_stats;
    std::string m_held;
    std::uint64_t m_offset = 0; // bytes of input before the current chunk
};

// ISO-2022-JP -> code page 932 as Iso2022JpToUtf8Decoder and Utf8ToCp932Encoder in a row give
// it: JIS X 0208 pairs go to their codes directly, everything else by way of UTF-8. Unmappable(),
// FirstLine() and Invalid() as for Cp932ToCp932Converter.
class Iso2022JpToCp932Converter {
public:
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    std::size_t Unmappable() const { return m_unmappable + m_encoder.Stats().unmappable; }
    std::uint64_t FirstLine() const { return m_firstLine; }
    std::size_t Invalid() const { return m_decoder.Stats().invalid; }

private:
    void Encode(std::string& out); // m_utf8, written and noted
    void Noted(const std::string& out, std::size_t from, std::size_t before);

    Iso2022JpToUtf8Decoder m_decoder;
    Utf8ToCp932Encoder m_encoder;
    std::string m_utf8;
    std::size_t m_unmappable = 0; // of the pairs written directly
    std::uint64_t m_lines = 0, m_firstLine = 0;
};

std::string EncodeUtf8ToCp932(std::string_view utf8, EncodeStats* stats = nullptr);

// UTF-8 -> bytes of cs (Ascii, Latin1, Windows1252, Latin2, Windows1250, Cp932; Utf8 is copied).
// False when any character can't be held (it is written as "?"), the UTF-8 is ill-formed or cs is
// another set.
bool EncodeFromUtf8(Charset cs, std::string_view utf8, std::string& bytes);

} // namespace kevo
