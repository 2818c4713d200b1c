// Cutting a text into parts: runs of the base64 alphabet that are no base64 stay text, and the
// blocks among them are still found.

#include "Diagnose.h"

#include <gtest/gtest.h>

#include <string>

namespace kevo {
namespace {

const std::string kHexLines = "da39a3ee5e6b4b0d3255bfef95601890afd80709\n"
                              "356a192b7913b04c54574d18c28d46e6395428ab\n"
                              "da4b9237bacccdf19c0760cab7aec4a8359010b0\n"
                              "77de68daecd823babbb58edb1c8e14d7106e83bb\n";
// A short letter in JIS, base64 in lines wider than the hex lines.
const std::string kBlock =
    "GyRCMnE1RCRPTEBGfCROOGE4ZTswO34kKyRpJEckOSEjGyhCChskQiRoJG0kNyQvJCo0aiQkJDck\n"
    "XiQ5ISMbKEIK\n";
const std::string kLetter = "会議は明日の午後三時からです。\nよろしくお願いします。\n";

TEST(Cut, BlocksAmongHexLinesAreFound) {
    const struct {
        const char* what;
        std::string in, expected;
    } cases[] = {
        {"hex lines alone", kHexLines, kHexLines},
        {"a block below hex lines", kHexLines + kBlock, kHexLines + kLetter},
        {"a block between hex lines", kHexLines + kBlock + kHexLines,
         kHexLines + kLetter + kHexLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Repair(c.in).text, c.expected);
    }
}

// No part boundary falls inside a character: blank lines inside a base64 block (whose lines
// carry 57 bytes, so the seam goes through a character), and soft breaks inside an escape run.
TEST(Cut, NoSeamInsideACharacter) {
    // "会議の件、了解しました。資料は明日までに送ります。" in Shift-JIS, base64 in lines of 20.
    const std::string sjisLines = "ie+LY4LMjI+BQZe5ifCC\n"
                                  "tYLcgrWCvYFCjpGXv4LN\n"
                                  "lr6T+oLcgsWCyZGXguiC\n"
                                  "3IK3gUI=\n";
    const std::string sjisText = "会議の件、了解しました。資料は明日までに送ります。\n";
    const struct {
        const char* what;
        std::string in, expected;
    } cases[] = {
        {"a blank line inside a base64 block", kBlock.substr(0, 77) + "\n" + kBlock.substr(77),
         kLetter},
        {"blank lines inside a Shift-JIS block",
         sjisLines.substr(0, 21) + "\n\n" + sjisLines.substr(21, 21) + "\r\n" +
             sjisLines.substr(42),
         sjisText},
        {"a quoted blank line inside a quoted block",
         "> " + kBlock.substr(0, 77) + ">\n> " + kBlock.substr(77),
         "> 会議は明日の午後三時からです。\n> よろしくお願いします。\n"},
        {"a word after a blank line below a full block stays text",
         kBlock.substr(0, 77) + "\nThanks\n",
         Repair(kBlock.substr(0, 77)).text + "\nThanks\n"},
        // "これは試験です。" then kanji whose JIS codes are all letters and digits, the escape
        // still open from the line before.
        {"a JIS line of letters and digits, shifted in on the line above",
         "\x1B$B$3$l$O;n83$G$9!#\n3a3d3g3j3n3q3t3w3z3C3F3I3L3O\n$G$9!#\x1B(B\n",
         "これは試験です。\n梶割括滑且椛株蒲噛鈎各撹殻穫\nです。\n"},
        {"a soft break inside a UTF-8 character",
         "=E4=BC=9A=E8=AD=B0=E3=81=AF=E6=98=\n=8E=E6=97=A5=E3=81=A7=E3=81=99=E3=80=82\n",
         "会議は明日です。\n"},
        {"a soft break inside a Shift-JIS character",
         "=89=EF=8B=63=82=CD=96=BE=93=FA=82=\n=C5=82=B7=81=42\n", "会議は明日です。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Repair(c.in).text, c.expected);
    }
}

} // namespace
} // namespace kevo
