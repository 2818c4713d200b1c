// The text-file reader and writer against the plain reference, whole and in pieces; and the
// promise of the open and save rules: a text with no zero byte, no 0x1A and no LF without a CR
// before it, that is empty or ends in CR LF, comes back byte for byte from a save and an open.
// Any loaded text survives a save and an open unchanged. Memory: the output is at most twice the
// input (a lone LF or CR becomes CR LF), and neither streaming side holds more than a few
// kilobytes, however long a run of one byte.

#include "Pieces.h"
#include "Reference.h"
#include "TextRules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The input made into a text that the rules promise to keep.
std::string KeepableText(std::string in) {
    std::erase(in, '\0');
    std::erase(in, '\x1A');
    std::string text;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r'))
            text += '\r';
        text += in[i];
    }
    if (!text.empty() && !text.ends_with("\r\n"))
        text += "\r\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevo::fuzz;
    namespace ref = kevo::reference;
    const std::string raw(reinterpret_cast<const char*>(data), size);

    const std::string loaded = ref::ReadTextFile(raw);
    ExpectEqual(kevo::ReadTextFile(raw), loaded, "ReadTextFile", raw);
    kevo::TextFileReader reader;
    ExpectEqual(FeedInPieces(reader, raw, 0), loaded, "reader a byte at a time", raw);
    ExpectEqual(FeedInPieces(reader, raw, Seed(raw)), loaded, "reader in pieces (reused)", raw);

    const std::string written = ref::WriteTextFile(raw);
    ExpectEqual(kevo::WriteTextFile(raw), written, "WriteTextFile", raw);
    kevo::TextFileWriter writer;
    ExpectEqual(FeedInPieces(writer, raw, 0), written, "writer a byte at a time", raw);
    ExpectEqual(FeedInPieces(writer, raw, Seed(raw)), written, "writer in pieces (reused)", raw);

    ExpectOutputBound(raw.size(), loaded.size(), 2, "reader output bounded", raw, 2);
    ExpectOutputBound(raw.size(), written.size(), 2, "writer output bounded", raw, 2);
    const std::string stretched = Stretched(raw);
    ExpectHeldUnder(HeldWhileStreaming(reader, stretched, Seed(raw)), kHeldLimit,
                    "reader holds little while streaming", raw);
    ExpectHeldUnder(HeldWhileStreaming(writer, stretched, Seed(raw)), kHeldLimit,
                    "writer holds little while streaming", raw);

    ExpectEqual(kevo::ReadTextFile(kevo::WriteTextFile(loaded)), loaded,
                "a loaded text saved and opened again", raw);
    const std::string text = KeepableText(raw);
    ExpectEqual(kevo::ReadTextFile(kevo::WriteTextFile(text)), text,
                "a keepable text saved and opened again", text);
    return 0;
}
