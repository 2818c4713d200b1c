/*
 * Checks that an mbox is cut into messages at the right lines and that messages written back give
 * a file that is cut the same way again. Split drives the splitter as a reader of a file would:
 * feed a chunk, take out what is complete, and ask for the rest at the end. Since a chunk can end
 * inside a separator or between CR and LF, the tests go through the possible chunk and piece sizes
 * and expect the same result from each. The round trip then joins both directions, from Split to
 * AppendMboxMessage and back.
 */
#include "Mailbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevo {
namespace {

// Puts separator and message into one string with a bar between, so a single comparison covers
// both. chunk must not be 0, or the loop would never move on.
std::vector<std::string> Split(const std::string& mbox, std::size_t chunk) {
    MboxSplitter splitter;
    std::vector<std::string> got;
    std::string from, message;
    for (std::size_t p = 0; p < mbox.size(); p += chunk) {
        splitter.Feed(std::string_view(mbox).substr(p, chunk));
        // One chunk can complete several messages, so the splitter is emptied before it is fed
        // again. false says that more input may follow.
        while (splitter.Next(from, message, false))
            got.push_back(from + "|" + message);
    }
    // Only the end of the input shows that the last message is complete, so it comes out with
    // true.
    while (splitter.Next(from, message, true))
        got.push_back(from + "|" + message);
    return got;
}

TEST(Mbox, SplitAtEveryChunkSize) {
    const std::string mbox = "From a@b Mon Jan 1 00:00:00 2024\nSubject: 1\n\nbody\n>From x\n"
                             "From inside a line is text\n\n"
                             "From c@d Mon Jan 1 00:00:00 2024\nSubject: 2\n\nsecond\n";
    // Size 1 cuts between any two bytes, the largest size feeds the whole file at once.
    for (std::size_t chunk = 1; chunk <= mbox.size(); ++chunk) {
        const std::vector<std::string> got = Split(mbox, chunk);
        ASSERT_EQ(got.size(), 2u) << chunk;
        EXPECT_EQ(got[0], "From a@b Mon Jan 1 00:00:00 2024\n|Subject: 1\n\nbody\n>From x\n"
                          "From inside a line is text\n\n");
        EXPECT_EQ(got[1], "From c@d Mon Jan 1 00:00:00 2024\n|Subject: 2\n\nsecond\n");
    }
    EXPECT_TRUE(LooksLikeMbox(mbox));
    // The line starts with "From " but has no date, and that is not enough.
    EXPECT_FALSE(LooksLikeMbox("From me to you\nhello\n"));
}

TEST(Mbox, FromLines) {
    // The date at the end decides: the seconds may be missing and a zone may stand before the
    // year, but a line without time or without year is text. The line end itself is not needed.
    const struct {
        const char* line;
        bool from;
    } cases[] = {
        {"From a@b Mon Jan 1 00:00:00 2024\n", true},
        {"From a@b Mon Dec  7 10:15:00 2026\r\n", true},
        {"From a@b Mon Jan 1 00:00 2024", true},
        {"From a@b Thu Dec 17 10:15:00 JST 2026", true},
        {"From a@b Thu Dec 17 10:15:00 +0900 2026", true},
        {"From \"a b\"@c Thu Dec 17 10:15:00 2026", true},
        {"From  Thu Dec 17 10:15:00 2026", true}, // no sender, as some programs write
        {"From MAILER-DAEMON Fri Jul  8 12:08:34 2011", true},
        {"From here on, the meeting is on Monday", false},
        {"From me to you", false},
        {"From a@b Mon Jan 1 2024", false},
        {"from a@b Mon Jan 1 00:00:00 2024", false},
        {">From a@b Mon Jan 1 00:00:00 2024", false},
        {"From a@b Mon Jan 1 00:00:00", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFromLine(c.line), c.from) << c.line;
}

TEST(Mbox, SeparatorsWithOrWithoutBlankLineAtEveryChunkSize) {
    // The first message ends without a blank line and holds a "From " line just before the real
    // separator; the third has no line end. A blank line in front of a separator stays with the
    // message before it.
    const std::string mbox = "From a@b Mon Jan 1 00:00:00 2024\nSubject: 1\n\nbody\n"
                             "From here on, text\n"
                             "From c@d Mon Jan 1 00:00:00 2024\nSubject: 2\n\nsecond\n\n"
                             "From e@f Mon Jan 1 00:00:00 2024\nSubject: 3\n\nthird";
    for (std::size_t chunk = 1; chunk <= mbox.size(); ++chunk) {
        const std::vector<std::string> got = Split(mbox, chunk);
        ASSERT_EQ(got.size(), 3u) << chunk;
        EXPECT_EQ(got[0],
                  "From a@b Mon Jan 1 00:00:00 2024\n|Subject: 1\n\nbody\nFrom here on, text\n");
        EXPECT_EQ(got[1], "From c@d Mon Jan 1 00:00:00 2024\n|Subject: 2\n\nsecond\n\n");
        EXPECT_EQ(got[2], "From e@f Mon Jan 1 00:00:00 2024\n|Subject: 3\n\nthird");
    }
}

TEST(Mbox, DecidedByTheFirstLine) {
    std::string longHeader = "From a@b Mon Jan 1 00:00:00 2024\n";
    // 200 header lines and no blank line after them: the answer cannot wait for the end of the
    // header.
    for (int i = 0; i < 200; ++i)
        longHeader += "Received: from relay" + std::to_string(i) + ".example.jp by mx\n";
    EXPECT_TRUE(LooksLikeMbox(longHeader));
    EXPECT_TRUE(LooksLikeMbox("From a@b Mon Jan 1 00:00:00 2024\r\nSubject: x\r\n"));
    EXPECT_FALSE(LooksLikeMbox("From me to you\nhello\n"));
    EXPECT_FALSE(LooksLikeMbox("Subject: x\n\nFrom a@b Mon Jan 1 00:00:00 2024\n"));
}

// What is split and written back is the same file, in either line end; whatever a message holds,
// it is read back as one message.
TEST(Mbox, WrittenBackUnchangedAndCountKept) {
    for (const std::string eol : {"\n", "\r\n"}) {
        const std::string from = "From a@b Mon Jan 1 00:00:00 2024" + eol;
        const std::string mbox = from + "Subject: 1" + eol + eol + ">From quoted" + eol + eol +
                                 from + "Subject: 2" + eol + eol + "x" + eol + eol;
        std::string written;
        for (const std::string& m : Split(mbox, 7)) {
            // The separators used here hold no bar, so the first one found is the one Split put
            // in.
            const std::size_t bar = m.find('|');
            AppendMboxMessage(written, m.substr(0, bar), m.substr(bar + 1));
        }
        EXPECT_EQ(written, mbox);
    }
    // A rewritten message that grew a separator-like line, and one without a last line end.
    std::string written;
    // Both "From " lines get a ">", also the one without a date. The missing line end is added,
    // then the blank line that closes a message.
    AppendMboxMessage(written, "From a@b Mon Jan 1 00:00:00 2024\n",
                      "Subject: 1\n\nFrom b@c Mon Jan 1 00:00:00 2024\nFrom here");
    AppendMboxMessage(written, "From a@b Mon Jan 1 00:00:00 2024", "Subject: 2\n\nx\n");
    EXPECT_EQ(written, "From a@b Mon Jan 1 00:00:00 2024\nSubject: 1\n\n"
                       ">From b@c Mon Jan 1 00:00:00 2024\n>From here\n\n"
                       "From a@b Mon Jan 1 00:00:00 2024\nSubject: 2\n\nx\n\n");
    EXPECT_EQ(Split(written, 5).size(), 2u);
}

// A message written in pieces (as a large one is, while it is rewritten) comes out as written
// whole, however the pieces cut its lines, its "From " lines and its line ends.
TEST(Mbox, WrittenInPiecesAsWhole) {
    const std::string from = "From a@b Mon Jan 1 00:00:00 2024\n";
    // Among the cuts that matter: "From" without its space, which must not be quoted, a message
    // ending right after "From ", and a separator that lacks its line end.
    const std::pair<std::string, std::string> cases[] = {
        {from, "Subject: 1\n\nFrom here\nFrom\nFrom\n\n"},
        {from, "Subject: 1\r\n\r\nFrom here\r\nx\r\nFrom there"},
        {"From a@b Mon Jan 1 00:00:00 2024", "Subject: 2\r\n\r\nno line end"},
        {from, "\nFrom "},
        {from, "x"},
        {from, ""},
        {"", "From x\n"},
    };
    for (const auto& [fromLine, message] : cases) {
        std::string whole;
        AppendMboxMessage(whole, fromLine, message);
        for (std::size_t piece = 1; piece <= message.size(); ++piece) {
            std::string written;
            const MailSink sink = [&written](std::string_view p) { written += p; };
            // A new writer for each piece size, as it carries the state of a half seen line from
            // one Add to the next.
            MboxMessageWriter writer(fromLine, sink);
            for (std::size_t p = 0; p < message.size(); p += piece)
                writer.Add(std::string_view(message).substr(p, piece));
            // Whether the message ended with a line end is known only now, so what is still owed
            // is written here.
            writer.Finish();
            EXPECT_EQ(written, whole) << message << ", pieces of " << piece;
        }
    }
}

} // namespace
} // namespace kevo
