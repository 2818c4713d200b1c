// The charset decoders and the code page 932 encoder: tables of cases, each fed whole, cut into
// up to three pieces at every pair of positions and a byte at a time, with the counts checked
// every way; the labels; the UTF-8 helpers; the whole code page 932 table round trip.

#include "Charsets.h"
#include "Cp932.h"
#include "EscapedJis.h"
#include "Streaming.h"
#include "Unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevo {
namespace {

using test::Hex;

// Runs `run(pieces)` for the input whole, cut into three pieces everywhere, and byte by byte.
// `run` returns false on a failure, which ends the runs.
template <class Run> void ForEachCut(std::string_view in, Run run) {
    // The label comes first so that `run` can name the failing cut, and the uncut input comes
    // first so that a plain decoding error is reported before any that depends on a cut.
    if (!run("whole", std::vector<std::string_view>{in}))
        return;
    // Both bounds include the end, and j may equal i, so empty pieces occur in every position.
    // Three bytes give 4 + 3 + 2 + 1 = 10 ways to cut. The views point into `in`, whose text must
    // outlive the runs.
    for (std::size_t i = 0; i <= in.size(); ++i)
        for (std::size_t j = i; j <= in.size(); ++j)
            if (!run("cut at " + std::to_string(i) + "," + std::to_string(j),
                     std::vector<std::string_view>{in.substr(0, i), in.substr(i, j - i),
                                                   in.substr(j)}))
                return;
    // An empty input gives an empty list here, so the decoder sees Finish without any Feed.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < in.size(); ++i)
        bytes.push_back(in.substr(i, 1));
    run("byte by byte", bytes);
}

// `invalid` counts the U+FFFD written for bytes that are no character. `substituted` counts
// characters that are recognised but have no mapping, shown as 〓 in these rows. Rows that leave
// the counts out expect both to be 0.
struct DecodeCase {
    const char* what;
    Charset cs;
    std::string in;
    std::string out;
    std::size_t invalid = 0;
    std::size_t substituted = 0;
};

const std::vector<DecodeCase>& DecodeCases() {
    using C = Charset;
    // Literals are split after some hex escapes because an escape swallows every hex digit that
    // follows, and inputs holding zero bytes are built with an explicit length. As a worked row,
    // "+MEF-" has the base64 values 12, 4 and 5, or 18 bits: the first 16 are 0x3041 (ぁ), the
    // remaining 01 is not zero and costs one U+FFFD.
    static const std::vector<DecodeCase> cases = {
        // Code page 932.
        {"cp932: ASCII and control bytes as they are", C::Cp932, "a\\~\x1A\x1C\x7F\r\n",
         "a\\~\x1A\x1C\x7F\r\n"},
        {"cp932: kana, kanji, half-width kana", C::Cp932, "\x82\xA0\x8A\xBF\xB1\xDF", "あ漢ｱﾟ"},
        {"cp932: NEC row 13 and IBM extension", C::Cp932, "\x87\x40\x87\x90\xFA\x40\xED\x40",
         "①≒ⅰ纊"},
        {"cp932: wave dash is the full-width tilde", C::Cp932, "\x81\x60\x81\x5F", "～＼"},
        {"cp932: user-defined area is private use", C::Cp932, "\xF0\x40\xF9\xFC", "\uE000\uE757"},
        {"cp932: bytes that are no character", C::Cp932, "\x80\xA0\xFD\xFE\xFF",
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 5},
        {"cp932: unassigned pair is one U+FFFD", C::Cp932, "\x85\x40z", "\uFFFDz", 1},
        {"cp932: lead before a byte that cannot trail", C::Cp932, "\x82\r\n\x82 \x82\x7F",
         "\uFFFD\r\n\uFFFD \uFFFD\x7F", 3},
        {"cp932: a lead byte in the trail place is the trail", C::Cp932, "\x85\x82\xA0",
         "\uFFFD\uFFFD", 2},
        {"cp932: lead at the end", C::Cp932, "a\x82", "a\uFFFD", 1},
        {"cp932: empty", C::Cp932, "", ""},

        // EUC-JP.
        {"euc-jp: kana, kanji and ASCII", C::EucJp, "a\xA4\xA2\xB4\xC1 b", "aあ漢 b"},
        {"euc-jp: half-width kana by SS2", C::EucJp, "\x8E\xB1\x8E\xDF", "ｱﾟ"},
        {"euc-jp: JIS X 0212 by SS3 is counted", C::EucJp, "\x8F\xB0\xA1x", "〓x", 0, 1},
        {"euc-jp: NEC row 13 and NEC-selected IBM", C::EucJp, "\xAD\xA1\xF9\xA1", "①纊"},
        {"euc-jp: JIS X 0208 symbols as code page 932 has them", C::EucJp, "\xA1\xC1\xA1\xDD",
         "～－"},
        {"euc-jp: broken SS2 reads the byte afresh", C::EucJp,
         "\x8E\xE0\xA4\xA2"
         "a",
         "\uFFFD爐\uFFFDa", 2},
        {"euc-jp: SS2 before ASCII", C::EucJp,
         "\x8E"
         "a",
         "\uFFFDa", 1},
        {"euc-jp: broken SS3 is one U+FFFD", C::EucJp, "\x8F\xB0z", "\uFFFDz", 1},
        {"euc-jp: lead before ASCII", C::EucJp, "\xA4\r\n", "\uFFFD\r\n", 1},
        {"euc-jp: unassigned pair", C::EucJp, "\xA9\xA1", "\uFFFD", 1},
        {"euc-jp: bytes that start nothing", C::EucJp, "\x80\xA0\xFF", "\uFFFD\uFFFD\uFFFD", 3},
        {"euc-jp: cut at the end", C::EucJp, "\xA4", "\uFFFD", 1},

        // ISO-2022-JP.
        {"jis: kanji between ASCII", C::Iso2022Jp, "a\x1B$B$\"4A\x1B(Bb", "aあ漢b"},
        {"jis: ESC $ @ and ESC ( J", C::Iso2022Jp, "\x1B$@$\"\x1B(J~", "あ~"},
        {"jis: NEC row 13 and NEC-selected IBM", C::Iso2022Jp, "\x1B$B-!y!\x1B(B", "①纊"},
        {"jis: line breaks copied, the set kept", C::Iso2022Jp, "\x1B$B$\"\r\n$\"\x1B(B",
         "あ\r\nあ"},
        {"jis: ESC ( I half-width kana", C::Iso2022Jp, "\x1B(I1_\x1B(Ba", "ｱﾟa"},
        {"jis: SO and SI half-width kana", C::Iso2022Jp,
         "a\x0E"
         "1_\x0F"
         "b",
         "aｱﾟb"},
        {"jis: JIS X 0212 is counted", C::Iso2022Jp, "\x1B$(D0!0\"\x1B(Bx", "〓〓x", 0, 2},
        {"jis: JIS X 0213 plane 1 as JIS X 0208", C::Iso2022Jp, "\x1B$(Q$\"\x1B(B", "あ"},
        {"jis: JIS X 0213 beyond code page 932", C::Iso2022Jp, "\x1B$(Q-~\x1B(B", "〓", 0, 1},
        {"jis: Latin-1 by single shift", C::Iso2022Jp, "\x1B.Ax\x1BNix", "xéx"},
        {"jis: single shift without G2", C::Iso2022Jp, "\x1BNi", "\uFFFDi", 1},
        {"jis: JIS X 0208-1990 announcer", C::Iso2022Jp, "\x1B&@\x1B$B$\"\x1B(B", "あ"},
        {"jis: unknown escape", C::Iso2022Jp, "\x1B(Zx", "\uFFFD(Zx", 1},
        {"jis: broken escape, ESC again", C::Iso2022Jp, "\x1B$\x1B$B$\"", "\uFFFD$あ", 1},
        {"jis: escape cut at the end", C::Iso2022Jp, "a\x1B$(", "a\uFFFD$(", 1},
        {"jis: pair cut by a line break", C::Iso2022Jp, "\x1B$B$\n", "\uFFFD\n", 1},
        {"jis: pair cut at the end", C::Iso2022Jp, "\x1B$B$\"$", "あ\uFFFD", 1},
        {"jis: unassigned pair", C::Iso2022Jp, "\x1B$B)!\x1B(B", "\uFFFD", 1},
        {"jis: eight-bit bytes", C::Iso2022Jp, "a\x82\xA0", "a\uFFFD\uFFFD", 2},
        {"jis: kana set with a byte beyond it", C::Iso2022Jp, "\x1B(I`", "\uFFFD", 1},

        // UTF-8.
        {"utf-8: valid text copied, BOM kept", C::Utf8,
         "\xEF\xBB\xBF"
         "aあ😀",
         "\uFEFFaあ😀"},
        {"utf-8: stray continuation bytes", C::Utf8, "a\x80\xBF", "a\uFFFD\uFFFD", 2},
        {"utf-8: cut sequence is one U+FFFD", C::Utf8, "\xE3\x81z", "\uFFFDz", 1},
        {"utf-8: overlong form", C::Utf8, "\xC0\xAF\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
         5},
        {"utf-8: surrogate", C::Utf8, "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", 3},
        {"utf-8: beyond U+10FFFF", C::Utf8, "\xF4\x90\x80\x80\xF5",
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 5},
        {"utf-8: sequence cut at the end", C::Utf8, "a\xF0\x9F\x98", "a\uFFFD", 1},

        // UTF-16.
        {"utf-16: BOM big-endian dropped", C::Utf16, std::string("\xFE\xFF\x30\x42\x00\x61", 6),
         "あa"},
        {"utf-16: BOM little-endian dropped", C::Utf16, std::string("\xFF\xFE\x42\x30\x61\x00", 6),
         "あa"},
        {"utf-16: big-endian without a BOM", C::Utf16, std::string("\x30\x42", 2), "あ"},
        {"utf-16le: surrogate pair, BOM kept", C::Utf16Le,
         std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\uFEFF😀"},
        {"utf-16be: lone surrogates and an odd byte", C::Utf16Be,
         std::string("\xD8\x3D\x00\x61\xDE\x00\x00", 7), "\uFFFDa\uFFFD\uFFFD", 3},
        {"utf-16be: high surrogate at the end", C::Utf16Be, std::string("\xD8\x3D", 2), "\uFFFD",
         1},
        {"utf-16be: high surrogate and half a unit at the end", C::Utf16Be,
         std::string("\xD8\x3D\xDE", 3), "\uFFFD", 1},

        // UTF-7.
        {"utf-7: base64 of UTF-16, '-' dropped", C::Utf7, "Hi+MEIwRA-!", "Hiあい!"},
        {"utf-7: base64 ended by another byte", C::Utf7, "+MEI.", "あ."},
        {"utf-7: plus sign", C::Utf7, "1 +- 1", "1 + 1"},
        {"utf-7: surrogate pair", C::Utf7, "+2D3eAA-", "😀"},
        {"utf-7: leftover bits not zero", C::Utf7, "+MEF-", "ぁ\uFFFD", 1},
        {"utf-7: plus before nothing", C::Utf7, "a+", "a\uFFFD", 1},
        {"utf-7: eight-bit byte", C::Utf7, "\xE9", "\uFFFD", 1},

        // Single-byte sets.
        {"ascii: eight-bit bytes", C::Ascii, "a\xE9", "a\uFFFD", 1},
        {"latin-1: every byte a character", C::Latin1, "\xE9\x80\xFF", "é\u0080ÿ"},
        {"windows-1252: the 0x80 row", C::Windows1252, "\x80\x85\x81\x9F\xE9", "€…\u0081Ÿé"},
        {"unknown reads as ASCII", C::Unknown, "a\xA4", "a\uFFFD", 1},
    };
    return cases;
}

TEST(DecodeToUtf8, CasesWholeAndCutEverywhere) {
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.what);
        DecodeStats stats;
        // The one-call form is checked first. The message decodes the input again to show the
        // bytes in hex, without stats, so the counts below are untouched.
        EXPECT_EQ(DecodeToUtf8(c.cs, c.in, &stats), c.out) << Hex(DecodeToUtf8(c.cs, c.in));
        EXPECT_EQ(stats.invalid, c.invalid);
        EXPECT_EQ(stats.substituted, c.substituted);
        ForEachCut(c.in,
                   [&](const std::string& where, const std::vector<std::string_view>& pieces) {
                       // Every cut gets its own decoder, so counts and shift state start from
                       // nothing each time.
                       CharsetDecoder decoder(c.cs);
                       std::string out;
                       for (const auto piece : pieces)
                           decoder.Feed(piece, out);
                       // Finish settles what was left half read: for "a\x82" the lone lead byte
                       // becomes U+FFFD only now. The counts must therefore be read after it, as
                       // the comparison below does.
                       decoder.Finish(out);
                       const bool same = out == c.out && decoder.Stats().invalid == c.invalid &&
                                         decoder.Stats().substituted == c.substituted;
                       EXPECT_TRUE(same)
                           << where << ": " << Hex(out) << ", invalid " << decoder.Stats().invalid
                           << ", substituted " << decoder.Stats().substituted;
                       // Returning false ends the remaining cuts, so one broken case gives one
                       // message instead of one for each pair of positions.
                       return same;
                   });
    }
}

