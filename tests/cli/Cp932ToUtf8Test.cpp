/*
 * Runs a table of byte strings through kevo::CCp932ToUtf8 and compares both the UTF-8 text and the
 * replacement count. Each row is converted once for every place its input can be cut in two, then
 * once a byte at a time, so a CR LF or a character split between calls must give the same result
 * as an uncut one. Convert makes a new converter per run, so nothing carries over.
 */
#include "Cp932ToUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    std::string in;
    std::string out;
    // Counts sequences, not bytes: 85 40 adds one, 80 A0 FD adds three.
    std::uint64_t replaced;
};

const Case kCases[] = {
    // Line breaks.
    {"CR LF becomes LF", "a\r\nb\r\n", "a\nb\n", 0},
    {"lone CR and LF stay", "a\rb\nc\r", "a\rb\nc\r", 0},
    {"CR CR LF", "a\r\r\n", "a\r\n", 0},
    {"CR before a lead byte at the end", "a\r\x82", "a\r\uFFFD", 1},
    {"CR LF runs", "\r\n\r\n\r\r", "\n\n\r\r", 0},
    {"CR LF between kanji", "\x8A\xBF\r\n\x8E\x9A", "\u6F22\n\u5B57", 0},
    // Bytes below 0x80 are themselves, even where the code page table moves them.
    {"control bytes kept", "\x1A\x1C\x7F\\~", "\x1A\x1C\x7F\\~", 0},
    // Valid characters, the code page's own choices included.
    {"hiragana", "\x82\xA0\x82\xF1", "\u3042\u3093", 0},
    {"half-width katakana", "\xB1\xDF", "\uFF71\uFF9F", 0},
    {"NEC row 13", "\x87\x40\x87\x90", "\u2460\u2252", 0},
    {"IBM extension", "\xFA\x40", "\u2170", 0},
    {"wave dash and reverse solidus", "\x81\x60\x81\x5F", "\uFF5E\uFF3C", 0},
    {"user-defined area", "\xF0\x40", "\uE000", 0},
    // Invalid sequences.
    {"single bytes without a character", "\x80\xA0\xFD", "\uFFFD\uFFFD\uFFFD", 3},
    {"unassigned pair is one replacement", "\x85\x40z", "\uFFFDz", 1},
    {"lead byte before a non-trail byte", "\x82\r\n\x82 ", "\uFFFD\n\uFFFD ", 2},
    {"lead byte at the end", "a\x82", "a\uFFFD", 1},
    {"0x7F is no trail byte", "\x82\x7F", "\uFFFD\x7F", 1},
    {"empty", "", "", 0},
};

std::string Convert(const std::string& in, std::size_t split, bool byteByByte,
                    std::uint64_t& replaced) {
    kevo::CCp932ToUtf8 conv;
    std::string out;
    if (byteByByte) {
        for (char c : in)
            conv.Feed(std::string_view(&c, 1), out);
    } else {
        conv.Feed(std::string_view(in).substr(0, split), out);
        conv.Feed(std::string_view(in).substr(split), out);
    }
    // Must come before the count is read: only here is a trailing lead byte, as in "a\x82", known
    // to be incomplete.
    conv.Finish(out);
    replaced = conv.Replaced();
    return out;
}

TEST(Cp932ToUtf8, TableWholeSplitAndByteByByte) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Both ends are included, so Feed also gets an empty piece; the empty row still runs once.
        for (std::size_t split = 0; split <= c.in.size(); ++split) {
            SCOPED_TRACE("split at " + std::to_string(split));
            std::uint64_t replaced = 0;
            EXPECT_EQ(Convert(c.in, split, false, replaced), c.out);
            EXPECT_EQ(replaced, c.replaced);
        }
        std::uint64_t replaced = 0;
        EXPECT_EQ(Convert(c.in, 0, true, replaced), c.out);
        EXPECT_EQ(replaced, c.replaced);
    }
}

} // namespace
