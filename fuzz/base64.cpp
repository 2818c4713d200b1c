// The three base64 decoders against the plain reference (line breaks no part of the data, an
// unpadded last group decoded): the same output for every input, fed whole, a byte at a time or in
// pieces cut anywhere, with a decoder reused after Finish; no Feed appends more than MaxOutput
// promises, and none holds more than a few kilobytes while streaming; the text outputs never hold
// a zero byte.

#include "Base64.h"
#include "Pieces.h"
#include "Reference.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kevo::fuzz;

template <class Decoder>
void CheckDecoder(kevo::Base64Output kind, const std::string& in, const std::string& want,
                  const char* name) {
    Decoder decoder;
    auto bounded = [&](std::size_t inSize, std::size_t appended) {
        Expect(appended <= kevo::Base64Decoder::MaxOutput(kind, inSize), name, in);
    };
    ExpectEqual(FeedInPieces(decoder, in, 0, bounded), want, name, in);
    ExpectEqual(FeedInPieces(decoder, in, Seed(in), bounded), want, name, in);
    ExpectHeldUnder(HeldWhileStreaming(decoder, Stretched(in), Seed(in)), kHeldLimit, name, in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ref = kevo::reference;
    const std::string in(reinterpret_cast<const char*>(data), size);

    const std::string escapedJis = ref::DecodeBase64ToEscapedJis(in);
    ExpectEqual(kevo::DecodeBase64ToEscapedJis(in), escapedJis, "DecodeBase64ToEscapedJis", in);
    CheckDecoder<kevo::Base64ToEscapedJisDecoder>(kevo::Base64Output::EscapedJis, in, escapedJis,
                                                  "escaped-JIS decoder in pieces");
    Expect(escapedJis.find('\0') == std::string::npos, "no zero byte in escaped JIS", in);

    const std::string text = ref::DecodeBase64ToText(in);
    ExpectEqual(kevo::DecodeBase64ToText(in), text, "DecodeBase64ToText", in);
    CheckDecoder<kevo::Base64ToTextDecoder>(kevo::Base64Output::Text, in, text,
                                            "text decoder in pieces");

    const std::vector<std::uint8_t> refBytes = ref::DecodeBase64ToBytes(in);
    const std::string bytes(refBytes.begin(), refBytes.end());
    std::vector<std::uint8_t> got{0xAA}; // must be emptied first
    kevo::DecodeBase64ToBytes(in, got);
    ExpectEqual(std::string(got.begin(), got.end()), bytes, "DecodeBase64ToBytes", in);
    CheckDecoder<kevo::Base64ToBytesDecoder>(kevo::Base64Output::Bytes, in, bytes,
                                             "bytes decoder in pieces");
    Expect(bytes.size() <= in.size(), "bytes at most the input", in);

    if (size >= 4) {
        std::uint8_t b[3];
        kevo::DecodeBase64Quartet(data[0], data[1], data[2], data[3], b[0], b[1], b[2]);
        // The group's handed-on bytes are a prefix of the quartet's three.
        const std::string group = ref::DecodeGroup(in.substr(0, 4));
        ExpectEqual(std::string(reinterpret_cast<char*>(b), group.size()), group,
                    "DecodeBase64Quartet", in.substr(0, 4));
        Expect(kevo::Base64Value(data[0]) == ref::Base64Value(data[0]), "Base64Value", in);
    }
    return 0;
}
