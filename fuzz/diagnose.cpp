// The diagnosis on any bytes: it never fails to give a candidate; no candidate's text is longer
// than a fixed multiple of the input; the heap it takes is bounded by the input's size; its time
// grows no faster than the input (the input repeated to 16 KiB takes less than three times as
// long as repeated to 8 KiB, and a bounded CPU time per byte); and a chain of streaming steps
// gives the same text run whole or streamed in pieces, as does the last part of the repair.

#include "Diagnose.h"
#include "ChainStream.h"
#include "Pieces.h"
#include "Steps.h"
#include "Unicode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

using namespace kevo::fuzz;

// A byte gives at most three bytes of UTF-8 (U+FFFD, a half-width kana, a line break written
// CR LF); quote marks put back on every line of a quoted base64 block that decodes to short lines
// (up to 16 bytes of "> " for each line break, which takes about a base64 character) make the
// most.
constexpr std::size_t kGrowth = 24;
constexpr std::size_t kGrowthSlack = 64;
// Every candidate is tried on a sample of at most a few tens of kilobytes, each keeping its text.
constexpr std::size_t kHeapPerByte = 160;
constexpr std::size_t kHeapSlack = 1 << 20;
// CPU time per byte of the repeated input, under the sanitizers: about 20 times what it takes.
constexpr double kSecondsPerByte = 100e-6;
constexpr std::size_t kRepeated = 16 * 1024;

bool Streamable(const std::vector<kevo::Step>& chain) {
    if (chain.empty())
        return false;
    for (const kevo::Step s : chain) {
        if (kevo::KindOf(s) == kevo::StepKind::Undo || s == kevo::Step::EncodedWords)
            return false;
    }
    return kevo::KindOf(chain.back()) == kevo::StepKind::Decode;
}

void CheckChainStreams(const std::vector<kevo::Step>& chain, const std::string& in) {
    std::string whole;
    if (!Streamable(chain) || !kevo::RunChain(chain, in, whole))
        return;
    kevo::ChainDecoder decoder(chain);
    ExpectEqual(FeedInPieces(decoder, in, Seed(in)), whole, "a chain streamed as run whole", in);
}

// What kevo-repair does past the head of a long input: the last part streamed through its chain.
void CheckLastPartStreams(const kevo::Candidate& best, const std::string& in) {
    // Left as it stands, the text is read in the set the diagnosis found, as kevo-repair reads it.
    kevo::RepairPart asItStands;
    asItStands.singleByte = best.parts.back().singleByte;
    const kevo::RepairPart last = best.unchanged ? asItStands : best.parts.back();
    if (!last.chain.empty() && !Streamable(last.chain))
        return;
    kevo::PartDecoder part(last);
    std::string out = best.text.substr(0, best.parts.back().outBegin);
    out += FeedInPieces(part, std::string_view(in).substr(best.parts.back().inBegin), Seed(in));
    ExpectEqual(out, best.text, "the last part streamed as repaired whole", in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);

    std::vector<kevo::Candidate> candidates;
    {
        HeapPeak heap;
        candidates = kevo::Diagnose(in);
        if (heap.Bytes() > kHeapPerByte * size + kHeapSlack) {
            std::fprintf(stderr, "heap grew by %zu bytes for %zu input bytes\n", heap.Bytes(),
                         size);
            Expect(false, "heap bounded by the input", in);
        }
    }
    Expect(!candidates.empty(), "never without a candidate", in);
    for (const kevo::Candidate& c : candidates) {
        ExpectOutputBound(size, c.text.size(), kGrowth, "text bounded by the input", in,
                          kGrowthSlack);
        Expect(kevo::IsValidUtf8(c.text), "text is UTF-8", in);
        Expect(c.chain.size() <= 3, "at most three steps", in);
        Expect(!c.whatEn.empty() && !c.whatJa.empty(), "says what happened", in);
    }
    ExpectEqual(kevo::Repair(in).text, candidates[0].text, "Repair is the best candidate", in);
    CheckChainStreams(candidates[0].chain, in);
    CheckLastPartStreams(candidates[0], in);

    // Linear time: the input repeated, so that whatever structure it has (lines, words, parts,
    // escapes) comes many times over, to two sizes, both within the sample every candidate is
    // tried on. Twice the input may take about twice the CPU time, and must not take four times
    // (or a long time per byte): CPU time, so the fuzzer's neighbours do not count.
    if (size >= 8 && OneIn(in, 16)) {
        ExpectLinearTime(in, kRepeated, kSecondsPerByte, [&](const std::string& text) {
            const kevo::Candidate best = kevo::Repair(text);
            ExpectOutputBound(text.size(), best.text.size(), kGrowth,
                              "repeated: text bounded by the input", in, kGrowthSlack);
        });
    }
    return 0;
}
