// The repair commands as the shell sends them: the modified flag each event leaves, the text each
// repair puts into the view, Revert, routing, and the export of decoded bytes.

#include "DocTestSupport.h"

#include "Base64.h"
#include "CommandIds.h"
#include "EscapedJis.h"

#include <functional>

namespace kevo::test {
namespace {

using ::testing::HasSubstr;

// Escaped JIS for "こんにちは" and its Shift-JIS.
const std::string kEscapedJis = "=1B$B$3$s$K$A$O=1B(J";
// Two bytes for each of the five characters: the pair $3 in the escaped text, for example, becomes
// 82 B1.
const std::string kSjis = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd";

// `before` and `after` are the modified flag around the event. A row where both are equal, such as
// a cancelled export, shows that the event leaves the flag alone.
struct FlagCase {
    const char* name;
    bool before;
    std::function<void()> event;
    bool after;
};

// The modified flag after each event, read through Revert's enabled state as the toolbar does.
TEST_F(DocFixture, ModifiedFlagAfterEachEvent) {
    // Captures the id by value, because the returned callable runs later, in the loop over the
    // cases.
    auto run = [this](unsigned id) { return [this, id] { Run(id); }; };
    auto exportTo = [this](std::optional<std::string> name) {
        return [this, name] {
            // The answer is queued when the event runs, not when the table is built: the loop
            // replaces m_ui at the start of each case and would drop it. An empty optional means
            // the user cancels.
            m_ui.m_fileAnswers.push_back(name ? std::optional(m_dir / *name) : std::nullopt);
            m_doc.OnConvertBase64Binary();
        };
    };
    const FlagCase cases[] = {
        {"New", true, [this] { m_doc.OnNewDocument(); }, false},
        {"Open", true,
         [this] {
             WriteBytes(m_dir / "other.txt", "x");
             m_doc.OnOpenDocument(m_dir / "other.txt");
         },
         false},
        {"UserEdit", false, [this] { m_view.UserEdit("typed"); }, true},
        // The text holds nothing any repair changes, yet each marks the document modified.
        {"ConvertJis", false, run(ID_CONVERT_JIS), true},
        {"ConvertBase64Jis", false, run(ID_CONVERT_BASE64_JIS), true},
        {"ConvertBase64Sjis", false, run(ID_CONVERT_BASE64_SJIS), true},
        {"ExportCancelledClean", false, exportTo(std::nullopt), false},
        {"ExportCancelledModified", true, exportTo(std::nullopt), true},
        {"ExportWrittenClean", false, exportTo("mail.bin"), false},
        {"ExportWrittenModified", true, exportTo("mail.bin"), true},
        {"Revert", true, run(ID_REVERT_TO_LOADED), false},
        {"Save", true, [this] { m_doc.DoSave(m_dir / "saved.txt"); }, false},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning in place empties the queues and the recorded messages, while the pointer the
        // document holds to m_ui stays valid.
        m_ui = CScriptedUi();
        ASSERT_TRUE(m_doc.OnNewDocument());
        if (c.before)
            m_view.UserEdit("abc\r\n");
        else
            OpenFixture("mail.txt", "abc\r\n");
        // Confirms the starting state first. Without it, a row expecting the flag to stay set
        // could pass although it had been clear before the event.
        ASSERT_EQ(Enabled(ID_REVERT_TO_LOADED), c.before);
        c.event();
        EXPECT_EQ(m_doc.IsModified(), c.after);
        EXPECT_EQ(Enabled(ID_REVERT_TO_LOADED), c.after);
        EXPECT_TRUE(m_ui.m_shown.empty());
    }
}

TEST_F(DocFixture, StartsUnmodifiedUntitledAndEmpty) {
    EXPECT_FALSE(m_doc.IsModified());
    EXPECT_EQ(m_doc.GetTitle(), "Untitled");
    EXPECT_EQ(m_doc.GetPathName(), "");
    EXPECT_EQ(m_view.m_text, "");
    EXPECT_FALSE(Enabled(ID_REVERT_TO_LOADED));
}

struct RepairCase {
    const char* name;
    unsigned id;
    std::string text;
    std::string result;

    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
    // raw Shift-JIS bytes.
    friend void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }
};

class Repair : public DocFixture, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(Repair, ReplacesViewTextWithResult) {
    const RepairCase& c = GetParam();
    std::string loaded = OpenFixture("mail.txt", "loaded\r\n");
    // The edit makes the view differ from the text as loaded, so the result shows that the repair
    // reads the view and not m_strOriginal.
    m_view.UserEdit(c.text);
    ASSERT_TRUE(Run(c.id));
    EXPECT_EQ(m_view.m_text, c.result);
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_EQ(m_doc.m_strOriginal, "loaded\r\n");
    EXPECT_TRUE(m_ui.m_shown.empty());
}

// In the base64 rows, "GyRC" decodes to 1B 24 42, a real ESC followed by $B. "QUJD" and "REVG"
// give ABC and DEF, joined because the line break between them is dropped.
INSTANTIATE_TEST_SUITE_P(
    Commands, Repair,
    ::testing::Values(
        RepairCase{"Jis", ID_CONVERT_JIS, kEscapedJis + "\r\n", kSjis + "\r\n"},
        // The base64 line break is no part of the JIS text.
        RepairCase{"Base64Jis", ID_CONVERT_BASE64_JIS, "GyRCJDMkcyRLJEEkTxsoSg==\r\n", kSjis},
        RepairCase{"Base64Sjis", ID_CONVERT_BASE64_SJIS, "QUJD\r\nREVG\r\n", "ABCDEF"},
        RepairCase{"JisOnEmpty", ID_CONVERT_JIS, "", ""},
        RepairCase{"Base64JisOnEmpty", ID_CONVERT_BASE64_JIS, "", ""},
        RepairCase{"Base64SjisOnEmpty", ID_CONVERT_BASE64_SJIS, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocFixture, RepairsWorkOnEachOthersResult) {
    // Base64 of the escaped text itself: the Shift-JIS repair uncovers escaped JIS, which the JIS
    // repair then decodes from the view.
    m_view.UserEdit("PTFCJEIkMz0xQihK\r\n");
    // The sixteen base64 characters decode to the twelve of "=1B$B$3=1B(J". They are plain ASCII,
    // so the view then holds escaped text that the next command can work on.
    ASSERT_TRUE(Run(ID_CONVERT_BASE64_SJIS));
    EXPECT_EQ(m_view.m_text, "=1B$B$3=1B(J");
    ASSERT_TRUE(Run(ID_CONVERT_JIS));
    EXPECT_EQ(m_view.m_text, "\x82\xb1");

    // The base64 JIS repair runs both stages; a JIS repair after it decodes its result once more.
    const std::string text = "GyRCJDMkcyRLJEEkTxsoSg==\r\nPTFCJEIkMz0xQihK\r\n";
    m_view.UserEdit(text);
    ASSERT_TRUE(Run(ID_CONVERT_BASE64_JIS));
    // The expected text comes from the two converters, called in the order the command must use:
    // base64 first, then the escapes. The following JIS repair has to equal one more
    // DecodeEscapedJis over that result.
    const std::string once = DecodeEscapedJis(DecodeBase64ToEscapedJis(text));
    EXPECT_EQ(m_view.m_text, once);
    ASSERT_TRUE(Run(ID_CONVERT_JIS));
    EXPECT_EQ(m_view.m_text, DecodeEscapedJis(once));
}

TEST_F(DocFixture, RevertBringsBackTextAsLoaded) {
    // The file ends in a bare LF and the reverted text in CR LF: Revert restores the text as
    // reading made it, not the bytes of the file.
    OpenFixture("mail.txt", kEscapedJis + "\n");
    m_view.UserEdit(m_view.m_text + "typed");
    ASSERT_TRUE(Run(ID_CONVERT_JIS));
    m_view.UserEdit(m_view.m_text + "more");
    ASSERT_TRUE(Enabled(ID_REVERT_TO_LOADED));

    ASSERT_TRUE(Run(ID_REVERT_TO_LOADED));
    EXPECT_EQ(m_view.m_text, kEscapedJis + "\r\n");
    EXPECT_FALSE(m_doc.IsModified());
    EXPECT_FALSE(Enabled(ID_REVERT_TO_LOADED));
}

TEST_F(DocFixture, RevertAfterSaveStillBringsBackLoadedText) {
    std::string path = OpenFixture("mail.txt", kEscapedJis + "\r\n");
    ASSERT_TRUE(Run(ID_CONVERT_JIS));
    // Saving clears the flag, which disables Revert, but leaves m_strOriginal alone. The next edit
    // enables Revert again and the text from before the repair is still there.
    ASSERT_TRUE(m_doc.DoSave(path));
    EXPECT_FALSE(Enabled(ID_REVERT_TO_LOADED));

    m_view.UserEdit(m_view.m_text + "x");
    ASSERT_TRUE(Enabled(ID_REVERT_TO_LOADED));
    ASSERT_TRUE(Run(ID_REVERT_TO_LOADED));
    EXPECT_EQ(m_view.m_text, kEscapedJis + "\r\n");
    // Revert changes the view and not the disk, so the file still holds the repaired text.
    EXPECT_EQ(ReadBytes(path), kSjis + "\r\n");
}

TEST_F(DocFixture, RevertAfterNewBringsBackLastOpenedFile) {
    // Before any open there is nothing loaded: Revert empties the view.
    m_view.UserEdit("typed");
    ASSERT_TRUE(Run(ID_REVERT_TO_LOADED));
    EXPECT_EQ(m_view.m_text, "");

    OpenFixture("mail.txt", "loaded");
    // A new document clears the view, path, title and flag but keeps m_strOriginal. That is why
    // Revert below brings back "loaded", with the CR LF that reading added.
    ASSERT_TRUE(m_doc.OnNewDocument());
    EXPECT_EQ(m_view.m_text, "");
    EXPECT_EQ(m_doc.GetTitle(), "Untitled");
    EXPECT_EQ(m_doc.GetPathName(), "");
    EXPECT_FALSE(m_doc.IsModified());

    m_view.UserEdit("new text");
    ASSERT_TRUE(Run(ID_REVERT_TO_LOADED));
    EXPECT_EQ(m_view.m_text, "loaded\r\n");
}

struct ExportCase {
    const char* name;
    std::string text;
    std::string file;

    friend void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }
};

class Export : public DocFixture, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(Export, WritesDecodedBytesAndLeavesEditorAlone) {
    const ExportCase& c = GetParam();
    OpenFixture("mail.txt", "loaded\r\n");
    m_view.UserEdit(c.text);
    std::string path = m_dir / "mail.bin";
    // These 32 bytes are longer than any expected result, so a write that left the old tail in
    // place would show.
    WriteBytes(path, "an earlier file of the same name");
    m_ui.m_fileAnswers.push_back(path);

    ASSERT_TRUE(Run(ID_CONVERT_BASE64_BINARY));
    EXPECT_EQ(ReadBytes(path), c.file);
    EXPECT_EQ(m_view.m_text, c.text);
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_EQ(m_doc.m_strOriginal, "loaded\r\n");
    // An export is not a Save As: title, flag and loaded text stay those of the mail, and no
    // temporary file may remain in the folder.
    EXPECT_EQ(m_doc.GetTitle(), "mail.txt");
    EXPECT_TRUE(m_ui.m_shown.empty());
    EXPECT_EQ(ListDir(m_dir.Path()), (std::set<std::string>{"mail.bin", "mail.txt"}));
}

// Padding tells how many bytes the last group holds: "QQ==" gives one, "QUI=" two. "AAEC/w=="
// gives 00 01 02 FF, and its expected string needs an explicit length because it starts with a
// zero byte.
INSTANTIATE_TEST_SUITE_P(Bytes, Export,
                         ::testing::Values(ExportCase{"TwoLines", "QUJD\r\nREVG\r\n", "ABCDEF"},
                                           ExportCase{"PaddedToOneByte", "QQ==\r\n", "A"},
                                           ExportCase{"PaddedToTwoBytes", "QUI=\r\n", "AB"},
                                           ExportCase{"EveryByteKept", "AAEC/w==\r\n",
                                                      std::string("\0\1\2\xff", 4)},
                                           ExportCase{"EmptyTextEmptyFile", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocFixture, ExportDialogProposesMailBinAndCancelIsSilent) {
    m_view.UserEdit("QUJD\r\n");
    // An empty optional is a scripted cancel. An empty queue would instead fail the test as an
    // unexpected dialog.
    m_ui.m_fileAnswers.push_back(std::nullopt);
    ASSERT_TRUE(Run(ID_CONVERT_BASE64_BINARY));

    ASSERT_EQ(m_ui.m_dialogs.size(), 1u);
    const FileDialogRequest& r = m_ui.m_dialogs[0];
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.initialName, "mail.bin");
    EXPECT_EQ(r.defaultExt, "");
    EXPECT_EQ(r.filterDescription, "ECS File(*.*) ");
    EXPECT_EQ(r.filterPattern, "*");
    EXPECT_TRUE(r.overwritePrompt);
    EXPECT_TRUE(m_ui.m_shown.empty());
    EXPECT_TRUE(ListDir(m_dir.Path()).empty());
    EXPECT_EQ(m_view.m_text, "QUJD\r\n");
    EXPECT_TRUE(m_doc.IsModified());

    // The name is proposed afresh every time.
    m_ui.m_fileAnswers.push_back(std::nullopt);
    ASSERT_TRUE(Run(ID_CONVERT_BASE64_BINARY));
    EXPECT_EQ(m_ui.m_dialogs.at(1).initialName, "mail.bin");
}

TEST_F(DocFixture, ExportToUnwritablePathShowsOpenErrorOnce) {
    m_view.UserEdit("QUJD\r\n");
    // The folder "missing" does not exist, so the export fails on opening; the empty listing at
    // the end shows that it was not created either.
    std::string path = m_dir / "missing/mail.bin";
    m_ui.m_fileAnswers.push_back(path);
    ASSERT_TRUE(Run(ID_CONVERT_BASE64_BINARY));
    ASSERT_EQ(m_ui.m_shown.size(), 1u);
    EXPECT_EQ(m_ui.m_shown[0].text, "Open Error");
    EXPECT_THAT(m_ui.m_shown[0].detail, HasSubstr(path));
    EXPECT_EQ(m_view.m_text, "QUJD\r\n");
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_TRUE(ListDir(m_dir.Path()).empty());
}

TEST_F(DocFixture, ExportFailingPartWayKeepsEarlierFile) {
    std::string path = m_dir / "mail.bin";
    WriteBytes(path, "earlier");
    std::string line = "QUJDREVG\r\n";
    std::string text;
    // 2000 lines of eight base64 characters decode to 6 bytes each, 12000 in all. The output has
    // to be large enough to need more than one write, or the fault below would not strike.
    for (int i = 0; i < 2000; ++i)
        text += line;
    m_view.UserEdit(text);
    // Returns the errno to fail with, or 0 to let the write go on. With nothing written yet the
    // first write passes, so the failure comes after some bytes are out.
    AtomicFileWriter::s_writeFault = [](std::size_t written) { return written > 0 ? ENOSPC : 0; };
    m_ui.m_fileAnswers.push_back(path);
    ASSERT_TRUE(Run(ID_CONVERT_BASE64_BINARY));

    ASSERT_EQ(m_ui.m_shown.size(), 1u);
    EXPECT_THAT(m_ui.m_shown[0].detail, HasSubstr(path));
    EXPECT_THAT(m_ui.m_shown[0].detail, HasSubstr(std::strerror(ENOSPC)));
    EXPECT_EQ(ReadBytes(path), "earlier");
    // The listing shows that the partly written output was removed and only the earlier file is
    // left.
    EXPECT_EQ(ListDir(m_dir.Path()), std::set<std::string>{"mail.bin"});
}

} // namespace
} // namespace kevo::test
