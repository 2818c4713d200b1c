#pragma once
// Runs a streaming converter over an input cut into pieces, so that every table can check that
// the state carried between chunks gives the same result as one whole feed.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kevo::test {

// Feeds `pieces` in order, then finishes; returns everything the converter wrote.
template <typename Converter> std::string FeedPieces(const std::vector<std::string_view>& pieces) {
    Converter converter;
    std::string out;
    for (const auto piece : pieces)
        converter.Feed(piece, out);
    converter.Finish(out);
    return out;
}

// Every way of cutting `in` into up to three pieces, and one byte at a time. Calls
// check(description, output) for each.
template <typename Converter, typename Check> void ForEachSplit(std::string_view in, Check check) {
    const std::size_t n = in.size();
    check("whole", FeedPieces<Converter>({in}));
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = i; j <= n; ++j) {
            const std::string where = "cut at " + std::to_string(i) + "," + std::to_string(j);
            check(where,
                  FeedPieces<Converter>({in.substr(0, i), in.substr(i, j - i), in.substr(j)}));
        }
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes.push_back(in.substr(i, 1));
    check("byte by byte", FeedPieces<Converter>(bytes));
}

// Bytes shown in hex, so a failing comparison of Shift-JIS text can be read.
inline std::string Hex(std::string_view s) {
    std::string out;
    char buf[4];
    for (const unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

} // namespace kevo::test
