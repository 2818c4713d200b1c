/*
 * Checks the recent file list on its own and against a profile held in memory: order, size limit,
 * duplicates, path comparison, storage and menu captions. The list keeps the newest path at index
 * 0, and adding a known path moves it there. ReadList fills the list from a parsed profile and
 * WriteList replaces the section in it, so the stored form is checked through Serialize without a
 * file.
 */
#include "RecentFileList.h"

#include "ProfileFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kevo;

TEST(RecentFileList, MostRecentFirstMovedNotRepeated) {
    CRecentFileList list;
    for (int i = 1; i <= 17; ++i)
        list.Add("/f/" + std::to_string(i) + ".txt");
    ASSERT_EQ(list.Count(), 16);
    EXPECT_EQ(list[0], "/f/17.txt");
    EXPECT_EQ(list[15], "/f/2.txt"); // the first one fell off

    // The path is known in another case, so the old entry moves to the front and takes the new
    // spelling, and the count stays at 16.
    list.Add("/F/5.TXT");
    EXPECT_EQ(list.Count(), 16);
    EXPECT_EQ(list[0], "/F/5.TXT");
    EXPECT_EQ(list.Find("/f/5.txt"), 0);
    EXPECT_EQ(list[1], "/f/17.txt");

    // An empty path is ignored and does not push anything down.
    list.Add("");
    EXPECT_EQ(list[0], "/F/5.TXT");

    list.Remove(0);
    EXPECT_EQ(list[0], "/f/17.txt");
    EXPECT_EQ(list.Count(), 15);
    // Fifteen entries remain, so valid indices run from 0 to 14. Both 15 and -1 lie outside and
    // change nothing, while 14 below removes the oldest, /f/2.txt.
    list.Remove(15);
    list.Remove(-1);
    EXPECT_EQ(list.Count(), 15);
    list.Remove(14);
    EXPECT_EQ(list.Count(), 14);
    EXPECT_EQ(list.Find("/f/2.txt"), -1);
    EXPECT_EQ(list.Find("/f/3.txt"), 13);
}

TEST(RecentFileList, PathsComparedWithoutRegardToCase) {
    struct Case {
        std::string a, b;
        bool same;
    };
    // Case folding reaches beyond ASCII, but hiragana and katakana are different letters and not
    // two cases of one. Bytes that are not UTF-8 must match exactly, while the letters around them
    // still fold.
    const std::vector<Case> cases = {
        {"/tmp/Mail.TXT", "/tmp/mail.txt", true},
        {"/tmp/\xC3\x84rger.txt", "/tmp/\xC3\xA4rger.txt", true},  // Ä ä
        {"/tmp/\xEF\xBC\xA1.txt", "/tmp/\xEF\xBD\x81.txt", true},  // fullwidth Ａ ａ
        {"/tmp/\xE3\x81\x82.txt", "/tmp/\xE3\x82\xA2.txt", false}, // あ is not ア
        {"/tmp/a.txt", "/tmp/a.txt2", false},
        {"/tmp/\xFF"
         "A",
         "/tmp/\xFF"
         "a",
         true}, // bytes that are not UTF-8
        {"/tmp/\xFF", "/tmp/\xFE", false},
        {"/tmp/\xE3\x81", "/tmp/\xE3\x81\x82", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(SamePathIgnoringCase(c.a, c.b), c.same);
        EXPECT_EQ(SamePathIgnoringCase(c.b, c.a), c.same);
    }
}

TEST(RecentFileList, ProfileSectionRewrittenWhole) {
    CProfileFile profile;
    profile.Parse("[Recent File List]\r\n"
                  "File1=/a.txt\r\n"
                  "File2=/b.txt\r\n"
                  "File3=/c.txt\r\n"
                  "Other=x\r\n");
    CRecentFileList list;
    list.ReadList(profile);
    ASSERT_EQ(list.Count(), 3);
    list.Remove(2);
    list.Add("/tmp/line\nbreak.txt"); // cannot be a profile line
    list.Add("-leading dash & more.txt");
    list.WriteList(profile);
    // The path with a line break is skipped without leaving a gap, so /a.txt becomes File2.
    // Other=x goes too, because the whole section is replaced.
    EXPECT_EQ(profile.Serialize(), "[Recent File List]\r\n"
                                   "File1=-leading dash & more.txt\r\n"
                                   "File2=/a.txt\r\n"
                                   "File3=/b.txt\r\n");

    CRecentFileList shorter(4);
    shorter.ReadList(profile);
    EXPECT_EQ(shorter.Count(), 3);
    shorter.Remove(0);
    shorter.Remove(0);
    shorter.Remove(0);
    shorter.WriteList(profile);
    // An empty list removes the section header as well.
    EXPECT_EQ(profile.Serialize(), "");
}

TEST(RecentFileList, MenuText) {
    CRecentFileList list;
    // Counts down so that /f/1 is added last and ends up at index 0.
    for (int i = 12; i >= 1; --i)
        list.Add("/f/" + std::to_string(i));
    // The ampersand marks the access key: digits 1 to 9 for the first nine entries, 0 for the
    // tenth, and none from the eleventh on. Index 12 is past the twelve entries and gives an empty
    // text.
    EXPECT_EQ(list.MenuText(0), u"&1 /f/1"_qs);
    EXPECT_EQ(list.MenuText(8), u"&9 /f/9"_qs);
    EXPECT_EQ(list.MenuText(9), u"1&0 /f/10"_qs);
    EXPECT_EQ(list.MenuText(10), u"11 /f/11"_qs);
    EXPECT_EQ(list.MenuText(12), u""_qs);

    CRecentFileList special;
    special.Add("/tmp/a&b\n\tc\x7F.txt");
    // The path's own ampersand is doubled so that it is shown and not taken as an access key.
    // Control characters become visible symbols, LF as U+240A and tab as U+2409, which keeps the
    // caption on one line.
    EXPECT_EQ(special.MenuText(0), u"&1 /tmp/a&&b\u240A\u2409c\u2421.txt"_qs);
    special.Add("/tmp/\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB.txt");
    EXPECT_EQ(special.MenuText(0), u"&1 /tmp/\u30E1\u30FC\u30EB.txt"_qs);
}
