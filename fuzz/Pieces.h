#pragma once
// Helpers shared by the fuzz targets: feeding a streaming decoder in pieces, stopping with a
// readable account when a property fails, and the memory bounds every converter keeps: output per
// input byte (ExpectOutputBound), bytes held while a run is undecided (HeldWhileStreaming), and
// heap used by a whole-text call (HeapPeak).

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace kevo::fuzz {

inline void PrintHex(const char* label, std::string_view bytes) {
    std::fprintf(stderr, "%s (%zu bytes):", label, bytes.size());
    for (std::size_t i = 0; i < bytes.size() && i < 512; ++i)
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(bytes[i]));
    std::fprintf(stderr, bytes.size() > 512 ? " ...\n" : "\n");
}

[[noreturn]] inline void Fail(const char* what, std::string_view input, std::string_view got,
                              std::string_view want) {
    std::fprintf(stderr, "property failed: %s\n", what);
    PrintHex("input", input);
    PrintHex("got  ", got);
    PrintHex("want ", want);
    std::abort();
}

inline void Expect(bool ok, const char* what, std::string_view input) {
    if (!ok) {
        std::fprintf(stderr, "property failed: %s\n", what);
        PrintHex("input", input);
        std::abort();
    }
}

inline void ExpectEqual(std::string_view got, std::string_view want, const char* what,
                        std::string_view input) {
    if (got != want)
        Fail(what, input, got, want);
}

// Each input gets its own cuts, so that over a run every position of every shape of input is cut.
inline std::uint32_t Seed(std::string_view in) {
    std::uint32_t h = 2166136261u;
    for (char c : in)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Feeds `in` in pieces: one byte at a time when `seed` is 0, else pieces of pseudo-random sizes,
// mostly short, with empty pieces in between. `check` sees the size of each piece and the number
// of bytes that Feed appended for it.
template <class Decoder, class Check>
std::string FeedInPieces(Decoder& decoder, std::string_view in, std::uint32_t seed, Check check) {
    std::string out;
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::size_t len = 1;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            const std::uint32_t r = seed >> 8;
            len = (r & 3) == 0 ? r % 97 : r % 5; // 0 included: an empty Feed changes nothing
        }
        const std::string_view piece = in.substr(pos, len);
        const std::size_t before = out.size();
        decoder.Feed(piece, out);
        check(piece.size(), out.size() - before);
        pos += piece.size();
    }
    decoder.Finish(out);
    return out;
}

template <class Decoder>
std::string FeedInPieces(Decoder& decoder, std::string_view in, std::uint32_t seed) {
    return FeedInPieces(decoder, in, seed, [](std::size_t, std::size_t) {});
}

// Output is at most `perByte` bytes for each input byte, plus `slack` for what a converter adds
// once (a final line end, say).
inline void ExpectOutputBound(std::size_t inSize, std::size_t outSize, std::size_t perByte,
                              const char* what, std::string_view input, std::size_t slack = 0) {
    if (outSize > perByte * inSize + slack) {
        std::fprintf(stderr, "output of %zu bytes for %zu input bytes (bound %zu per byte + %zu)\n",
                     outSize, inSize, perByte, slack);
        Expect(false, what, input);
    }
}

// The heap growth, in bytes, at its highest while a HeapPeak lives: what a call allocated beyond
// what it started with, freed or not. Counted by the sanitizer allocator's hooks, so it needs a
// build with -fsanitize=address (as the fuzz targets are); one HeapPeak at a time.
class HeapPeak {
public:
    HeapPeak() {
        Install();
        m_start = Live().load();
        Peak().store(m_start);
    }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;
    std::size_t Bytes() const {
        const long peak = Peak().load();
        return peak > m_start ? static_cast<std::size_t>(peak - m_start) : 0;
    }

private:
    static std::atomic<long>& Live() {
        static std::atomic<long> live{0};
        return live;
    }
    static std::atomic<long>& Peak() {
        static std::atomic<long> peak{0};
        return peak;
    }
    static void OnMalloc(const volatile void*, std::size_t size) {
        const long now = Live().fetch_add(static_cast<long>(size)) + static_cast<long>(size);
        long peak = Peak().load();
        while (now > peak && !Peak().compare_exchange_weak(peak, now)) {
        }
    }
    static void OnFree(const volatile void* p) {
        Live().fetch_sub(static_cast<long>(__sanitizer_get_allocated_size(const_cast<void*>(p))));
    }
    static void Install() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
        (void)installed;
    }
    long m_start = 0;
};

