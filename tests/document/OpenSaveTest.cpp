// Opening and saving mail files: the text a file becomes, the bytes a save writes, the size limit,
// and failures that must leave both the document and the earlier file as they were.

#include "DocTestSupport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kevo::test {
namespace {

using ::testing::HasSubstr;

// Compared in full with the message shown, so the half-width katakana must match exactly.
constexpr const char* kTooLarge = "ﾌｧｲﾙが大きすぎて開けません。";

// `file` is the raw bytes on disk and `text` what both the view and m_strOriginal must hold after
// reading.
struct OpenCase {
    const char* name;
    std::string file;
    std::string text;

    friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }
};

class OpenText : public DocFixture, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenText, FileBecomesText) {
    const OpenCase& c = GetParam();
    // An edited document first: a successful open clears the flag it finds set.
    m_view.UserEdit("before");
    std::string path = OpenFixture("mail.txt", c.file);

    EXPECT_EQ(m_view.m_text, c.text);
    // The text kept for Revert is the converted one: a file "abc" is remembered as "abc\r\n".
    EXPECT_EQ(m_doc.m_strOriginal, c.text);
    EXPECT_FALSE(m_doc.IsModified());
    EXPECT_EQ(m_doc.GetPathName(), path);
    EXPECT_EQ(m_doc.GetTitle(), "mail.txt");
    EXPECT_EQ(m_recent, std::vector<std::string>{path});
    EXPECT_TRUE(m_ui.m_shown.empty());
}

