// Throughput of the charset decoders and the code page 932 encoder on 1 MB and 16 MB of mail-like
// Japanese text (CR LF lines, kana and kanji mixed with ASCII words), fed in 256 KiB chunks into
// a reused buffer as kevo-repair does. The inputs are one text in each charset.

#include "Charsets.h"
#include "EscapedJis.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kMB = 1024 * 1024;

// ISO-2022-JP mail text of about `size` bytes: lines of about 60 columns, Japanese runs (two
// kana in three pairs, the rest kanji of rows 0x30-0x4F) between ASCII words.
std::string MakeJisMail(std::size_t size) {
    // The fixed seed makes equal sizes give equal text; Text calls this more than once and relies
    // on that to hold the same text in each charset.
    std::mt19937 rng(56);
    std::string out;
    out.reserve(size + 256);
    while (out.size() < size) {
        int width = 0;
        // Width is tested only before a run, so a line can overshoot: at 59 a run of 29 pairs
        // still fits in and ends it at 117.
        while (width < 60) {
            if (rng() % 5 == 0) {
                const int n = 3 + static_cast<int>(rng() % 10);
                for (int i = 0; i < n; ++i)
                    out.push_back(static_cast<char>('a' + rng() % 26));
                out.push_back(' ');
                width += n + 1;
                continue;
            }
            out += "\x1B$B";
            const int n = 5 + static_cast<int>(rng() % 25);
            for (int i = 0; i < n; ++i) {
                const bool kana = rng() % 3 != 0;
                out.push_back(static_cast<char>(kana ? 0x24 : 0x30 + rng() % 32));
                // Kana cells run from 0x21 to 0x73 and kanji cells to 0x7E, so no byte of a pair
                // can be taken for ESC or a line break.
                out.push_back(static_cast<char>(0x21 + rng() % (kana ? 83 : 94)));
            }
            out += "\x1B(B";
            width += 2 * n;
        }
        out += "\r\n";
    }
    return out;
}

// Builds each input once and keeps it for later runs. The reference stays valid as the cache
// grows, because std::map does not move its elements. `size` is the length of the JIS form; the
// other charsets come out longer or shorter.
const std::string& Text(kevo::Charset cs, std::size_t size) {
    static std::map<std::pair<kevo::Charset, std::size_t>, std::string> cache;
    std::string& slot = cache[{cs, size}];
    if (!slot.empty())
        return slot;
    const std::string utf8 = kevo::DecodeToUtf8(kevo::Charset::Iso2022Jp, MakeJisMail(size));
    switch (cs) {
    case kevo::Charset::Utf8:
        slot = utf8;
        break;
    case kevo::Charset::Iso2022Jp:
        slot = MakeJisMail(size);
        break;
    case kevo::Charset::EucJp: {
        const std::string jis = MakeJisMail(size);
        bool pairs = false;
        for (std::size_t i = 0; i < jis.size(); ++i) {
            // Both escapes are three bytes: two are skipped here and the third by the loop's own
            // step.
            if (jis.compare(i, 3, "\x1B$B") == 0 || jis.compare(i, 3, "\x1B(B") == 0) {
                pairs = jis[i + 1] == '$';
                i += 2;
                continue;
            }
            // EUC-JP is the same pair with the high bits set: 0x24 0x22 becomes 0xA4 0xA2. ASCII
            // and CR LF lie outside the pairs and stay as they are.
            slot.push_back(pairs ? static_cast<char>(jis[i] | 0x80) : jis[i]);
        }
        break;
    }
    default:
        slot = kevo::EncodeUtf8ToCp932(utf8);
        break;
    }
    return slot;
}

template <typename Converter>
void Stream(benchmark::State& state, kevo::Charset input, Converter make()) {
    const std::string& data = Text(input, static_cast<std::size_t>(state.range(0)) * kMB);
    std::string out;
    out.reserve(4 * kChunk);
    for (auto _ : state) {
        // A new converter for each pass, so no state is carried over from the end of the last one.
        Converter converter = make();
        for (std::size_t at = 0; at < data.size(); at += kChunk) {
            out.clear();
            // Chunks are cut by bytes, so a character or an escape may be split between two calls.
            converter.Feed(std::string_view(data).substr(at, kChunk), out);
            benchmark::DoNotOptimize(out.data());
        }
        converter.Finish(out);
        benchmark::ClobberMemory();
    }
    // Counts input bytes, so rates for different charsets are not per character.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

template <typename T> T Make() {
    return T();
}

void BM_Cp932ToUtf8(benchmark::State& s) {
    Stream(s, kevo::Charset::Cp932, Make<kevo::Cp932ToUtf8Decoder>);
}
void BM_Utf8ToCp932(benchmark::State& s) {
    Stream(s, kevo::Charset::Utf8, Make<kevo::Utf8ToCp932Encoder>);
}
void BM_Iso2022JpToUtf8(benchmark::State& s) {
    Stream(s, kevo::Charset::Iso2022Jp, Make<kevo::Iso2022JpToUtf8Decoder>);
}
void BM_EucJpToUtf8(benchmark::State& s) {
    Stream(s, kevo::Charset::EucJp, Make<kevo::EucJpToUtf8Decoder>);
}
void BM_Utf8Validated(benchmark::State& s) {
    Stream(s, kevo::Charset::Utf8, Make<kevo::Utf8ToUtf8Decoder>);
}

} // namespace

// Arg is the size in MB that Stream reads as range(0).
#define KEVO_SIZES ->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Cp932ToUtf8) KEVO_SIZES;
BENCHMARK(BM_Utf8ToCp932) KEVO_SIZES;
BENCHMARK(BM_Iso2022JpToUtf8) KEVO_SIZES;
BENCHMARK(BM_EucJpToUtf8) KEVO_SIZES;
BENCHMARK(BM_Utf8Validated) KEVO_SIZES;