// A long input is decoded in blocks inside the decoder: a pair cut by a block end is one
// character all the same.
TEST(DecodeToUtf8, LongCp932TextAcrossBlockEnds) {
    // The text repeats every three bytes, 300000 in all. With a block length that is no multiple
    // of three, successive block ends fall at each place of the pattern, between 0x82 and 0xA0
    // included.
    std::string in, want;
    for (int i = 0; i < 100000; ++i) {
        in += "a\x82\xA0";
        want += "aあ";
    }
    DecodeStats stats;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of about 400000
    // bytes.
    EXPECT_TRUE(DecodeToUtf8(Charset::Cp932, in, &stats) == want);
    EXPECT_EQ(stats.invalid, 0u);
}

TEST(DecodeToUtf8, DecoderReadyForANewInputAfterFinish) {
    // The set, a half pair and the byte order are not carried into the next input.
    struct Reuse {
        // `out` is the text of both inputs together, since they are decoded one after the other
        // into the same string.
        Charset cs;
        std::string first, second, out;
    };
    // Each second input would read differently if state leaked. "$\"" would be あ in the JIS set,
    // 0x31 would be half-width kana, 30 42 would be U+4230 in little-endian order, and 0xA0 would
    // complete the pair 0x82 0xA0.
    const Reuse cases[] = {
        {Charset::Iso2022Jp, "\x1B$B$", "$\"", "\uFFFD$\""},
        {Charset::Iso2022Jp, "\x1B(I", "1", "1"},
        {Charset::Utf16, std::string("\xFF\xFE", 2), std::string("\x30\x42", 2), "あ"},
        {Charset::Cp932, "\x82", "\xA0", "\uFFFD\uFFFD"},
    };
    for (const Reuse& r : cases) {
        // One decoder serves both inputs, with Finish between them as the only reset.
        CharsetDecoder decoder(r.cs);
        std::string out;
        decoder.Feed(r.first, out);
        decoder.Finish(out);
        decoder.Feed(r.second, out);
        decoder.Finish(out);
        EXPECT_EQ(out, r.out) << CharsetName(r.cs);
    }
}

