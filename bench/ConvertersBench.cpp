// Throughput of each converter on 1 MB and 64 MB of input: Japanese mail in escaped JIS, in
// quoted-printable and base64 of it in 76-character lines, base64 of JIS text that switches
// between ASCII and Japanese every few characters, and base64 of random bytes. The long-escape
// rows also show the heap at its highest while the escape is held and resolved.

#include "Base64.h"
#include "EscapedJis.h"
#include "JisMail.h"
#include "QuotedPrintable.h"
#include "TextRules.h"

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kMB = 1024 * 1024;

// Mail-like escaped JIS: CR LF lines of up to 35 characters, Japanese runs between "=1B$B" and
// "=1B(B" mixed with ASCII words. Most pairs are kana (row 0x24); kanji come from rows 0x30 to
// 0x4F, so about one kanji in 32 starts with "=" (row 0x3D) and takes the escape check.
std::string MakeEscapedJisMail(std::size_t size) {
    std::mt19937 rng(12);
    std::string out;
    out.reserve(size + 256);
    while (out.size() < size) {
        int width = 0;
        while (width < 60) {
            if (rng() % 5 == 0) {
                const int n = 3 + static_cast<int>(rng() % 10);
                for (int i = 0; i < n; ++i)
                    out.push_back(static_cast<char>('a' + rng() % 26));
                out.push_back(' ');
                width += n + 1;
                continue;
            }
            out += "=1B$B";
            const int n = 5 + static_cast<int>(rng() % 25);
            for (int i = 0; i < n; ++i) {
                const bool kana = rng() % 3 != 0;
                out.push_back(static_cast<char>(kana ? 0x24 : 0x30 + rng() % 32));
                out.push_back(static_cast<char>(0x21 + rng() % 83));
            }
            out += "=1B(B";
            width += 2 * n;
        }
        out += "\r\n";
    }
    out.resize(size);
    return out;
}

std::string MakeRandomBytes(std::size_t size) {
    std::mt19937_64 rng(34);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(rng());
    return out;
}

// Standard base64 in 76-character CR LF lines, about `size` characters of it.
std::string Base64Lines(std::string_view data, std::size_t size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(size + 80);
    int column = 0;
    for (std::size_t i = 0; i + 3 <= data.size() && out.size() < size; i += 3) {
        const auto b0 = static_cast<std::uint8_t>(data[i]);
        const auto b1 = static_cast<std::uint8_t>(data[i + 1]);
        const auto b2 = static_cast<std::uint8_t>(data[i + 2]);
        out.push_back(kAlphabet[b0 >> 2]);
        out.push_back(kAlphabet[(b0 & 3) << 4 | b1 >> 4]);
        out.push_back(kAlphabet[(b1 & 15) << 2 | b2 >> 6]);
        out.push_back(kAlphabet[b2 & 63]);
        if ((column += 4) == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    return out;
}

// The escaped mail with real ESC bytes, as standard quoted-printable writes it: "=" as "=3D", ESC
// as "=1B", a soft break before 76 characters.
std::string QuotedPrintableOf(std::string_view escaped, std::size_t size) {
    std::string jis;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped.substr(i, 3) == "=1B") {
            jis.push_back('\x1B');
            i += 2;
        } else {
            jis.push_back(escaped[i]);
        }
    }
    std::string out;
    out.reserve(size + 256);
    std::size_t column = 0;
    for (std::size_t i = 0; i < jis.size() && out.size() < size; ++i) {
        const char c = jis[i];
        if (c == '\r' || c == '\n') {
            out.push_back(c);
            column = 0;
            continue;
        }
        const bool escape = c == '=' || c == '\x1B';
        if (column + (escape ? 3 : 1) > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += escape ? (c == '=' ? "=3D" : "=1B") : std::string(1, c);
        column += escape ? 3 : 1;
    }
    return out;
}

// JIS text (real ESC bytes) that switches between ASCII and Japanese every few characters.
std::string MakeMixedJis(std::size_t size) {
    std::mt19937 rng(56);
    std::string out;
    out.reserve(size + 256);
    while (out.size() < size) {
        for (int width = 0; width < 60;) {
            const int ascii = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < ascii; ++i)
                out.push_back(static_cast<char>('a' + rng() % 26));
            out += "\x1B$B";
            const int pairs = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < pairs; ++i) {
                out.push_back(static_cast<char>(rng() % 2 ? 0x24 : 0x30 + rng() % 32));
                out.push_back(static_cast<char>(0x21 + rng() % 83));
            }
            out += "\x1B(B";
            width += ascii + 2 * pairs;
        }
        out += "\r\n";
    }
    return out;
}

enum Input { kMail, kMailBase64, kRandomBase64, kMailQuotedPrintable, kMixedBase64 };

const std::string& Data(Input input, std::size_t size) {
    static std::map<std::pair<Input, std::size_t>, std::string> cache;
    auto& slot = cache[{input, size}];
    if (slot.empty()) {
        switch (input) {
        case kMail:
            slot = MakeEscapedJisMail(size);
            break;
        case kMailBase64:
            slot = Base64Lines(MakeEscapedJisMail(size), size);
            break;
        case kRandomBase64:
            slot = Base64Lines(MakeRandomBytes(size), size);
            break;
        case kMailQuotedPrintable:
            slot = QuotedPrintableOf(MakeEscapedJisMail(size), size);
            break;
        case kMixedBase64:
            slot = Base64Lines(MakeMixedJis(size), size);
            break;
        }
    }
    return slot;
}

