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

} // namespace
} // namespace kevo