TEST(DecodeToUtf8, EveryCp932CodeRoundTripsWhereItIsTheFirstChoice) {
    // Decoding a whole code page, then encoding it again, gives the bytes back for every code
    // the table writes back as itself; the duplicates come back as their first choice.
    std::string bytes;
    std::size_t duplicates = 0;
    // Starts at 1 because code 0 decodes to 0, which the next test takes as "no character".
    for (int code = 0x01; code < 0x10000; ++code) {
        const char32_t c = Cp932ToUnicode(static_cast<std::uint16_t>(code));
        // A two-byte code is kept only if its high byte is a lead. The decoder would read any
        // other as two separate bytes, and the strings would no longer line up.
        if (c == 0 || (code >= 0x100 && !IsCp932Lead(static_cast<std::uint8_t>(code >> 8))))
            continue;
        // A duplicate is left out of the byte string because its character encodes to another
        // code: 0x8790 would come back as 0x81E0 and spoil the comparison.
        if (UnicodeToCp932(c) != code) {
            ++duplicates;
            continue;
        }
        // The lead byte goes first, as in a text; codes below 0x100 are one byte and skip this
        // step.
        if (code >= 0x100)
            bytes.push_back(static_cast<char>(code >> 8));
        bytes.push_back(static_cast<char>(code & 0xFF));
    }
    DecodeStats decodeStats;
    const std::string utf8 = DecodeToUtf8(Charset::Cp932, bytes, &decodeStats);
    EXPECT_EQ(decodeStats.invalid, 0u);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EncodeStats encodeStats;
    // The codes stand side by side without separators, so this also shows that the decoder finds
    // each boundary by itself.
    EXPECT_TRUE(EncodeUtf8ToCp932(utf8, &encodeStats) == bytes);
    EXPECT_EQ(encodeStats.unmappable, 0u);
    // An exact count, so a table change that adds or drops a duplicate is noticed, although the
    // loop leaves those codes out of the round trip.
    EXPECT_EQ(duplicates, 398u); // NEC row 13 and both IBM sets
}

