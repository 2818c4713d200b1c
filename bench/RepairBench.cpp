// Diagnosis and repair of a whole 1 MB text, as `kevo-repair auto` and the editor's automatic
// repair run it on a file that fits in memory: a business letter repeated, garbled several ways,
// and clean, where every candidate must be tried before "nothing to repair" wins.

#include "Diagnose.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMB = 1024 * 1024;

std::string Fixture(const char* name) {
    std::ifstream in(std::string(KEVO_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whole copies of `letter` up to about `size` bytes, so no character is cut at the end.
std::string Repeat(const std::string& letter, std::size_t size) {
    std::string out;
    out.reserve(size + letter.size());
    while (out.size() + letter.size() <= size)
        out += letter;
    return out;
}

std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos;
         at = hit + from.size())
        (out += text.substr(at, hit - at)) += to;
    return out += text.substr(at);
}

// Standard base64 in 76-character CR LF lines, as mail carries it.
std::string Base64Lines(std::string_view data) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(data.size() / 3 * 4 + data.size() / 57 * 2 + 8);
    int column = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, data.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<std::uint8_t>(data[i + k]) : 0);
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
        if ((column += 4) == 76 || i + 3 >= data.size()) {
            out += "\r\n";
            column = 0;
        }
    }
    return out;
}

// Lines of the base64 alphabet that are no base64, and other shapes the cutting into parts must
// take in one pass: lines of `width` characters drawn from `alphabet`, up to about `size` bytes.
std::string AlphabetLines(std::string_view alphabet, std::size_t width, std::size_t size) {
    std::uint32_t seed = 12345;
    std::string out;
    out.reserve(size + width);
    while (out.size() + width + 1 <= size) {
        for (std::size_t i = 0; i < width; ++i) {
            seed = seed * 1103515245u + 12345u;
            out.push_back(alphabet[(seed >> 16) % alphabet.size()]);
        }
        out.push_back('\n');
    }
    return out;
}

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum Input {
    kEscapedJis,
    kBase64Jis,
    kBase64Sjis,
    kCleanSjis,
    kCleanUtf8,
    kHexDigests,
    kHexDump,
    kBase64Unpadded,
    kOneLongLine,
    kSameBlocks,
    kNumberedBlocks,
};

const std::string& Data(Input input) {
    static std::map<Input, std::string> cache;
    auto& slot = cache[input];
    if (!slot.empty())
        return slot;
    const std::string escaped = Fixture("letter.jis-escaped.txt");
    const std::string jis = Replace(escaped, "=1B", "\x1b");
    const std::string sjis = Fixture("letter.sjis.txt");
    switch (input) {
    case kEscapedJis:
        slot = Repeat(escaped, kMB);
        break;
    case kBase64Jis: // base64 grows the data by a third
        slot = Base64Lines(Repeat(jis, kMB * 3 / 4));
        break;
    case kBase64Sjis:
        slot = Base64Lines(Repeat(sjis, kMB * 3 / 4));
        break;
    case kCleanSjis:
        slot = Repeat(sjis, kMB);
        break;
    case kCleanUtf8:
        slot = Repeat(Fixture("letter.utf8.txt"), kMB);
        break;
    case kHexDigests: // SHA-1 sums, one a line
        slot = AlphabetLines(kHex, 40, kMB);
        break;
    case kHexDump: // xxd -p
        slot = AlphabetLines(kHex, 60, kMB);
        break;
    case kBase64Unpadded: // unpadded tokens of 43 characters (SHA-256 sums), one a line
        slot = AlphabetLines(kBase64Alphabet, 43, kMB);
        break;
    case kOneLongLine: { // base64 of JIS with no line breaks
        std::string lines = Base64Lines(Repeat(jis, kMB * 3 / 4));
        slot = Replace(lines, "\r\n", "");
        break;
    }
    case kSameBlocks: // the letter's own base64 block, one after another: each a part
        slot = Repeat(Fixture("letter.sjis.b64"), kMB);
        break;
    case kNumberedBlocks: // the same, each letter numbered: no two blocks alike
        for (int n = 1; slot.size() + 1024 <= kMB; ++n)
            slot += Base64Lines(std::to_string(n) + ". " + sjis);
        break;
    }
    return slot;
}

void BM_DiagnoseAndRepair(benchmark::State& state, Input input) {
    const std::string& data = Data(input);
    if (data.size() < kMB / 2) {
        state.SkipWithError("fixtures not found");
        return;
    }
    for (auto _ : state) {
        kevo::Candidate best = kevo::Repair(data);
        benchmark::DoNotOptimize(best.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

} // namespace

// Target: each under 30 ms.
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, escaped_jis_1MB, kEscapedJis)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, base64_jis_1MB, kBase64Jis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, base64_sjis_1MB, kBase64Sjis)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, clean_sjis_1MB, kCleanSjis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, clean_utf8_1MB, kCleanUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, hex_digests_1MB, kHexDigests)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, hex_dump_1MB, kHexDump)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, base64_unpadded_1MB, kBase64Unpadded)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, one_long_line_1MB, kOneLongLine)
    ->Unit(benchmark::kMillisecond);
// Some 1,250 base64 blocks, each diagnosed as a part of its own.
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, same_blocks_1MB, kSameBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiagnoseAndRepair, numbered_blocks_1MB, kNumberedBlocks)
    ->Unit(benchmark::kMillisecond);
