// Encoded words, ISO-2022-JP with its ESC bytes lost, and the mojibake reversals: any bytes go
// through each without a crash, and no output grows beyond three bytes per input byte (a byte
// that reads as nothing becomes U+FFFD, three bytes; anything else shrinks or keeps its size).
// Also: a value without words comes out as it went in; the lost-ESC decoder gives the same text
// fed whole, a byte at a time or in pieces, and holds no more than a few kilobytes while it waits
// (however long a run of one byte); a refused reversal leaves nothing behind.

#include "Charsets.h"
#include "EncodedWord.h"
#include "LostEscJis.h"
#include "Mojibake.h"
#include "Pieces.h"
#include "Unicode.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace kevo::fuzz;

constexpr std::size_t kGrowth = 3;

void CheckMojibake(const std::string& broken, const std::string& input) {
    for (const auto kind : {kevo::Mojibake::Utf8AsCp932, kevo::Mojibake::Cp932AsWindows1252,
                            kevo::Mojibake::Cp932AsLatin1, kevo::Mojibake::Utf8AsWindows1252,
                            kevo::Mojibake::Utf8AsLatin1, kevo::Mojibake::EucAsCp932}) {
        std::string out = "left over";
        kevo::DecodeStats stats;
        if (kevo::UndoMojibake(kind, broken, out, &stats)) {
            Expect(out.size() <= kGrowth * broken.size(), "mojibake output bounded", input);
            Expect(kevo::IsValidUtf8(out), "mojibake output is UTF-8", input);
        } else {
            Expect(out.empty(), "refused reversal leaves nothing", input);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);

    kevo::DecodeStats stats;
    const std::string words = kevo::DecodeEncodedWords(in, &stats);
    Expect(words.size() <= kGrowth * in.size(), "encoded words output bounded", in);
    if (!kevo::HasEncodedWords(in))
        ExpectEqual(words, in, "a value without words is itself", in);

    const std::string jis = kevo::DecodeLostEscJis(in);
    Expect(jis.size() <= kGrowth * in.size(), "lost-ESC output bounded", in);
    Expect(kevo::IsValidUtf8(jis), "lost-ESC output is UTF-8", in);
    kevo::LostEscJisDecoder decoder;
    ExpectEqual(FeedInPieces(decoder, in, 0), jis, "lost ESC a byte at a time", in);
    ExpectEqual(FeedInPieces(decoder, in, Seed(in)), jis, "lost ESC in pieces (reused)", in);
    ExpectHeldUnder(HeldWhileStreaming(decoder, Stretched(in), Seed(in)), kHeldLimit,
                    "lost ESC holds little while streaming", in);
    kevo::LooksLikeLostEscJis(in);

    // The reversals take characters: the bytes as they are, and the bytes made into the kinds of
    // text each reversal is given.
    CheckMojibake(in, in);
    CheckMojibake(kevo::DecodeToUtf8(kevo::Charset::Latin1, in), in);
    CheckMojibake(kevo::DecodeToUtf8(kevo::Charset::Cp932, in), in);
    return 0;
}