// "\n\n" shows that empty lines are kept, each LF becoming CR LF. "abc\r" still lacks a line
// break, so it gets CR LF after its CR. When 0x1A comes first, no text is left and no break is
// added.
INSTANTIATE_TEST_SUITE_P(
    Reading, OpenText,
    ::testing::Values(
        OpenCase{"Empty", "", ""}, OpenCase{"LastLineWithoutBreak", "abc", "abc\r\n"},
        OpenCase{"LfEnd", "abc\n", "abc\r\n"}, OpenCase{"CrLfEnd", "abc\r\n", "abc\r\n"},
        OpenCase{"LfLines", "a\nb\n", "a\r\nb\r\n"}, OpenCase{"TwoLfs", "\n\n", "\r\n\r\n"},
        OpenCase{"LoneCrStaysInLine", "a\rb\r\n", "a\rb\r\n"},
        OpenCase{"CrCrLf", "a\r\r\n", "a\r\r\n"}, OpenCase{"CrAtEnd", "abc\r", "abc\r\r\n"},
        OpenCase{"CtrlZEndsFile",
                 "ab\x1a"
                 "cd",
                 "ab\r\n"},
        OpenCase{"CtrlZFirst",
                 "\x1a"
                 "abc\r\n",
                 ""},
        OpenCase{"ShiftJisBytes", "\x82\xb1\x82\xf1\r\n", "\x82\xb1\x82\xf1\r\n"},
        OpenCase{"LongLastLine", std::string(256, 'x'), std::string(256, 'x') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocFixture, OpenAcceptsLargestFileAndRefusesOneByteMore) {
    std::string earlier = OpenFixture("earlier.txt", "earlier\r\n");

    std::string largest = m_dir / "largest.txt";
    // The limit counts the bytes of the file, not of the text. A file exactly that long with no
    // line break is accepted and becomes two bytes longer through the added CR LF.
    WriteBytes(largest, std::string(kMaxTextBytes, 'a'));
    ASSERT_TRUE(m_doc.OnOpenDocument(largest));
    EXPECT_EQ(m_view.m_text.size(), kMaxTextBytes + 2);
    EXPECT_EQ(m_doc.GetTitle(), "largest.txt");
    EXPECT_TRUE(m_ui.m_shown.empty());

    std::string tooLarge = m_dir / "too-large.txt";
    WriteBytes(tooLarge, std::string(kMaxTextBytes + 1, 'b'));
    // Sets the flag, so the clear flag below shows that the failed load reset the document.
    m_view.UserEdit("edited");
    EXPECT_FALSE(m_doc.OnOpenDocument(tooLarge));
    ASSERT_EQ(m_ui.m_shown.size(), 1u);
    EXPECT_EQ(m_ui.m_shown[0].text, kTooLarge);
    EXPECT_THAT(m_ui.m_shown[0].detail, HasSubstr(tooLarge));
    // The load had begun: the document is an empty untitled one, the text as loaded is kept.
    EXPECT_EQ(m_view.m_text, "");
    EXPECT_EQ(m_doc.GetTitle(), "Untitled");
    EXPECT_EQ(m_doc.GetPathName(), "");
    EXPECT_FALSE(m_doc.IsModified());
    // m_strOriginal is replaced only by a load that succeeds, so it still holds the largest file.
    // The recent list likewise lacks the refused one.
    EXPECT_EQ(m_doc.m_strOriginal, std::string(kMaxTextBytes, 'a') + "\r\n");
    EXPECT_EQ(m_recent, (std::vector<std::string>{earlier, largest}));
}

// What cannot be opened at all leaves the document exactly as it was.
class OpenRefused : public DocFixture {
protected:
    // Starts from a named document with an unsaved edit, so any loss of text, path, title or flag
    // would show. The recent list is emptied so that only the refused open could add to it.
    void SetUp() override {
        DocFixture::SetUp();
        m_loaded = OpenFixture("loaded.txt", "loaded\n");
        m_view.UserEdit("edited");
        m_recent.clear();
    }
    // Expects exactly one message, which names the path and holds `cause`. An ASSERT here returns
    // from the helper and not from the test that called it.
    void ExpectRefusedUnchanged(const std::string& path, const char* cause) {
        EXPECT_FALSE(m_doc.OnOpenDocument(path));
        ASSERT_EQ(m_ui.m_shown.size(), 1u);
        EXPECT_THAT(m_ui.m_shown[0].detail, HasSubstr(path));
        EXPECT_THAT(m_ui.m_shown[0].detail, HasSubstr(cause));
        EXPECT_EQ(m_view.m_text, "edited");
        EXPECT_EQ(m_view.m_rawLoads, 0);
        EXPECT_TRUE(m_doc.IsModified());
        EXPECT_EQ(m_doc.GetPathName(), m_loaded);
        EXPECT_EQ(m_doc.GetTitle(), "loaded.txt");
        EXPECT_EQ(m_doc.m_strOriginal, "loaded\r\n");
        EXPECT_TRUE(m_recent.empty());
    }

    std::string m_loaded;
};

TEST_F(OpenRefused, MissingFile) {
    // This is the start of the system's own text for ENOENT; the other refusals expect a Japanese
    // word for the kind of file.
    ExpectRefusedUnchanged(m_dir / "missing.txt", "No such file");
}

TEST_F(OpenRefused, Folder) {
    ExpectRefusedUnchanged(m_dir.Path(), "フォルダー");
}

// A reader that blocked on the pipe or read the device to its end would hang here.
TEST_F(OpenRefused, Fifo) {
    std::string fifo = m_dir / "fifo";
    // No writer ever opens this pipe, so an ordinary blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ExpectRefusedUnchanged(fifo, "パイプ");
}

TEST_F(OpenRefused, EndlessDevice) {
    // The device never reports an end, and its size is given as 0, so a check of the size alone
    // would not refuse it.
    ExpectRefusedUnchanged("/dev/zero", "デバイス");
}

TEST_F(OpenRefused, Socket) {
    std::string path = m_dir / "socket";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array. The strict comparison leaves room for the closing zero byte
    // that the copy below includes.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Binding is what creates the socket file; nobody needs to listen on it for the open to be
    // refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ExpectRefusedUnchanged(path, "ソケット");
    ::close(fd);
}

// Names are bytes of the file system: nothing in them is special to the document.
TEST_F(DocFixture, UnusualFileNamesKeptAsTheyAre) {
    // The names cover a space, Japanese text, an ampersand, a leading dash, a line break and a
    // name without an extension, which must not gain one on saving.
    for (const std::string name : {"with space.txt", "日本語のメール.txt", "a&b.txt",
                                   "-leading.txt", "new\nline.txt", "no-dot"}) {
        SCOPED_TRACE(name);
        std::string path = OpenFixture(name, "text\n");
        EXPECT_EQ(m_doc.GetPathName(), path);
        EXPECT_EQ(m_doc.GetTitle(), name);
        m_view.UserEdit("saved\n");
        ASSERT_TRUE(m_doc.DoSave(path));
        // The LF of the edit becomes CR LF in the file, which shows that the save really wrote
        // over the bytes OpenFixture had put there.
        EXPECT_EQ(ReadBytes(path), "saved\r\n");
        EXPECT_EQ(m_recent.back(), path);
    }
    EXPECT_TRUE(m_ui.m_shown.empty());
}

// The recent-file list and later saves need the full path, also when given a relative one.
TEST_F(DocFixture, RelativePathBecomesFull) {
    WriteBytes(m_dir / "rel.txt", "x");
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());
    bool opened = m_doc.OnOpenDocument("./rel.txt");
    // The current folder belongs to the whole process. It is put back before the ASSERT, which
    // could otherwise leave the following tests in a folder that is about to be removed.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(opened);
    // The "./" is gone from the stored path, not just prefixed with the folder.
    EXPECT_EQ(m_doc.GetPathName(), m_dir / "rel.txt");
    EXPECT_EQ(m_recent, std::vector<std::string>{m_dir / "rel.txt"});
}

// `text` is what the view holds at the save and `file` the bytes that must reach the disk.
struct SaveCase {
    const char* name;
    std::string text;
    std::string file;

    friend void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }
};