// Feeds `in` through `decoder` in pseudo-random pieces of up to a kilobyte, dropping the output
// after each piece while keeping its buffer, and returns the highest heap growth seen: what the decoder
// holds while it has not decided, plus one piece's output. A decoder that keeps all it cannot
// decide yet (a long run of "=" after "=1") shows here at any input size, where a bound on the
// whole output would only see it at the end.
template <class Decoder>
std::size_t HeldWhileStreaming(Decoder& decoder, std::string_view in, std::uint32_t seed) {
    // Room for all the output a converter may give (ExpectOutputBound keeps it under four bytes
    // per input byte), so that only what the converter itself allocates counts, not a run it
    // decided and handed on in one piece.
    std::string out;
    out.reserve(4 * in.size() + 4096);
    HeapPeak peak;
    std::size_t pos = 0;
    while (pos < in.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::string_view piece = in.substr(pos, 1 + (seed >> 8) % 1024);
        out.clear();
        decoder.Feed(piece, out);
        pos += piece.size();
    }
    out.clear();
    decoder.Finish(out);
    return peak.Bytes();
}

// Linear time: `in` repeated to half of `repeated` bytes and to all of it, `run` timed on each in
// CPU time (so the fuzzer's neighbours do not count). Twice the input may take about twice the
// time and must not take four times, nor more than `secondsPerByte` a byte. The least of three
// tries: a fresh mapping's page faults, or a moment without the CPU's caches, can make one slow.
template <typename Run>
void ExpectLinearTime(std::string_view in, std::size_t repeated, double secondsPerByte, Run run) {
    auto timed = [&](std::size_t target) {
        std::string text;
        while (text.size() < target)
            text += in;
        const std::clock_t start = std::clock();
        run(text);
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    };
    double once = 1e9, twice = 1e9;
    auto slow = [&] { return twice > 3 * once + 0.05 || twice > secondsPerByte * repeated; };
    for (int attempt = 0; attempt < 3 && (attempt == 0 || slow()); ++attempt) {
        once = std::min(once, timed(repeated / 2));
        twice = std::min(twice, timed(repeated));
    }
    if (slow()) {
        std::fprintf(stderr, "%.3f s of CPU for %zu bytes, %.3f s for half of them\n", twice,
                     repeated, once);
        Expect(false, "time per byte bounded", in);
    }
}

// The input with its last byte repeated to `size` bytes: long runs of one byte ("=" after "=1",
// blanks before a line end) are where a decoder may keep waiting, and a bound on what it holds
// shows only on runs longer than the bound.
inline std::string Stretched(std::string_view in, std::size_t size = 8192) {
    std::string s(in);
    if (!s.empty() && s.size() < size)
        s.append(size - s.size(), s.back());
    return s;
}

// True for about one input in `n`, always the same for the same input: for a check that costs
// more than the rest of a target's run together.
inline bool OneIn(std::string_view in, std::uint32_t n) {
    return (Seed(in) >> 16) % n == 0;
}

// The usual bound on what a streaming converter holds: a few kilobytes, whatever the input.
constexpr std::size_t kHeldLimit = 4096;

inline void ExpectHeldUnder(std::size_t held, std::size_t limit, const char* what,
                            std::string_view input) {
    if (held > limit) {
        std::fprintf(stderr, "held %zu bytes while streaming (limit %zu)\n", held, limit);
        Expect(false, what, input);
    }
}

} // namespace kevo::fuzz
