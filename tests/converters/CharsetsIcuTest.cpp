// The generated code page 932 table against ICU's windows-31j, in both directions: every single
// byte, every lead byte with every second byte, every BMP character. Bytes below 0x80 are the
// program's own rule (themselves), not ICU's swaps, and are checked as such. The single-byte sets
// too, and the UTF-8 and UTF-16 decoders on short inputs of every shape: the same text, the same
// number of U+FFFD (one per maximal ill-formed subpart).

#include "Charsets.h"
#include "Cp932.h"
#include "Streaming.h"
#include "Unicode.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <random>
#include <string>

namespace kevo {
namespace {

// Gives unique_ptr the way to free a UConverter. The handle is then closed on every way out of a
// test, an early return from a failed ASSERT included.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A failed open is recorded here without ending the test, and the pointer comes back null, so
// callers follow the call with ASSERT_TRUE on the result.
Converter Open(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &error));
    EXPECT_TRUE(U_SUCCESS(error)) << name << ": " << u_errorName(error);
    // With the stop callbacks, bytes or characters that have no mapping end the conversion with an
    // error instead of a substitute. IcuDecode and IcuEncode need that error to report "none".
    if (c) {
        ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
        ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &error);
        // Without this, one-way best-fit mappings would count as encodable, and the comparison
        // with UnicodeToCp932 would be against a looser table.
        ucnv_setFallback(c.get(), false);
    }
    return c;
}

// ICU's one character for `bytes`; 0 when none, -1 when the bytes are a code cut short.
int IcuDecode(UConverter* cnv, const std::string& bytes) {
    ucnv_reset(cnv);
    UErrorCode error = U_ZERO_ERROR;
    UChar out[4];
    const int n = ucnv_toUChars(cnv, out, 4, bytes.data(), static_cast<int>(bytes.size()), &error);
    // This has to be looked at before the general success test, because it is an error code too. A
    // lone 0x82 ends here and gives -1, which is how the table test learns that a byte is a lead.
    if (error == U_TRUNCATED_CHAR_FOUND)
        return -1;
    // More than one UTF-16 unit counts as none. U+0000 would also give 0, so the result is only
    // clear for input that cannot decode to it; the callers start from byte 0x80.
    return U_SUCCESS(error) && n == 1 ? out[0] : 0;
}

// ICU's code for `c`, -1 when none.
int IcuEncode(UConverter* cnv, char16_t c) {
    ucnv_reset(cnv);
    UErrorCode error = U_ZERO_ERROR;
    char out[8];
    const UChar in = c;
    const int n = ucnv_fromUChars(cnv, out, sizeof out, &in, 1, &error);
    if (U_FAILURE(error) || n < 1 || n > 2)
        return -1;
    // The casts keep bytes from 0x80 up positive where char is signed. The bytes 0x82 0xA0 then
    // join as 0x82 << 8 | 0xA0 = 0x82A0; a sign-extended second byte would overwrite the high
    // half.
    const auto b0 = static_cast<unsigned char>(out[0]);
    return n == 1 ? b0 : (b0 << 8 | static_cast<unsigned char>(out[1]));
}

TEST(Cp932Table, EveryByteAndPairDecodesAsIcuDoes) {
    const Converter icu = Open("windows-31j");
    ASSERT_TRUE(icu);
    int leads = 0, mapped = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        const int want = IcuDecode(icu.get(), std::string(1, static_cast<char>(b)));
        const auto byte = static_cast<std::uint8_t>(b);
        // An ASSERT, because the rest of the loop body takes ICU's answer as the split: a value of
        // 0 or more is a single byte, a negative one a lead whose 256 pairs are walked below.
        ASSERT_EQ(IsCp932Lead(byte), want < 0) << std::hex << b;
        if (want >= 0) {
            // ICU's 0 for "no character" is compared directly, since Cp932ToUnicode also returns 0
            // for a code it does not map.
            EXPECT_EQ(Cp932ToUnicode(byte), static_cast<char32_t>(want)) << std::hex << b;
            continue;
        }
        ++leads;
        EXPECT_EQ(Cp932ToUnicode(byte), 0u) << "a lead byte alone " << std::hex << b;
        for (int trail = 0; trail < 0x100; ++trail) {
            const std::string pair = {static_cast<char>(b), static_cast<char>(trail)};
            const int c = IcuDecode(icu.get(), pair);
            const auto code = static_cast<std::uint16_t>(b << 8 | trail);
            // Both ICU answers without a character, 0 and -1, are folded into the table's 0.
            // Second bytes that cannot trail are tried as well, and the table must give 0 for
            // them.
            EXPECT_EQ(Cp932ToUnicode(code), static_cast<char32_t>(c > 0 ? c : 0))
                << std::hex << code;
            mapped += c > 0;
            // Every assigned code lies in the trail range the decoders take as one code.
            if (c > 0) {
                EXPECT_TRUE(IsCp932Trail(static_cast<std::uint8_t>(trail))) << std::hex << code;
            }
        }
    }
    // The leads are 0x81 to 0x9F, which are 31, and 0xE0 to 0xFC, which are 29.
    EXPECT_EQ(leads, 60);
    EXPECT_GT(mapped, 9500); // JIS X 0208, NEC, IBM and the user-defined area
}