class SaveText : public DocFixture, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveText, TextBecomesFile) {
    const SaveCase& c = GetParam();
    std::string loaded = OpenFixture("loaded.txt", "loaded");
    std::string path = m_dir / "saved.txt";
    // Longer than any expected result, so a save that did not cut off the old content would fail
    // the comparison.
    WriteBytes(path, "an earlier, longer file that the save replaces\r\n");
    m_view.UserEdit(c.text);
    // Drops the entry made by opening the first file, so the list below shows what the save alone
    // adds.
    m_recent.clear();

    ASSERT_TRUE(m_doc.DoSave(path));
    EXPECT_EQ(ReadBytes(path), c.file);
    EXPECT_FALSE(m_doc.IsModified());
    EXPECT_EQ(m_doc.GetPathName(), path);
    EXPECT_EQ(m_doc.GetTitle(), "saved.txt");
    EXPECT_EQ(m_recent, std::vector<std::string>{path});
    // Saving does not move the point Revert goes back to.
    EXPECT_EQ(m_doc.m_strOriginal, "loaded\r\n");
    // The conversion applies to the file and not to the view: for "a\nb" the view keeps its bare
    // LF while the file gets "a\r\nb".
    EXPECT_EQ(m_view.m_text, c.text);
    EXPECT_TRUE(m_ui.m_shown.empty());
    EXPECT_EQ(ListDir(m_dir.Path()), (std::set<std::string>{"loaded.txt", "saved.txt"}));
}