// `firstOffset` is a byte position in the UTF-8 input, not a character index, and stays npos when
// every character could be written.
struct EncodeCase {
    const char* what;
    std::string in;
    std::string out;
    std::size_t unmappable = 0;
    std::size_t firstOffset = std::string::npos;
};

TEST(EncodeUtf8ToCp932, CasesWholeAndCutEverywhere) {
    // In "aé😀b" the é starts at byte 1, so the first offset is 1, and the two characters beyond
    // the set give two '?'. In the ill-formed row あ fills bytes 0 to 2; the cut sequence E3 81 at
    // offset 3 is one '?', and the stray 0x80 after z is the second.
    const EncodeCase cases[] = {
        {"ASCII and line breaks as they are", "a\\~\r\n\x7F", "a\\~\r\n\x7F"},
        {"kana, kanji, half-width kana", "あ漢ｱ", "\x82\xA0\x8A\xBF\xB1"},
        {"duplicates as the first choice", "≒¬ⅰ", "\x81\xE0\x81\xCA\xFA\x40"},
        {"JIS-table forms", "〜−", "\x81\x60\x81\x7C"},
        {"emoji and a character beyond the set", "aé😀b", "a??b", 2, 1},
        {"ill-formed UTF-8", "あ\xE3\x81z\x80", "\x82\xA0?z?", 2, 3},
        {"cut sequence at the end", "a\xF0\x9F", "a?", 1, 1},
        {"empty", "", ""},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EncodeStats stats;
        EXPECT_EQ(Hex(EncodeUtf8ToCp932(c.in, &stats)), Hex(c.out));
        EXPECT_EQ(stats.unmappable, c.unmappable);
        EXPECT_EQ(stats.firstOffset, c.firstOffset);
        ForEachCut(
            c.in, [&](const std::string& where, const std::vector<std::string_view>& pieces) {
                // The offset has to count from the start of the whole input, not of the current
                // piece: a sequence split between two pieces is still reported at the byte where
                // it began.
                Utf8ToCp932Encoder encoder;
                std::string out;
                for (const auto piece : pieces)
                    encoder.Feed(piece, out);
                // A sequence cut off by the end of the input turns into '?' here, so the output
                // and the counts are complete only after this call.
                encoder.Finish(out);
                const bool same = out == c.out && encoder.Stats().unmappable == c.unmappable &&
                                  encoder.Stats().firstOffset == c.firstOffset;
                EXPECT_TRUE(same) << where << ": " << Hex(out) << ", unmappable "
                                  << encoder.Stats().unmappable << " first at "
                                  << encoder.Stats().firstOffset;
                return same;
            });
    }
}