TEST(Cp932Table, EveryCharacterEncodesAsIcuDoes) {
    const Converter icu = Open("windows-31j");
    ASSERT_TRUE(icu);
    int encodable = 0;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        // Surrogates are halves of UTF-16 pairs and no characters, so there is nothing to compare
        // for them.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        int want = IcuEncode(icu.get(), static_cast<char16_t>(c));
        // Only codes that read back as the character: ICU falls back from some private-use
        // characters even with fallbacks off.
        if (want >= 0 && Cp932ToUnicode(static_cast<std::uint16_t>(want)) != c) {
            // The exception is held to the private-use area U+E000 to U+F8FF. A code that does not
            // read back for any other character is reported here rather than quietly turned into
            // -1.
            EXPECT_TRUE(c >= 0xE000 && c <= 0xF8FF) << std::hex << static_cast<unsigned>(c);
            want = -1;
        }
        // ICU's -1 and the table's -1 both mean "cannot be written", so one comparison covers the
        // characters with a code and those without.
        ASSERT_EQ(UnicodeToCp932(c), want) << std::hex << static_cast<unsigned>(c);
        encodable += want >= 0;
    }
    EXPECT_GT(encodable, 9000);
    EXPECT_EQ(UnicodeToCp932(0x1F600), -1);
    EXPECT_EQ(UnicodeToCp932(0x10FFFF), -1);
}

TEST(Cp932Table, BytesBelow0x80AreThemselves) {
    for (std::uint16_t b = 0; b < 0x80; ++b) {
        // For b = 0 this 0 is the character U+0000, though the same value means "no character" for
        // other codes. In the other direction there is no such overlap, because a missing code is
        // -1.
        EXPECT_EQ(Cp932ToUnicode(b), b);
        EXPECT_EQ(UnicodeToCp932(b), b);
        EXPECT_FALSE(IsCp932Lead(static_cast<std::uint8_t>(b)));
    }
}

TEST(Cp932Table, DuplicatesReadAsOneCharacterWrittenAsTheFirstChoice) {
    // `code` decodes to `c`, but `c` encodes to `preferred`, so `code` does not survive a round
    // trip: 0x8790 reads as U+2252, which is written as 0x81E0.
    struct Dup {
        std::uint16_t code;
        char32_t c;
        int preferred;
    };
    const Dup cases[] = {
        {0x8790, 0x2252, 0x81E0}, // NEC row 13 ≒ -> JIS X 0208
        {0xFA54, 0xFFE2, 0x81CA}, // IBM ¬ -> JIS X 0208
        {0xEEF9, 0xFFE2, 0x81CA}, // NEC-selected IBM ¬
        {0xFA4A, 0x2160, 0x8754}, // IBM Ⅰ -> NEC row 13
        {0xED40, 0x7E8A, 0xFA5C}, // NEC-selected IBM kanji -> IBM
    };
    for (const Dup& d : cases) {
        EXPECT_EQ(Cp932ToUnicode(d.code), d.c) << std::hex << d.code;
        EXPECT_EQ(UnicodeToCp932(d.c), d.preferred) << std::hex << d.code;
    }
}

TEST(Cp932Table, JisFormsOnlyInTheLenientEncoding) {
    // Each code here reads back as a different character: 0x8160 decodes to the full-width tilde,
    // not to the wave dash U+301C. The strict encoder therefore refuses these forms, and only the
    // lenient one accepts them.
    const std::pair<char32_t, int> forms[] = {{0x301C, 0x8160}, {0x2212, 0x817C}, {0x2016, 0x8161},
                                              {0x2014, 0x815C}, {0x00A2, 0x8191}, {0x00A3, 0x8192},
                                              {0x00AC, 0x81CA}};
    for (const auto& [c, code] : forms) {
        EXPECT_EQ(UnicodeToCp932(c), -1) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(UnicodeToCp932Lenient(c), code) << std::hex << static_cast<unsigned>(c);
    }
    // The lenient encoder still gives ordinary characters their code and still answers -1 for
    // those outside the set; it does not accept everything.
    EXPECT_EQ(UnicodeToCp932Lenient(0x3042), 0x82A0);
    EXPECT_EQ(UnicodeToCp932Lenient(0x1F600), -1);
}