// In the last row the first LF already follows a CR and stays as it is, while the two at the end
// get one each, so 7 bytes become 9.
INSTANTIATE_TEST_SUITE_P(
    Writing, SaveText,
    ::testing::Values(SaveCase{"CrLfKeptNothingAdded", "a\r\nb", "a\r\nb"},
                      SaveCase{"LoneLfGetsCr", "a\nb", "a\r\nb"},
                      SaveCase{"EmptyEmptiesFile", "", ""}, SaveCase{"LoneCrKept", "a\rb", "a\rb"},
                      SaveCase{"LfAfterCrCr", "a\r\r\nb\n\n", "a\r\r\nb\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocFixture, SaveAndOpenAgainNeverAddsCr) {
    std::string path = m_dir / "trip.txt";
    // The first start is already settled. The second is saved as "x\r\ny" and gains its final CR
    // LF on reading, so both reach the same text after one trip.
    for (const std::string start : {"x\r\ny\r\n", "x\ny"}) {
        m_view.UserEdit(start);
        ASSERT_TRUE(m_doc.DoSave(path));
        ASSERT_TRUE(m_doc.OnOpenDocument(path));
        const std::string settled = m_view.m_text;
        EXPECT_EQ(settled, "x\r\ny\r\n") << "from " << start;
        // From here on nothing may change. A writer that put a CR before an LF already having one
        // would add a byte per line in every round.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(m_doc.DoSave(path));
            EXPECT_EQ(ReadBytes(path), settled);
            ASSERT_TRUE(m_doc.OnOpenDocument(path));
            EXPECT_EQ(m_view.m_text, settled);
        }
    }
}

// Each way a save can fail, with an earlier file at the target where there can be one: the save
// reports failure, the earlier file is byte for byte what it was, nothing is left beside it, and
// the document keeps its flag, path and title.
class SaveFailure : public DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        m_loaded = OpenFixture("loaded.txt", "loaded\r\n");
        // Leaves the document modified and named, the state a failed save has to keep. The unsaved
        // edit also makes a wrongly cleared flag visible.
        m_view.UserEdit("new text\n");
        m_recent.clear();
    }
    // Covers the report and the document. What happened to the files is checked by each test,
    // since the targets differ.
    void ExpectFailedUnchanged(const std::string& target, const char* message) {
        EXPECT_FALSE(m_doc.DoSave(target));
        ASSERT_EQ(m_ui.m_shown.size(), 1u);
        EXPECT_EQ(m_ui.m_shown[0].text, message);
        EXPECT_THAT(m_ui.m_shown[0].detail, HasSubstr(target));
        EXPECT_TRUE(m_doc.IsModified());
        EXPECT_EQ(m_doc.GetPathName(), m_loaded);
        EXPECT_EQ(m_doc.GetTitle(), "loaded.txt");
        EXPECT_TRUE(m_recent.empty());
    }

    std::string m_loaded;
};

TEST_F(SaveFailure, MissingFolder) {
    std::string target = m_dir / "no-such-folder/mail.txt";
    ExpectFailedUnchanged(target, "Open Error");
    // The save must not create the missing folder on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "no-such-folder"));
}

TEST_F(SaveFailure, TargetIsFolder) {
    std::string target = m_dir / "folder";
    std::filesystem::create_directory(target);
    ExpectFailedUnchanged(target, "Open Error");
    // The folder must survive as a folder and not be replaced by the file meant for its name.
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(ListDir(m_dir.Path()), (std::set<std::string>{"folder", "loaded.txt"}));
}

TEST_F(SaveFailure, PathThroughRegularFile) {
    // Uses the loaded file as if it were a folder, so the path cannot be resolved, and the file
    // itself must come out untouched.
    ExpectFailedUnchanged(m_loaded + "/mail.txt", "Open Error");
    EXPECT_EQ(ReadBytes(m_loaded), "loaded\r\n");
}

TEST_F(SaveFailure, WriteFailsPartWay) {
    std::string target = m_dir / "big.txt";
    WriteBytes(target, "earlier\r\n");
    // 20000 bytes, well past the 8192 at which the fault below sets in; a shorter text would be
    // written in full.
    m_view.UserEdit(std::string(20000, 'z'));
    // Lets writes through until 8192 bytes are out and then reports a full disk, so the failure
    // falls in the middle of the file. The message is therefore the one for writing, not "Open
    // Error".
    AtomicFileWriter::s_writeFault = [](std::size_t written) {
        return written >= 8192 ? ENOSPC : 0;
    };
    ExpectFailedUnchanged(target, "ﾌｧｲﾙに書き込めません。");
    EXPECT_THAT(m_ui.m_shown[0].detail, HasSubstr(std::strerror(ENOSPC)));
    EXPECT_EQ(ReadBytes(target), "earlier\r\n");
    EXPECT_EQ(ListDir(m_dir.Path()), (std::set<std::string>{"big.txt", "loaded.txt"}));
}

// Root writes through permissions, so a read-only folder has to be a read-only mount.
TEST_F(SaveFailure, ReadOnlyFolder) {
    std::string mountPoint = m_dir / "ro";
    std::filesystem::create_directory(mountPoint);
    ScopedTmpfs fs;
    if (auto why = fs.Mount(mountPoint, "size=64k"))
        GTEST_SKIP() << *why;
    std::string target = mountPoint + "/mail.txt";
    // Has to be written before the remount, after which nothing in the folder can be changed.
    WriteBytes(target, "earlier\r\n");
    ASSERT_TRUE(fs.RemountReadOnly());

    // The message is the one for opening, because on a read-only mount the save fails before any
    // byte is written.
    ExpectFailedUnchanged(target, "Open Error");
    EXPECT_EQ(ReadBytes(target), "earlier\r\n");
    EXPECT_EQ(ListDir(mountPoint), std::set<std::string>{"mail.txt"});
}