TEST(EncodeFromUtf8, SingleByteSetsAndCp932) {
    // `ok` is false as soon as one character cannot be written, but `out` still holds the rest,
    // with '?' in its place.
    struct Case {
        Charset cs;
        std::string in;
        bool ok;
        std::string out;
    };
    // U+0080 fails in windows-1252 because byte 0x80 is € there, while U+0081 passes as byte 0x81.
    // The ill-formed "a\xC3" counts as a failure too. EUC-JP is not a set this function writes, so
    // even plain "a" gives false and an empty result.
    const Case cases[] = {
        {Charset::Latin1, "aé\u0080ÿ", true, "a\xE9\x80\xFF"},
        {Charset::Latin1, "a€", false, "a?"},
        {Charset::Windows1252, "€…\u0081é", true, "\x80\x85\x81\xE9"},
        {Charset::Windows1252, "\u0080", false, "?"},
        {Charset::Windows1250, "źą€\u0081é", true, "\x9F\xB9\x80\x81\xE9"},
        {Charset::Latin2, "łé\u0080", true, "\xB3\xE9\x80"},
        {Charset::Latin2, "€", false, "?"},
        {Charset::Cp932, "あ〜", true, "\x82\xA0\x81\x60"},
        {Charset::Cp932, "😀", false, "?"},
        {Charset::Ascii, "a\x7F", true, "a\x7F"},
        {Charset::Ascii, "aé", false, "a?"},
        {Charset::Latin1, "a\xC3", false, "a?"},
        {Charset::Utf8, "aあ", true, "aあ"},
        {Charset::EucJp, "a", false, ""},
    };
    for (const Case& c : cases) {
        // The old content shows that the function replaces the string rather than appending to it,
        // also when it refuses the charset and must leave it empty.
        std::string bytes = "left over";
        EXPECT_EQ(EncodeFromUtf8(c.cs, c.in, bytes), c.ok) << CharsetName(c.cs) << " " << c.in;
        EXPECT_EQ(Hex(bytes), Hex(c.out)) << CharsetName(c.cs) << " " << c.in;
    }
}

