// The escaped-JIS decoder against the plain reference: the same output for every input, fed whole,
// a byte at a time, or in pieces cut anywhere; a decoder reused after Finish starts afresh; the
// output is at most twice the input (a lone CR or LF becomes CR LF, a pair two bytes); and no zero
// byte is ever written.

#include "EscapedJis.h"
#include "Pieces.h"
#include "Reference.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevo::fuzz;
    const std::string raw(reinterpret_cast<const char*>(data), size);

    const std::string& in = raw;
    const std::string want = kevo::reference::DecodeEscapedJis(in);

    ExpectEqual(kevo::DecodeEscapedJis(in), want, "whole text", in);
    kevo::EscapedJisDecoder decoder;
    ExpectEqual(FeedInPieces(decoder, in, 0), want, "a byte at a time", in);
    ExpectEqual(FeedInPieces(decoder, in, Seed(in)), want, "in pieces (decoder reused)", in);
    Expect(want.size() <= 2 * in.size(), "output at most twice the input", in);
    Expect(want.find('\0') == std::string::npos, "no zero byte written", in);

    if (size >= 2) {
        const auto got = kevo::JisPairToSjis(data[0], data[1]);
        const auto ref = kevo::reference::JisPairToSjis(data[0], data[1]);
        Expect(got == ref, "JisPairToSjis", raw.substr(0, 2));
    }
    return 0;
}
