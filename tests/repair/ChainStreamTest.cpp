// A long input is repaired by diagnosing its head and streaming its last part through the chain
// chosen for it. Whatever the size, that must give the bytes the whole repair gives.

#include "ChainStream.h"
#include "Charsets.h"
#include "Diagnose.h"
#include "TextRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevo {
namespace {

std::string Repeat(const std::string& unit, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes)
        out += unit;
    return out;
}

const std::string kSjisLine = "\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x82\xC5\x82\xB7\x81\x42\n";
// Shift-JIS lines ending in LF, then a CR LF.
const std::string kBase64Sjis =
    "ie+LY4LMjI+CxYK3gUIKie+LY4LMjI+CxYK3gUIKie+LY4LMjI+CxYK3gUIKDQowMTIzNDU2Nzg5\n";
const std::string kBase64Jis =
    "GyRCMnE1RCRPTEBGfCROOGE4ZTswO34kKyRpJEckOSEjGyhCChskQiRoJG0kNyQvJCo0aiQkJDck\n";

// Each input is longer than the head a long input is diagnosed on, and is cut at many sizes: the
// repair of every prefix, with its last part streamed in chunks of several sizes, must be the
// repair the diagnosis gives.
const struct {
    const char* what;
    std::string bytes;
} kInputs[] = {
    {"ASCII head, then Shift-JIS lines",
     Repeat("plain ASCII line\n", 270000) + Repeat(kSjisLine, 20000)},
    {"UTF-8 lines, then Shift-JIS lines",
     Repeat("会議の件です。😀\n", 20000) + Repeat(kSjisLine, 20000)},
    {"header above a base64 JIS body",
     "Subject: =?iso-2022-jp?b?GyRCMnE1RCRON28bKEI=?=\n\n" + Repeat(kBase64Jis, 300000)},
    {"a quoted base64 block", "You wrote:\n" + Repeat("> " + kBase64Jis, 300000)},
    {"a quoted base64 Shift-JIS block", "You wrote:\n" + Repeat("> " + kBase64Sjis, 300000)},
    // 0xED40 is written back as 0xFA5C; the half-width kana stay.
    {"base64 Shift-JIS with a code written back as another",
     "Subject: x\n\n" + Repeat("ie+LY+1AgsyxsoyPDQqCxYK3gUIK\r\n", 300000)},
    {"escaped JIS lines", Repeat("=1B$B2q5D$N7o=1B(B abc\r\n", 300000)},
    {"a base64 block with blank lines inside",
     "Subject: x\n\n" + Repeat(kBase64Jis + kBase64Jis + "\n", 300000)},
    {"blank lines before and after a base64 block",
     "\n \r\n\n" + Repeat(kBase64Jis, 300000) + "\n\t\n\n  "},
    {"blank lines after a quoted base64 block",
     "You wrote:\n" + Repeat("> " + kBase64Sjis, 300000) + "\r\n\r\n"},
    {"soft breaks inside UTF-8 characters",
     Repeat("=E4=BC=9A=E8=AD=B0=E3=81=AF=E6=98=\r\n=8E=E6=97=A5=E3=81=A7=E3=81=99=E3=80=82\r\n",
            300000)},
    {"JIS shifted in across lines", Repeat("\x1B$B$3$l$O;n83\n3a3d3g3j3n3q3t3w\x1B(B\n", 300000)},
    {"ISO-2022-JP with a JIS X 0212 character",
     Repeat("\x1B$B2q5D\x1B(B x \x1B$(D\x30\x21\x1B(B\n", 300000)},
};

TEST(PartDecoder, StreamedLastPartGivesTheWholeRepair) {
    for (const auto& c : kInputs) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.bytes.size();
        // Around the sample the diagnosis compares chains on, and a few sizes in between.
        std::vector<std::size_t> cuts = {1, 7, 100, n / 3, n / 2, n - 1, n};
        for (std::size_t around : {std::size_t{24} << 10, std::size_t{256} << 10}) {
            for (std::size_t d = 0; d < 3; ++d) {
                cuts.push_back(std::min(n, around - d));
                cuts.push_back(std::min(n, around + d + 1));
            }
        }
        for (std::size_t cut : cuts) {
            const std::string_view in = std::string_view(c.bytes).substr(0, cut);
            const Candidate best = Repair(in);
            const RepairPart& last = best.parts.back();
            for (std::size_t chunk : {std::size_t{1} << 16, std::size_t{4093}, std::size_t{61}}) {
                PartDecoder part(best.unchanged ? RepairPart{} : last);
                std::string out = best.text.substr(0, last.outBegin);
                for (std::size_t pos = last.inBegin; pos < in.size(); pos += chunk)
                    part.Feed(in.substr(pos, chunk), out);
                part.Finish(out);
                ASSERT_TRUE(out == best.text)
                    << "cut at " << cut << ", chunks of " << chunk << ": " << out.size()
                    << " bytes against " << best.text.size();
            }
            // Asked for Shift-JIS, a chain that reads Shift-JIS writes it itself: the bytes
            // encoding the repair gives.
            PartDecoder sjis(best.unchanged ? RepairPart{} : last, true);
            std::string sjisOut;
            for (std::size_t pos = last.inBegin; pos < in.size(); pos += 4093)
                sjis.Feed(in.substr(pos, 4093), sjisOut);
            sjis.Finish(sjisOut);
            if (sjis.Sjis()) {
                EncodeStats stats;
                const std::string want =
                    EncodeUtf8ToCp932(std::string_view(best.text).substr(last.outBegin), &stats);
                ASSERT_TRUE(sjisOut == want) << "cut at " << cut << " in Shift-JIS";
                EXPECT_EQ(sjis.Unmappable(), stats.unmappable);
            }
            // Line breaks written by the chain itself, as the text file writer writes them.
            PartDecoder crLf(best.unchanged ? RepairPart{} : last, true);
            if (crLf.WriteCrLf(false)) {
                std::string crLfOut;
                for (std::size_t pos = last.inBegin; pos < in.size(); pos += 4093)
                    crLf.Feed(in.substr(pos, 4093), crLfOut);
                crLf.Finish(crLfOut);
                ASSERT_TRUE(crLfOut == WriteTextFile(sjisOut)) << "cut at " << cut << " in CR LF";
                EXPECT_EQ(crLf.FirstUnmappableLine(), sjis.FirstUnmappableLine());
            }
        }
    }
}

// Lines that are not UTF-8 read as Shift-JIS, each by itself, wherever they start.
TEST(PartDecoder, AsItStandsIsDecidedLineByLine) {
    const std::string in = "会議\n" + kSjisLine + "naïve\n";
    const std::string expected = "会議\n会議の件です。\nnaïve\n";
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
        PartDecoder part(RepairPart{});
        std::string out;
        part.Feed(std::string_view(in).substr(0, cut), out);
        part.Feed(std::string_view(in).substr(cut), out);
        part.Finish(out);
        ASSERT_EQ(out, expected) << "cut at " << cut;
        EXPECT_EQ(part.Invalid(), 0u);
    }
    EXPECT_EQ(Repair(in).text, expected);
}

} // namespace
} // namespace kevo
