// Every charset decoder on any bytes: no crash; valid UTF-8 out, at most three bytes per input
// byte (and one held sequence), and no more than a few kilobytes held while streaming, however
// long a run of one byte; the same output and counts whole, a byte at a time and in pieces
// cut anywhere. Code page 932 -> UTF-8 -> code page 932 gives the bytes back, each code as the
// table's first choice for its character, whenever the bytes are all code page 932. The UTF-8 ->
// code page 932 encoder gives the same output and counts in pieces as whole.

#include "Charsets.h"
#include "Cp932.h"
#include "Pieces.h"
#include "Unicode.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace kevo::fuzz;
using kevo::Charset;

constexpr Charset kCharsets[] = {
    Charset::Unknown,     Charset::Ascii, Charset::Latin1,  Charset::Windows1252, Charset::Latin2,
    Charset::Windows1250, Charset::Cp932, Charset::EucJp,   Charset::Iso2022Jp,   Charset::Utf8,
    Charset::Utf7,        Charset::Utf16, Charset::Utf16Le, Charset::Utf16Be,
};

// The code page 932 bytes with every code written as the table's first choice; false when a
// sequence is not code page 932.
bool Canonical(std::string_view in, std::string& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(in[i]);
        std::uint16_t code = b;
        if (kevo::IsCp932Lead(b)) {
            if (i + 1 == in.size())
                return false;
            code = static_cast<std::uint16_t>(b << 8 | static_cast<std::uint8_t>(in[++i]));
        }
        const char32_t c = kevo::Cp932ToUnicode(code);
        if (c == 0 && code != 0)
            return false;
        const int first = kevo::UnicodeToCp932(c);
        if (first < 0)
            return false;
        if (first >= 0x100)
            out.push_back(static_cast<char>(first >> 8));
        out.push_back(static_cast<char>(first & 0xFF));
    }
    return true;
}

void CheckDecoder(Charset cs, const std::string& in) {
    kevo::DecodeStats stats;
    const std::string whole = kevo::DecodeToUtf8(cs, in, &stats);
    const char* name = kevo::CharsetName(cs).data();
    Expect(kevo::IsValidUtf8(whole), name, in);
    Expect(whole.size() <= 3 * in.size() + 3, name, in);
    Expect(stats.invalid + stats.substituted <= in.size(), name, in);
    for (const std::uint32_t seed : {0u, Seed(in)}) {
        kevo::CharsetDecoder decoder(cs);
        ExpectEqual(FeedInPieces(decoder, in, seed), whole, name, in);
        Expect(decoder.Stats().invalid == stats.invalid &&
                   decoder.Stats().substituted == stats.substituted,
               name, in);
    }
    // Twelve charsets over a stretched input would cost the target most of its speed.
    if (OneIn(in, 4)) {
        kevo::CharsetDecoder held(cs);
        ExpectHeldUnder(HeldWhileStreaming(held, Stretched(in), Seed(in)), kHeldLimit, name, in);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    for (const Charset cs : kCharsets)
        CheckDecoder(cs, in);

    // Valid UTF-8 is copied exactly.
    if (kevo::IsValidUtf8(in))
        ExpectEqual(kevo::DecodeToUtf8(Charset::Utf8, in), in, "UTF-8 copied", in);

    // Code page 932 round trip.
    std::string canonical;
    if (Canonical(in, canonical)) {
        kevo::DecodeStats decodeStats;
        const std::string utf8 = kevo::DecodeToUtf8(Charset::Cp932, in, &decodeStats);
        Expect(decodeStats.invalid == 0, "code page 932 text decodes cleanly", in);
        kevo::EncodeStats encodeStats;
        ExpectEqual(kevo::EncodeUtf8ToCp932(utf8, &encodeStats), canonical,
                    "code page 932 round trip", in);
        Expect(encodeStats.unmappable == 0, "round trip: nothing unmappable", in);
    }

    // The encoder, on the input taken as UTF-8 of any shape.
    kevo::EncodeStats stats;
    const std::string sjis = kevo::EncodeUtf8ToCp932(in, &stats);
    Expect(sjis.size() <= in.size(), "code page 932 no longer than its UTF-8", in);
    Expect((stats.unmappable == 0) == (stats.firstOffset == std::string::npos),
           "first offset given exactly when something is unmappable", in);
    Expect(stats.unmappable == 0 || stats.firstOffset < in.size(), "first offset inside", in);
    for (const std::uint32_t seed : {0u, Seed(in)}) {
        kevo::Utf8ToCp932Encoder encoder;
        ExpectEqual(FeedInPieces(encoder, in, seed), sjis, "encoder in pieces", in);
        Expect(encoder.Stats().unmappable == stats.unmappable &&
                   encoder.Stats().firstOffset == stats.firstOffset,
               "encoder counts in pieces", in);
    }
    kevo::Utf8ToCp932Encoder held;
    ExpectHeldUnder(HeldWhileStreaming(held, Stretched(in), Seed(in)), kHeldLimit,
                    "encoder holds little while streaming", in);
    return 0;
}