TEST(SingleByteSets, EveryByteDecodesAndEncodesAsIcuDoes) {
    const std::pair<Charset, const char*> sets[] = {{Charset::Latin1, "iso-8859-1"},
                                                    {Charset::Windows1252, "windows-1252"},
                                                    {Charset::Latin2, "iso-8859-2"},
                                                    {Charset::Windows1250, "windows-1250"}};
    for (const auto& [cs, name] : sets) {
        SCOPED_TRACE(name);
        const Converter icu = Open(name);
        ASSERT_TRUE(icu);
        for (int b = 0x80; b < 0x100; ++b) {
            const int want = IcuDecode(icu.get(), std::string(1, static_cast<char>(b)));
            // ICU has a character for each byte from 0x80 up in these four sets, control
            // characters included. A 0 or -1 would make the cast to char32_t below meaningless, so
            // the test stops here.
            ASSERT_GT(want, 0) << std::hex << b;
            std::string utf8;
            AppendUtf8(utf8, static_cast<char32_t>(want));
            DecodeStats stats;
            EXPECT_EQ(DecodeToUtf8(cs, std::string(1, static_cast<char>(b)), &stats), utf8)
                << std::hex << b;
            EXPECT_EQ(stats.invalid, 0u);
            // The way back starts from the UTF-8 made from ICU's answer, not from the decoder's
            // output. In Latin-1, 0xE9 becomes U+00E9, the bytes C3 A9, and must return as 0xE9.
            std::string back;
            EXPECT_TRUE(EncodeFromUtf8(cs, utf8, back));
            EXPECT_EQ(back, std::string(1, static_cast<char>(b)));
        }
    }
}

// ICU's decoding of `bytes` with its default substitution, as UTF-8.
std::string IcuDecodeAll(UConverter* cnv, const std::string& bytes) {
    ucnv_reset(cnv);
    UErrorCode error = U_ZERO_ERROR;
    // Neither UTF-8 nor UTF-16 yields more than one unit per input byte, so the buffer cannot
    // overflow: 8 bytes get 20 units. Empty input still has a non-empty buffer.
    std::u16string units(bytes.size() * 2 + 4, u'\0');
    const int n = ucnv_toUChars(cnv, units.data(), static_cast<int>(units.size()), bytes.data(),
                                static_cast<int>(bytes.size()), &error);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    std::string out;
    for (int i = 0; i < n; ++i) {
        char32_t c = units[i];
        // Joins a surrogate pair into one character, and ++i steps over the low half. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        AppendUtf8(out, c);
    }
    return out;
}

TEST(UnicodeDecoders, AgreeWithIcuOnShortInputsOfEveryShape) {
    struct Set {
        Charset cs;
        const char* icuName;
        std::string alphabet; // bytes the inputs are made of
    };
    // The UTF-8 bytes sit at the limits of the lead and continuation ranges, where overlong forms,
    // surrogates and values past U+10FFFF begin. The UTF-16 strings need their explicit length 9:
    // they start with a zero byte, which would otherwise end them at once.
    const Set sets[] = {
        {Charset::Utf8, "UTF-8",
         "A\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE3\xED\xEF\xF0\xF4\xF5\xFF"},
        {Charset::Utf16Be, "UTF-16BE", std::string("\0A\xD8\xDB\xDC\xDF\x30\xFE\xFF", 9)},
        {Charset::Utf16Le, "UTF-16LE", std::string("\0A\xD8\xDB\xDC\xDF\x30\xFE\xFF", 9)},
    };
    // The fixed seed makes the inputs the same on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const Set& set : sets) {
        const Converter icu = Open(set.icuName);
        ASSERT_TRUE(icu);
        UErrorCode error = U_ZERO_ERROR;
        // Open installed the stop callback, under which IcuDecodeAll would fail at the first
        // ill-formed input. Here ICU has to write U+FFFD and go on.
        ucnv_setToUCallBack(icu.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                            &error);
        int failures = 0;
        for (int round = 0; round < 20000 && failures < 5; ++round) {
            std::string in(rng() % 9, '\0');
            for (char& c : in)
                c = set.alphabet[rng() % set.alphabet.size()];
            const std::string want = IcuDecodeAll(icu.get(), in);
            DecodeStats stats;
            const std::string got = DecodeToUtf8(set.cs, in, &stats);
            // Counting U+FFFD in ICU's text is exact because the alphabets lack the bytes 0xBD and
            // 0xFD, so no input can spell a real U+FFFD.
            std::size_t replacements = 0;
            for (std::size_t at = want.find("\uFFFD"); at != std::string::npos;
                 at = want.find("\uFFFD", at + 1))
                ++replacements;
            if (got != want || stats.invalid != replacements) {
                ++failures;
                ADD_FAILURE() << set.icuName << " " << test::Hex(in) << ": " << test::Hex(got)
                              << " (" << stats.invalid << " invalid), ICU " << test::Hex(want);
            }
        }
    }
}

} // namespace
} // namespace kevo
