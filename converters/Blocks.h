#pragma once
// Feeding a converter its input in blocks. A converter that makes room for its worst case
// (two or three bytes out per byte in) before writing would, on a whole text, zero-fill and fault
// in pages for several times the text only to give most of them back; that costs more than the
// decoding. In blocks the spare room stays small and is reused, and the output is reserved once
// about the size it is expected to reach (capacity only: no page is touched for it).

#include <cstddef>
#include <string>
#include <string_view>

namespace kevo {

inline constexpr std::size_t kFeedBlock = 64 * 1024;

template <class FeedBlock>
void FeedInBlocks(std::string_view in, std::string& out, std::size_t expected, FeedBlock&& feed) {
    if (in.size() > kFeedBlock && out.capacity() - out.size() < expected)
        out.reserve(out.size() + expected);
    while (in.size() > kFeedBlock) {
        feed(in.substr(0, kFeedBlock));
        in.remove_prefix(kFeedBlock);
    }
    feed(in);
}

} // namespace kevo