TEST(CharsetFromLabel, Labels) {
    // Case, surrounding blanks and either kind of quote make no difference. The match is on the
    // whole name: "utf-8x" is unknown although it begins with a known label.
    const std::pair<const char*, Charset> cases[] = {
        {"ISO-2022-JP", Charset::Iso2022Jp},
        {" \"iso-2022-jp-2\" ", Charset::Iso2022Jp},
        {"iso-2022-jp-3", Charset::Iso2022Jp},
        {"csISO2022JP", Charset::Iso2022Jp},
        {"Shift_JIS", Charset::Cp932},
        {"shift-jis", Charset::Cp932},
        {"SJIS", Charset::Cp932},
        {"x-sjis", Charset::Cp932},
        {"CP932", Charset::Cp932},
        {"ms932", Charset::Cp932},
        {"Windows-31J", Charset::Cp932},
        {"MS_Kanji", Charset::Cp932},
        {"EUC-JP", Charset::EucJp},
        {"x-euc-jp", Charset::EucJp},
        {"eucjp", Charset::EucJp},
        {"UTF-8", Charset::Utf8},
        {"'utf8'", Charset::Utf8},
        {"US-ASCII", Charset::Ascii},
        {"ascii", Charset::Ascii},
        {"ISO-8859-1", Charset::Latin1},
        {"latin1", Charset::Latin1},
        {"windows-1252", Charset::Windows1252},
        {"cp1252", Charset::Windows1252},
        {"WINDOWS-1250", Charset::Windows1250},
        {"cp1250", Charset::Windows1250},
        {"ISO-8859-2", Charset::Latin2},
        {"latin2", Charset::Latin2},
        {"UTF-7", Charset::Utf7},
        {"UTF-16", Charset::Utf16},
        {"utf-16le", Charset::Utf16Le},
        {"UTF-16BE", Charset::Utf16Be},
        {"koi8-r", Charset::Unknown},
        {"", Charset::Unknown},
        {"utf-8x", Charset::Unknown},
    };
    for (const auto& [label, cs] : cases)
        EXPECT_EQ(CharsetFromLabel(label), cs) << label;
}

TEST(Unicode, AppendAndReadUtf8) {
    // The values stand on both sides of each change of length: one byte up to 0x7F, two up to
    // 0x7FF, three up to 0xFFFF, four up to 0x10FFFF. For 0x7FF all eleven payload bits are set,
    // which gives DF BF.
    const std::pair<char32_t, std::string> cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [c, utf8] : cases) {
        std::string out;
        AppendUtf8(out, c);
        EXPECT_EQ(out, utf8);
        char32_t read = 0;
        // ReadUtf8 returns the number of bytes it used, so a caller can add it to its position to
        // reach the next character.
        EXPECT_EQ(ReadUtf8(utf8, 0, read), utf8.size());
        EXPECT_EQ(read, c);
        EXPECT_TRUE(IsValidUtf8(utf8));
    }
    // The first and last surrogate and the first value past the Unicode range have no UTF-8 form.
    // U+FFFD is written in their place, which keeps the string valid.
    for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
        std::string out;
        AppendUtf8(out, bad);
        EXPECT_EQ(out, "\uFFFD");
    }
}

