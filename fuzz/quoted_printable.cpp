// The quoted-printable decoder against the plain reference: the same bytes for every input, fed
// whole, a byte at a time or in pieces cut anywhere, with a decoder reused after Finish, in both
// outputs (bytes, and every ESC written "=1B" for the JIS repair); the output is never longer than
// the input (for JIS: a raw ESC becomes three bytes); and however long the blanks after "=", what
// the decoder holds stays bounded.

#include "Pieces.h"
#include "QuotedPrintable.h"
#include "Reference.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct JisDecoder : kevo::QuotedPrintableDecoder {
    JisDecoder() : QuotedPrintableDecoder(kevo::QuotedPrintableOutput::EscapedJis) {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevo::fuzz;
    const std::string in(reinterpret_cast<const char*>(data), size);

    const std::string want = kevo::reference::DecodeQuotedPrintable(in);
    ExpectEqual(kevo::DecodeQuotedPrintable(in), want, "whole text", in);
    kevo::QuotedPrintableDecoder decoder;
    ExpectEqual(FeedInPieces(decoder, in, 0), want, "a byte at a time", in);
    ExpectEqual(FeedInPieces(decoder, in, Seed(in)), want, "in pieces (decoder reused)", in);
    ExpectOutputBound(in.size(), want.size(), 1, "no longer than the input", in);

    const std::string jis = kevo::reference::DecodeQuotedPrintable(in, true);
    JisDecoder jisDecoder;
    ExpectEqual(FeedInPieces(jisDecoder, in, 0), jis, "for JIS, a byte at a time", in);
    ExpectEqual(FeedInPieces(jisDecoder, in, Seed(in)), jis, "for JIS, in pieces", in);
    ExpectOutputBound(in.size(), jis.size(), 3, "for JIS, a raw ESC three bytes", in);

    const std::string stretched = Stretched(in);
    ExpectHeldUnder(HeldWhileStreaming(decoder, stretched, Seed(in)), kHeldLimit,
                    "holds little while streaming", in);
    return 0;
}
