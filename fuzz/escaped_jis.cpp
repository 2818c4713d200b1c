// The escaped-JIS decoder and the JIS repair of mail text (quoted-printable decoded first when the
// text is quoted-printable) against the plain reference: the same output for every input, fed
// whole, a byte at a time, or in pieces cut anywhere; a decoder reused after Finish starts
// afresh; real ESC bytes read as "=1B" give what writing them so first gives; the output is at
// most twice the input (a lone CR or LF becomes CR LF, a pair two bytes); no zero byte is ever
// written. Memory: with an output limit, drained piece by piece, the decoder holds a few
// kilobytes and the JIS repair its window, however long a run of one byte keeps an escape open.

#include "EscapedJis.h"
#include "JisMail.h"
#include "Pieces.h"
#include "Reference.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace kevo::fuzz;

// Feeds `in` in pieces of up to a kilobyte with a 1 KiB output limit, draining after each piece;
// each piece of output is compared with `want` where it belongs and dropped. Returns whether all
// matched, and the heap at its highest in `held`.
template <class Decoder>
bool Drained(Decoder& decoder, std::string_view in, std::uint32_t seed, std::string_view want,
             std::size_t& held) {
    std::string out;
    out.reserve(4096);
    decoder.SetOutputLimit(1024);
    std::size_t at = 0;
    bool same = true;
    HeapPeak peak;
    auto take = [&] {
        for (;;) {
            same = same && want.substr(at, out.size()) == out;
            at += out.size();
            out.clear();
            if (!decoder.HasMore())
                return;
            decoder.Continue(out);
        }
    };
    std::size_t pos = 0;
    while (pos < in.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::string_view piece = in.substr(pos, 1 + (seed >> 8) % 1024);
        decoder.Feed(piece, out);
        take();
        pos += piece.size();
    }
    decoder.Finish(out);
    take();
    held = peak.Bytes();
    return same && at == want.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);

    const std::string want = kevo::reference::DecodeEscapedJis(in);
    ExpectEqual(kevo::DecodeEscapedJis(in), want, "whole text", in);
    kevo::EscapedJisDecoder decoder;
    ExpectEqual(FeedInPieces(decoder, in, 0), want, "a byte at a time", in);
    ExpectEqual(FeedInPieces(decoder, in, Seed(in)), want, "in pieces (decoder reused)", in);
    Expect(want.size() <= 2 * in.size(), "output at most twice the input", in);
    Expect(want.find('\0') == std::string::npos, "no zero byte written", in);

    // Real ESC bytes read as "=1B": the same as writing them so first.
    std::string escaped;
    for (const char c : in)
        escaped += c == '\x1B' ? std::string_view("=1B") : std::string_view(&c, 1);
    const std::string bytesWant = kevo::reference::DecodeEscapedJis(escaped);
    kevo::JisBytesDecoder bytesDecoder;
    ExpectEqual(FeedInPieces(bytesDecoder, in, 0), bytesWant, "ESC bytes, a byte at a time", in);
    ExpectEqual(FeedInPieces(bytesDecoder, in, Seed(in)), bytesWant, "ESC bytes in pieces", in);

    const std::string mail = kevo::reference::DecodeJisMail(in);
    ExpectEqual(kevo::DecodeJisMail(in), mail, "JIS mail, whole text", in);
    kevo::JisMailDecoder jisMail;
    ExpectEqual(FeedInPieces(jisMail, in, 0), mail, "JIS mail, a byte at a time", in);
    ExpectEqual(FeedInPieces(jisMail, in, Seed(in)), mail, "JIS mail in pieces (reused)", in);
    Expect(mail.size() <= 2 * in.size(), "JIS mail output at most twice the input", in);

    // A long run of the last byte ("=" after "=1", line breaks inside an escape) is held as a
    // count and written piece by piece. (The whole-text form, held to the reference above, is the
    // yardstick here: the reference is slow on long runs.)
    const std::string stretched = Stretched(in, 20000);
    std::size_t held = 0;
    kevo::EscapedJisDecoder limited;
    Expect(Drained(limited, stretched, Seed(in), kevo::DecodeEscapedJis(stretched), held),
           "drained in pieces", in);
    ExpectHeldUnder(held, 4 * kHeldLimit, "escaped JIS holds little while streaming", in);
    // Now and then stretched past the window, so that a full window decides as well as the end.
    const std::string mailStretched =
        OneIn(in, 4) ? Stretched(in, kevo::kJisMailWindow + 4096) : stretched;
    kevo::JisMailDecoder limitedMail;
    Expect(Drained(limitedMail, mailStretched, Seed(in), kevo::DecodeJisMail(mailStretched), held),
           "JIS mail drained in pieces", in);
    // The window is held until the choice, then passed on a slice at a time: the window and a
    // few kilobytes, however much its bytes grow on the way.
    ExpectHeldUnder(held, kevo::kJisMailWindow + 8 * kHeldLimit, "JIS mail holds its window", in);

    if (size >= 2) {
        const auto got = kevo::JisPairToSjis(data[0], data[1]);
        const auto ref = kevo::reference::JisPairToSjis(data[0], data[1]);
        Expect(got == ref, "JisPairToSjis", in.substr(0, 2));
    }
    return 0;
}