template <typename Converter> void Stream(benchmark::State& state, Input input) {
    const std::string& data = Data(input, static_cast<std::size_t>(state.range(0)) * kMB);
    std::string out;
    out.reserve(4 * kChunk);
    for (auto _ : state) {
        Converter converter;
        for (std::size_t at = 0; at < data.size(); at += kChunk) {
            out.clear();
            converter.Feed(std::string_view(data).substr(at, kChunk), out);
            benchmark::DoNotOptimize(out.data());
        }
        converter.Finish(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// The base64 JIS repair as kevo-repair runs it: both stages on each chunk.
void Base64JisRepair(benchmark::State& state, Input input) {
    const std::string& data = Data(input, static_cast<std::size_t>(state.range(0)) * kMB);
    std::string escaped, out;
    escaped.reserve(4 * kChunk);
    out.reserve(4 * kChunk);
    for (auto _ : state) {
        kevo::Base64ToEscapedJisDecoder base64;
        kevo::EscapedJisDecoder jis;
        for (std::size_t at = 0; at < data.size(); at += kChunk) {
            escaped.clear();
            out.clear();
            base64.Feed(std::string_view(data).substr(at, kChunk), escaped);
            jis.Feed(escaped, out);
            benchmark::DoNotOptimize(out.data());
        }
        base64.Finish(escaped);
        jis.Feed(escaped, out);
        jis.Finish(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Base64JisRepair(benchmark::State& s) {
    Base64JisRepair(s, kMailBase64);
}
void BM_Base64JisRepairMixed(benchmark::State& s) {
    Base64JisRepair(s, kMixedBase64);
}

// An escape held open by a run of "=" (range 1: of line breaks) as long as the input, broken off
// at the end, fed and drained in chunks as kevo-repair does. heap_MB is the heap at its highest:
// the output buffer and what the decoder holds.
void BM_EscapedJisLongEscape(benchmark::State& state) {
    const std::size_t size = 64 * kMB;
    const std::string data =
        state.range(0) == 0 ? "=1" + std::string(size, '=') : "=1B$" + std::string(size, '\n');
    std::size_t peak = 0;
    // Small blocks and mapped ones (what glibc serves large requests from).
    auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = heap();
    std::string out; // counted: with the decoder's state it is all a run needs
    out.reserve(4 * kChunk);
    auto sample = [&] {
        const std::size_t now = heap();
        peak = std::max(peak, now > before ? now - before : 0);
    };
    for (auto _ : state) {
        kevo::EscapedJisDecoder decoder;
        decoder.SetOutputLimit(kChunk);
        for (std::size_t at = 0; at <= data.size(); at += kChunk) {
            out.clear();
            if (at < data.size())
                decoder.Feed(std::string_view(data).substr(at, kChunk), out);
            else
                decoder.Finish(out);
            sample();
            while (decoder.HasMore()) {
                out.clear();
                decoder.Continue(out);
                benchmark::DoNotOptimize(out.data());
                sample();
            }
        }
    }
    state.counters["heap_MB"] = static_cast<double>(peak) / kMB;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_EscapedJis(benchmark::State& s) {
    Stream<kevo::EscapedJisDecoder>(s, kMail);
}
void BM_Base64ToEscapedJis(benchmark::State& s) {
    Stream<kevo::Base64ToEscapedJisDecoder>(s, kMailBase64);
}
void BM_Base64ToText(benchmark::State& s) {
    Stream<kevo::Base64ToTextDecoder>(s, kMailBase64);
}
void BM_Base64ToBytes(benchmark::State& s) {
    Stream<kevo::Base64ToBytesDecoder>(s, kRandomBase64);
}
void BM_QuotedPrintable(benchmark::State& s) {
    Stream<kevo::QuotedPrintableDecoder>(s, kMailQuotedPrintable);
}
// The JIS repair on escaped JIS (where the choice costs a scan for "=") and on quoted-printable.
void BM_JisMail(benchmark::State& s) {
    Stream<kevo::JisMailDecoder>(s, kMail);
}
void BM_JisMailQuotedPrintable(benchmark::State& s) {
    Stream<kevo::JisMailDecoder>(s, kMailQuotedPrintable);
}
void BM_TextFileReader(benchmark::State& s) {
    Stream<kevo::TextFileReader>(s, kMail);
}
void BM_TextFileWriter(benchmark::State& s) {
    Stream<kevo::TextFileWriter>(s, kMail);
}

} // namespace

#define KEVO_SIZES ->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_EscapedJis) KEVO_SIZES;
BENCHMARK(BM_Base64ToEscapedJis) KEVO_SIZES;
BENCHMARK(BM_Base64ToText) KEVO_SIZES;
BENCHMARK(BM_Base64ToBytes) KEVO_SIZES;
BENCHMARK(BM_Base64JisRepair) KEVO_SIZES;
BENCHMARK(BM_Base64JisRepairMixed) KEVO_SIZES;
BENCHMARK(BM_QuotedPrintable) KEVO_SIZES;
BENCHMARK(BM_JisMail) KEVO_SIZES;
BENCHMARK(BM_JisMailQuotedPrintable) KEVO_SIZES;
BENCHMARK(BM_EscapedJisLongEscape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFileReader) KEVO_SIZES;
BENCHMARK(BM_TextFileWriter) KEVO_SIZES;