// Save on a file that can no longer be written offers Save As instead of failing.
TEST_F(DocFixture, SaveOfReadOnlyFileAsksForAnotherName) {
    std::string mountPoint = m_dir / "ro";
    std::filesystem::create_directory(mountPoint);
    ScopedTmpfs fs;
    if (auto why = fs.Mount(mountPoint, "size=64k"))
        GTEST_SKIP() << *why;
    std::string path = mountPoint + "/mail.txt";
    WriteBytes(path, "earlier\r\n");
    ASSERT_TRUE(fs.RemountReadOnly());
    // Reading still works on the read-only mount, so the document gets this path as its own and
    // Save will aim at it.
    ASSERT_TRUE(m_doc.OnOpenDocument(path));
    m_view.UserEdit("edited\r\n");

    // Lies outside the mount, in the writable part of the temporary folder, so the save under the
    // new name can succeed.
    std::string copy = m_dir / "copy.txt";
    m_ui.m_fileAnswers.push_back(copy);
    m_doc.OnFileSave();
    ASSERT_EQ(m_ui.m_dialogs.size(), 1u);
    // The dialog proposes the full current path, where an untitled document proposes its title.
    EXPECT_EQ(m_ui.m_dialogs[0].initialName, path);
    EXPECT_EQ(ReadBytes(copy), "edited\r\n");
    EXPECT_EQ(ReadBytes(path), "earlier\r\n");
    EXPECT_EQ(m_doc.GetTitle(), "copy.txt");
    // The user sees the dialog and no error message, although the original path could not be
    // written.
    EXPECT_TRUE(m_ui.m_shown.empty());
}

TEST_F(SaveFailure, DiskFull) {
    std::string mountPoint = m_dir / "small";
    std::filesystem::create_directory(mountPoint);
    ScopedTmpfs fs;
    // Uses a file system that really fills up instead of the write fault, so the error comes from
    // the system itself.
    if (auto why = fs.Mount(mountPoint, "size=64k"))
        GTEST_SKIP() << *why;
    std::string target = mountPoint + "/mail.txt";
    WriteBytes(target, "earlier\r\n");
    // 256 * 1024 is 262144 bytes, four times the size of the mount, while the earlier file fits
    // easily.
    m_view.UserEdit(std::string(256 * 1024, 'z'));

    ExpectFailedUnchanged(target, "ﾌｧｲﾙに書き込めません。");
    EXPECT_THAT(m_ui.m_shown[0].detail, HasSubstr(std::strerror(ENOSPC)));
    EXPECT_EQ(ReadBytes(target), "earlier\r\n");
    // Any partly written output must be gone as well, or it would go on filling the small disk.
    EXPECT_EQ(ListDir(mountPoint), std::set<std::string>{"mail.txt"});
}

