// A damaged profile file read, written and read again gives the same settings: what the program
// saw at start is what it finds at the next start.

#include "ProfileFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DamagedProfile, WrittenThenReadGivesTheSameKeys) {
    // A byte-order mark in the middle of a damaged file (two files run together, say): the line
    // is not a section header there, but once the damaged line before it is dropped it comes
    // first in the written file, where the reader skips the mark and finds a header.
    const std::string damaged = "garbage line\r\n"
                                "\xEF\xBB\xBF[Settings]=\r\n"
                                "PreviewPages=2\r\n";
    kevo::CProfileFile first;
    first.Parse(damaged);
    kevo::CProfileFile second;
    second.Parse(first.Serialize());
    EXPECT_EQ(second.Serialize(), first.Serialize());
    EXPECT_EQ(second.GetString("Settings", "PreviewPages"),
              first.GetString("Settings", "PreviewPages"));
}

} // namespace