TEST(Unicode, InvalidUtf8IsOneByteAtATime) {
    // Several rows lie just outside a limit: E0 9F BF is an overlong U+07FF, F0 8F BF BF an
    // overlong U+FFFF, and F4 90 80 80 would be U+110000.
    const char* cases[] = {"\x80",
                           "\xC0\x80",
                           "\xC1\xBF",
                           "\xE0\x9F\xBF",
                           "\xED\xA0\x80",
                           "\xF0\x8F\xBF\xBF",
                           "\xF4\x90\x80\x80",
                           "\xF5\x80\x80\x80",
                           "\xE3\x81",
                           "\xE3\x81"
                           "a",
                           "\xFF"};
    for (const char* bad : cases) {
        const std::string s = bad;
        char32_t c = 0;
        // The step is one byte even for the cut sequence E3 81. The charset decoder differs here:
        // it turns those two bytes into a single U+FFFD, so the two must not be expected to count
        // alike.
        EXPECT_EQ(ReadUtf8(s, 0, c), 1u) << Hex(s);
        EXPECT_EQ(c, kReplacementChar) << Hex(s);
        EXPECT_FALSE(IsValidUtf8(s)) << Hex(s);
        // Eighteen ASCII bytes come first, so the ill-formed part is met after a run of plain text
        // and not at the very start of the string.
        EXPECT_FALSE(IsValidUtf8("valid ascii first " + s)) << Hex(s);
    }
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("\uFFFD")); // a real U+FFFD is valid
}

TEST(Unicode, CountHighBytesAtEveryPlaceOfAWord) {
    // Lengths 0 to 39 cover the empty string, strings shorter than a machine word, and every
    // remainder after whole words.
    for (std::size_t n = 0; n < 40; ++n) {
        for (std::size_t step = 1; step < 6; ++step) {
            std::string s(n, 'a');
            std::size_t want = 0;
            // The first high byte is at step - 1 and the others follow at that distance: for n = 8
            // and step 3 they are at 2 and 5, so 2 are expected. Their values differ, from 0x80 up
            // to 0xA6, so the count cannot depend on one bit pattern.
            for (std::size_t i = step - 1; i < n; i += step, ++want)
                s[i] = static_cast<char>(0x80 + i);
            ASSERT_EQ(CountHighBytes(s), want) << n << " " << step;
        }
    }
    // A thousand is more than eight bits can hold, so a tally kept in single bytes would come out
    // wrong here.
    EXPECT_EQ(CountHighBytes(std::string(1000, '\xFF')), 1000u);
}

// The JIS and EUC-JP decoders write runs of pairs from a table of their own: every pair of the
// plane, alone and in one run, must read as code page 932 reads the same character.
TEST(Charsets, EveryJisPairReadsAsItsShiftJisTwin) {
    // The escape sequence is written once at the front, so all the pairs added later form one
    // unbroken run in the JIS set.
    std::string jisRun = "\x1B$B", eucRun, want;
    // Both bytes run over the 94 values of a JIS row, 8836 pairs in all.
    for (int a = 0x21; a <= 0x7E; ++a) {
        for (int b = 0x21; b <= 0x7E; ++b) {
            const std::uint16_t sjis =
                JisPairToSjis(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
            // High byte first, as Shift-JIS text has it: the JIS pair 24 22 becomes 0x82A0, the
            // bytes 82 A0.
            const std::string twin{static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
            DecodeStats stats;
            const std::string one = DecodeToUtf8(Charset::Cp932, twin, &stats);
            if (stats.invalid != 0 || stats.substituted != 0)
                continue; // no character: both decoders say so their own way
            const std::string jis{'\x1B', '$', 'B', static_cast<char>(a), static_cast<char>(b)};
            // EUC-JP is the same pair with the top bit set in both bytes: 24 22 becomes A4 A2.
            const std::string euc{static_cast<char>(a | 0x80), static_cast<char>(b | 0x80)};
            ASSERT_EQ(Hex(DecodeToUtf8(Charset::Iso2022Jp, jis)), Hex(one)) << a << " " << b;
            ASSERT_EQ(Hex(DecodeToUtf8(Charset::EucJp, euc)), Hex(one)) << a << " " << b;
            // Drops the three bytes ESC $ B and keeps only the pair, since the run is already in
            // that set.
            jisRun += jis.substr(3);
            eucRun += euc;
            want += one;
        }
    }
    // The runs hold just the pairs that passed alone, so a difference here comes from decoding
    // them in sequence and not from a single mapping.
    EXPECT_EQ(DecodeToUtf8(Charset::Iso2022Jp, jisRun + "\x1B(B"), want);
    EXPECT_EQ(DecodeToUtf8(Charset::EucJp, eucRun), want);
}

} // namespace
} // namespace kevo