TEST_F(DocFixture, SaveOfUntitledAsksForNameWithAllFilesFilter) {
    m_view.UserEdit("text");
    std::string path = m_dir / "chosen.txt";
    m_ui.m_fileAnswers.push_back(path);
    m_doc.OnFileSave();

    ASSERT_EQ(m_ui.m_dialogs.size(), 1u);
    const FileDialogRequest& r = m_ui.m_dialogs[0];
    EXPECT_FALSE(r.open);
    // There is no path yet, so the title serves as the proposed name.
    EXPECT_EQ(r.initialName, "Untitled");
    EXPECT_EQ(r.defaultExt, "");
    EXPECT_EQ(r.filterPattern, "*");
    EXPECT_TRUE(r.overwritePrompt);
    // No line break is added on saving; it would appear only when the file is read again.
    EXPECT_EQ(ReadBytes(path), "text");
    EXPECT_EQ(m_doc.GetTitle(), "chosen.txt");
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(DocFixture, SaveOfNamedDocumentAsksNothing) {
    std::string path = OpenFixture("named.txt", "a\n");
    m_view.UserEdit("b\n");
    m_doc.OnFileSave();
    // A document that has a path is written straight back to it.
    EXPECT_TRUE(m_ui.m_dialogs.empty());
    EXPECT_EQ(ReadBytes(path), "b\r\n");
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(DocFixture, SaveAsCancelledChangesNothing) {
    std::string path = OpenFixture("named.txt", "a\n");
    m_view.UserEdit("b\n");
    m_ui.m_fileAnswers.push_back(std::nullopt);
    m_doc.OnFileSaveAs();
    ASSERT_EQ(m_ui.m_dialogs.size(), 1u);
    EXPECT_EQ(m_ui.m_dialogs[0].initialName, path);
    // The bare LF proves that nothing was written, since a save would have turned it into CR LF.
    EXPECT_EQ(ReadBytes(path), "a\n");
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_EQ(m_doc.GetTitle(), "named.txt");
    EXPECT_TRUE(m_ui.m_shown.empty());
}

TEST_F(DocFixture, SaveAsMovesDocumentToNewName) {
    std::string first = OpenFixture("first.txt", "a\n");
    std::string second = m_dir / "second.txt";
    m_ui.m_fileAnswers.push_back(second);
    // Works on an unmodified document too: the text is written even though nothing was edited.
    m_doc.OnFileSaveAs();
    EXPECT_EQ(m_doc.GetPathName(), second);
    EXPECT_EQ(m_doc.GetTitle(), "second.txt");
    // The old name stays in the list and the new one is added after it.
    EXPECT_EQ(m_recent, (std::vector<std::string>{first, second}));
    EXPECT_EQ(ReadBytes(second), "a\r\n");
}

struct SaveModifiedCase {
    const char* name;
    bool edited;
    // Empty when no question may be asked. An unexpected question then finds no answer queued and
    // fails the test in CScriptedUi.
    std::optional<SaveChangesAnswer> answer;
    // What SaveModified must return: true when the caller may go on and replace the document,
    // false when it must stop.
    bool goOn;
    const char* fileAfter;

    friend void PrintTo(const SaveModifiedCase& c, std::ostream* os) { *os << c.name; }
};

class SaveModifiedQuestion : public DocFixture,
                             public ::testing::WithParamInterface<SaveModifiedCase> {};

TEST_P(SaveModifiedQuestion, AnswerDecides) {
    const SaveModifiedCase& c = GetParam();
    std::string path = OpenFixture("mail.txt", "old\r\n");
    if (c.edited)
        m_view.UserEdit("new\r\n");
    if (c.answer)
        m_ui.m_saveAnswers.push_back(*c.answer);

    EXPECT_EQ(m_doc.SaveModified(), c.goOn);
    // The question carries the title of the document and is asked once, or not at all when nothing
    // was edited.
    EXPECT_EQ(m_ui.m_questions,
              c.answer ? std::vector<std::string>{"mail.txt"} : std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(path), c.fileAfter);
}

// No and Cancel both leave the old file; they differ in whether the caller goes on. Yes goes on as
// well, but with the new text on disk.
INSTANTIATE_TEST_SUITE_P(
    Answers, SaveModifiedQuestion,
    ::testing::Values(SaveModifiedCase{"Unmodified", false, std::nullopt, true, "old\r\n"},
                      SaveModifiedCase{"Yes", true, SaveChangesAnswer::Yes, true, "new\r\n"},
                      SaveModifiedCase{"No", true, SaveChangesAnswer::No, true, "old\r\n"},
                      SaveModifiedCase{"Cancel", true, SaveChangesAnswer::Cancel, false,
                                       "old\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocFixture, SaveModifiedStopsWhenTheSaveFails) {
    m_view.UserEdit("text");
    m_ui.m_saveAnswers.push_back(SaveChangesAnswer::Yes);
    // The document is untitled, so Yes leads on to the file dialog, and the chosen folder does not
    // exist. The failed save has to count as a stop, or the caller would throw away the edit the
    // user asked to keep.
    m_ui.m_fileAnswers.push_back(m_dir / "missing/mail.txt");
    EXPECT_FALSE(m_doc.SaveModified());
    EXPECT_EQ(m_ui.m_questions, std::vector<std::string>{"Untitled"});
    EXPECT_TRUE(m_doc.IsModified());
}

} // namespace
} // namespace kevo::test
