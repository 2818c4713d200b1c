#pragma once
// Helpers shared by the fuzz targets: feeding a streaming decoder in pieces, and stopping with a
// readable account when a property fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

} // namespace kevo::fuzz
