// Start-up, the document manager, the recent-file list and the repair buttons, driven through the
// real application object and its frame.
#include "ShellTestSupport.h"

#include "AboutDlg.h"
#include "PrintPreview.h"
#include "ProfileFile.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace kevo::test {
namespace {

using AppTest = ShellTest;

// Literals with Japanese text need an explicit UTF-8 decoding before they are compared with the
// QStrings that Qt returns; plain ASCII ones pass through unchanged.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// --- command line ----------------------------------------------------------------------------

TEST_F(AppTest, FileOnTheCommandLineIsOpenedAndNamedInTheCaption) {
    // The file has a bare line feed and no final line end; the view is expected to show CR LF for
    // both. That conversion must not count as an edit, so the modified flag is checked too.
    const std::string a = WriteFile("first.txt", "one\ntwo");
    const std::string b = WriteFile("second.txt", "other\r\n");
    ASSERT_TRUE(Start({a, b}));
    EXPECT_EQ(Caption(), U("first.txt - KEVO"));
    EXPECT_EQ(View()->GetWindowText(), "one\r\ntwo\r\n");
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_TRUE(Frame()->isVisible());
    // The second path is ignored: it is not even on the recent-file list.
    ASSERT_EQ(m_app->RecentFiles().Count(), 1);
    EXPECT_EQ(m_app->RecentFiles()[0], a);
}

TEST_F(AppTest, FileNamedInShiftJisBytesOpens) {
    // "メール.txt" as a Windows program would have named it: not UTF-8.
    const std::string path = WriteFile("x", "mail\r\n");
    // Dropping the final "x" leaves the directory with its separator, to which the Shift-JIS name
    // is added as raw bytes. The later comparisons are on bytes, so a path re-encoded anywhere on
    // its way through the application would fail them.
    const std::string sjisName = path.substr(0, path.size() - 1) + "\x83\x81\x81\x5B\x83\x8B.txt";
    // Stops the test here if the file system refuses a name that is not valid UTF-8, so that a
    // failed Start is not blamed for it.
    ASSERT_EQ(std::rename(path.c_str(), sjisName.c_str()), 0);
    ASSERT_TRUE(Start({sjisName}));
    EXPECT_EQ(View()->GetWindowText(), "mail\r\n");
    EXPECT_EQ(Doc()->GetPathName(), sjisName);
    ASSERT_EQ(m_app->RecentFiles().Count(), 1);
    EXPECT_EQ(m_app->RecentFiles()[0], sjisName);
}

TEST_F(AppTest, FileThatCannotBeOpenedEndsTheProgramAfterTheMessage) {
    EXPECT_FALSE(Start({Path("missing.txt")}));
    EXPECT_NE(m_app->ExitCode(), 0);
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_NE(m_ui.messages[0].find("missing.txt"), std::string::npos);
    // The frame object exists even after a failed start, so it can be queried; it is just never
    // shown.
    EXPECT_FALSE(Frame()->isVisible());
}

// Had "/P" or "-P" been taken for the lower-case print flag, Start would return false and the
// frame would stay hidden. Unknown flags such as "-x" are skipped in the same way, and the
// argument after them is still the file. Start is called once per flag on the same fixture, so it
// has to be repeatable.
TEST_F(AppTest, FlagsInTheWrongCaseAreIgnoredAndTheFileOpened) {
    const std::string a = WriteFile("a.txt", "x\r\n");
    for (const char* flag : {"/P", "-P", "-x", "/dde"}) {
        SCOPED_TRACE(flag);
        ASSERT_TRUE(Start({flag, a}));
        EXPECT_TRUE(Frame()->isVisible());
        EXPECT_EQ(View()->GetWindowText(), "x\r\n");
    }
}

TEST_F(AppTest, PrintFlagsOpenTheFileHiddenPrintAndEnd) {
    const std::string a = WriteFile("a.txt", "x\r\n");
    // A printer that does not exist: printing fails, is reported, and the status says so.
    EXPECT_FALSE(Start({"/pt", a, "no-such-printer", "driver", "port"}));
    EXPECT_FALSE(Frame()->isVisible());
    // Start returned false and no window appeared, yet the view holds the text: the document is
    // loaded before printing is tried.
    EXPECT_EQ(View()->GetWindowText(), "x\r\n");
    EXPECT_EQ(m_app->ExitCode(), 1);
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_NE(m_ui.messages[0].find("no-such-printer"), std::string::npos);

    // A file that cannot be opened prints nothing: only the open's message is shown.
    m_ui.messages.clear();
    // The messages were cleared just before, so the single one counted below belongs to this run.
    // A second message would mean that printing was still attempted after the open had failed.
    EXPECT_FALSE(Start({"-p", Path("missing.txt")}));
    EXPECT_EQ(m_app->ExitCode(), 1);
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_NE(m_ui.messages[0].find("missing.txt"), std::string::npos);
}

// --- document manager ------------------------------------------------------------------------

TEST_F(AppTest, SaveChangesQuestionBeforeNewAnsweredEachWay) {
    const std::string a = WriteFile("a.txt", "text\r\n");
    ASSERT_TRUE(Start({a}));
    View()->SetWindowText("edited\r\n");
    Doc()->SetModifiedFlag(true);

    // Each answer list is the script for the next dialogs. Cancel must leave the text, the caption
    // and the modified flag as they were, which is what lets the next command ask again.
    m_ui.saveAnswers = {SaveChangesAnswer::Cancel};
    Frame()->OnCommand(ID_FILE_NEW);
    EXPECT_EQ(View()->GetWindowText(), "edited\r\n");
    EXPECT_EQ(Caption(), U("a.txt - KEVO"));
    EXPECT_TRUE(Doc()->IsModified());

    m_ui.saveAnswers = {SaveChangesAnswer::No};
    Frame()->OnCommand(ID_FILE_NEW);
    EXPECT_EQ(View()->GetWindowText(), "");
    EXPECT_EQ(Caption(), U("Untitled - KEVO"));
    EXPECT_FALSE(Doc()->IsModified());
    // Answering No discards the edit without writing: the file still has its first contents.
    EXPECT_EQ(ReadFile(a), "text\r\n");

    // Yes on an untitled document asks for a name, saves there, then goes on.
    View()->SetWindowText("kept");
    Doc()->SetModifiedFlag(true);
    const std::string b = Path("b.txt");
    m_ui.saveAnswers = {SaveChangesAnswer::Yes};
    m_ui.fileAnswers = {b};
    Frame()->OnCommand(ID_FILE_NEW);
    // Saving writes the view's text as it is. Unlike loading, it adds no final line end, so "kept"
    // stays four bytes.
    EXPECT_EQ(ReadFile(b), "kept");
    EXPECT_EQ(View()->GetWindowText(), "");
    EXPECT_EQ(Caption(), U("Untitled - KEVO"));
    // The whole sequence of questions, in order: Cancel and No both concerned a.txt, and the third
    // came after New had dropped the path, so it names "Untitled".
    EXPECT_EQ(m_ui.saveQuestions, (std::vector<std::string>{"a.txt", "a.txt", "Untitled"}));
}

TEST_F(AppTest, SaveChangesQuestionBeforeOpenAndExit) {
    const std::string a = WriteFile("a.txt", "aaa\r\n");
    const std::string b = WriteFile("b.txt", "bbb\r\n");
    ASSERT_TRUE(Start({a}));
    Doc()->SetModifiedFlag(true);

    // Cancel: the Open dialog's choice is dropped.
    m_ui.fileAnswers = {b};
    m_ui.saveAnswers = {SaveChangesAnswer::Cancel};
    Frame()->OnCommand(ID_FILE_OPEN);
    EXPECT_EQ(Caption(), U("a.txt - KEVO"));
    // A request is on record although the command was cancelled, so the file dialog comes before
    // the save question. In the opposite order Cancel would have ended the command with no dialog
    // shown, and back() would have nothing to return.
    EXPECT_TRUE(m_ui.fileRequests.back().open);

    m_ui.fileAnswers = {b};
    m_ui.saveAnswers = {SaveChangesAnswer::No};
    Frame()->OnCommand(ID_FILE_OPEN);
    EXPECT_EQ(Caption(), U("b.txt - KEVO"));
    EXPECT_EQ(View()->GetWindowText(), "bbb\r\n");

    // Exit asks too; Cancel keeps the window.
    Doc()->SetModifiedFlag(true);
    m_ui.saveAnswers = {SaveChangesAnswer::Cancel};
    Frame()->OnCommand(ID_APP_EXIT);
    EXPECT_TRUE(Frame()->isVisible());
    // The cancelled exit left the document modified, so this second exit asks again and needs an
    // answer of its own.
    m_ui.saveAnswers = {SaveChangesAnswer::No};
    Frame()->OnCommand(ID_APP_EXIT);
    EXPECT_FALSE(Frame()->isVisible());
}

TEST_F(AppTest, OpeningTheLoadedFileAgainKeepsTheEdits) {
    const std::string a = WriteFile("a.txt", "aaa\r\n");
    ASSERT_TRUE(Start({a}));
    // Typed as real key events, so the edit itself raises the modified flag. The caret is at the
    // start after loading, which is why "zz" ends up before "aaa".
    QTest::keyClicks(View(), "zz");
    ASSERT_TRUE(Doc()->IsModified());
    m_ui.fileAnswers = {a};
    Frame()->OnCommand(ID_FILE_OPEN); // no save question: none is scripted
    EXPECT_EQ(View()->GetWindowText(), "zzaaa\r\n");
    EXPECT_TRUE(Doc()->IsModified());
    // Through the recent-file list, the same.
    Frame()->OnCommand(ID_FILE_MRU_FILE1);
    EXPECT_EQ(View()->GetWindowText(), "zzaaa\r\n");
    // Checked once at the end, this covers both routes, the Open dialog and the recent-file entry.
    EXPECT_TRUE(m_ui.saveQuestions.empty());
}

TEST_F(AppTest, PreviewHoldsTheFrameUntilClosed) {
    const std::string a = WriteFile("a.txt", "aaa\r\n");
    ASSERT_TRUE(Start({a}));
    Frame()->OnCommand(ID_FILE_PRINT_PREVIEW);
    auto* preview = CPrintPreview::Find(Frame());
    ASSERT_NE(preview, nullptr);
    // The editor's commands and keys would work on a text that is not on screen.
    EXPECT_FALSE(Frame()->Action(ID_FILE_NEW)->isEnabled());
    EXPECT_FALSE(Frame()->Action(ID_EDIT_PASTE)->isEnabled());
    // Calling OnCommand directly bypasses the disabled action, so this shows that the command
    // itself is refused during a preview and not merely greyed in the menu.
    Frame()->OnCommand(ID_FILE_NEW);
    EXPECT_EQ(View()->GetWindowText(), "aaa\r\n");
    preview->ClosePreview();
    QCoreApplication::processEvents(); // the window is back once the preview has gone
    EXPECT_TRUE(Frame()->Action(ID_FILE_NEW)->isEnabled());
    Frame()->OnCommand(ID_FILE_NEW);
    EXPECT_EQ(View()->GetWindowText(), "");
}

TEST_F(AppTest, NamesDifferingOnlyInCaseAreTwoFilesHere) {
    // On a case-sensitive file system "A.TXT" is another file and must be opened, not taken for
    // the one already loaded.
    const std::string lower = WriteFile("a.txt", "lower\r\n");
    // Needs a case-sensitive file system; on any other this would overwrite a.txt instead of
    // creating a second file.
    const std::string upper = WriteFile("A.TXT", "upper\r\n");
    ASSERT_TRUE(Start({lower}));
    m_ui.fileAnswers = {upper};
    Frame()->OnCommand(ID_FILE_OPEN);
    EXPECT_EQ(View()->GetWindowText(), "upper\r\n");
    // The recent-file list compares without regard to case: one entry, the latest.
    ASSERT_EQ(m_app->RecentFiles().Count(), 1);
    EXPECT_EQ(m_app->RecentFiles()[0], upper);
}

// --- recent-file list ------------------------------------------------------------------------

TEST_F(AppTest, RecentFileListKeepsSixteenMostRecentFirstInMenuAndProfile) {
    ASSERT_TRUE(Start());
    QStringList expectedMenu;
    std::vector<std::string> paths;
    for (int i = 1; i <= 17; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        // Each file contains its own name, so the view's text tells later which one was opened.
        paths.push_back(WriteFile(name.c_str(), name + "\r\n"));
        m_ui.fileAnswers = {paths.back()};
        Frame()->OnCommand(ID_FILE_OPEN);
    }
    ASSERT_EQ(m_app->RecentFiles().Count(), 16);
    const auto& entries = Frame()->RecentFileActions();
    ASSERT_EQ(entries.size(), 16);
    // Seventeen files were opened and sixteen are kept, so f1.txt has dropped out. paths counts
    // from 0: paths[16] is f17.txt, the newest, and paths[1] is f2.txt, the oldest one left. The
    // ampersand makes the digit a menu mnemonic; entry 16 has none.
    EXPECT_EQ(entries[0]->text(), U("&1 ") + QString::fromStdString(paths[16]));
    EXPECT_EQ(entries[15]->text(), U("16 ") + QString::fromStdString(paths[1]));
    // The placeholder action gives way as soon as there are real entries.
    EXPECT_FALSE(Frame()->Action(ID_FILE_MRU_FILE1)->isVisible());

    // Choosing entry 3 opens that file and moves it to the top.
    entries[2]->trigger();
    // The list runs f17, f16, f15 from the top, so index 2 is f15.txt, stored in paths[14].
    EXPECT_EQ(View()->GetWindowText(), "f15.txt\r\n");
    EXPECT_EQ(m_app->RecentFiles()[0], paths[14]);

    // The profile is compared after ExitInstance, which writes the list out.
    m_app->ExitInstance();
    std::string expected = "[Recent File List]\r\n";
    // File numbers counted from 1, hence the "- 1" when indexing paths. Moving f15 to the front
    // shifts f17 and f16 down one place and leaves the rest in order, so File1 is f15.txt and
    // File16 is f2.txt.
    const int order[] = {15, 17, 16, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    for (int i = 0; i < 16; ++i)
        expected += "File" + std::to_string(i + 1) + "=" + paths[order[i] - 1] + "\r\n";
    EXPECT_EQ(ReadFile(ProfilePath()), expected);
}

TEST_F(AppTest, FailingRecentEntryIsRemovedAndOtherSectionsSurviveExit) {
    const std::string a = WriteFile("a.txt", "a\r\n");
    const std::string gone = Path("gone.txt");
    // The stored list has a missing file, the same name in two cases, and a jump from File3 to
    // File9. Reading must not stop at the gap, and sections other than the list must come through
    // untouched.
    const std::string before = "; kept comment\r\n"
                               "[Recent File List]\r\n"
                               "File1=" +
                               gone +
                               "\r\n"
                               "File2=" +
                               a +
                               "\r\n"
                               "File3=" +
                               Path("A.TXT") +
                               "\r\n"
                               "File9=" +
                               Path("stale.txt") +
                               "\r\n"
                               "[Settings]\r\n"
                               "PreviewPages=2\r\n"
                               "[Other]\r\n"
                               "Key=Value with spaces\r\n";
    // Has to be in place before Start, which reads the list from it.
    WriteFile("config/kevo.INI", before);
    ASSERT_TRUE(Start());
    // A path listed twice in different case is kept once.
    ASSERT_EQ(m_app->RecentFiles().Count(), 3);

    Frame()->OnCommand(ID_FILE_MRU_FILE1);
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_NE(m_ui.messages[0].find("gone.txt"), std::string::npos);
    // Find returns -1 for a path that is not listed: the failed open removed the entry. The
    // program itself goes on with an untitled document.
    EXPECT_EQ(m_app->RecentFiles().Find(gone), -1);
    EXPECT_EQ(Caption(), U("Untitled - KEVO"));

    EXPECT_EQ(m_app->ExitInstance(), 0);
    // The list section is rewritten at the end of the file and numbered afresh without gaps, so
    // the old File9 becomes File2. Of the two spellings the first one read, a.txt, was kept.
    // stale.txt was never created, yet it stays: an entry is dropped when opening it fails, not
    // when the list is loaded.
    const std::string after = "; kept comment\r\n"
                              "[Settings]\r\n"
                              "PreviewPages=2\r\n"
                              "[Other]\r\n"
                              "Key=Value with spaces\r\n"
                              "[Recent File List]\r\n"
                              "File1=" +
                              a +
                              "\r\n"
                              "File2=" +
                              Path("stale.txt") + "\r\n";
    EXPECT_EQ(ReadFile(ProfilePath()), after);
}

TEST_F(AppTest, EmptyRecentListShowsTheGrayedPlaceholder) {
    ASSERT_TRUE(Start());
    // The placeholder shares its command ID with the first recent entry, so the same action is
    // looked up here as in the tests with a filled list.
    QAction* placeholder = Frame()->Action(ID_FILE_MRU_FILE1);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(placeholder->isEnabled());
    EXPECT_EQ(placeholder->text(), U("最新のﾌｧｲﾙ"));
    m_app->ExitInstance();
    // No list and no preview choice: nothing worth a file but the empty section.
    EXPECT_EQ(ReadFile(ProfilePath()).find("PreviewPages"), std::string::npos);
}

// --- repair buttons --------------------------------------------------------------------------

TEST_F(AppTest, EachRepairButtonReplacesTheTextAndSetsTheFlag) {
    struct Row {
        unsigned id;
        std::string input;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they
        // reach the helper through the static pointer below.
        std::string (*expected)(const std::string&);
    };
    // Runs one decoding step on a separate document with no window. The expected text thus comes
    // from the same methods the buttons use: the test covers the wiring of buttons, view and
    // flags, not the correctness of the decoders.
    auto run = [](const std::string& text, void (CKEVODoc::*step)()) {
        CKEVODoc reference;
        reference.m_strText = text;
        (reference.*step)();
        return reference.m_strText;
    };
    static decltype(run)* runner = nullptr;
    // Set on every run, because a static's initialiser runs once while the lambda it points to
    // lives only as long as this call.
    runner = &run;
    // The last row chains two steps, base64 to escaped JIS and then JIS to text, and one click
    // must do both.
    const Row rows[] = {
        {ID_CONVERT_JIS, "=1B$B$3$s=1B(J\r\n",
         [](const std::string& t) { return (*runner)(t, &CKEVODoc::DecodeEscapedJis); }},
        {ID_CONVERT_BASE64_SJIS, "grGC8Q==\r\n",
         [](const std::string& t) { return (*runner)(t, &CKEVODoc::DecodeBase64ToText); }},
        {ID_CONVERT_BASE64_JIS, "GyRCJDMkcxsoSg==\r\n",
         [](const std::string& t) {
             const std::string escaped = (*runner)(t, &CKEVODoc::DecodeBase64ToEscapedJis);
             return (*runner)(escaped, &CKEVODoc::DecodeEscapedJis);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const std::string path = WriteFile("mail.txt", row.input);
        ASSERT_TRUE(Start({path}));
        ASSERT_FALSE(Enabled(ID_REVERT_TO_LOADED));
        const std::string want = row.expected(row.input);
        // Without this a decoder that changes nothing would let a dead button pass.
        ASSERT_NE(want, row.input);
        // Toolbar buttons are found by object name, "button_" followed by the numeric command ID;
        // a renamed button shows up as null here.
        QToolButton* button =
            Frame()->ToolBar()->findChild<QToolButton*>(QStringLiteral("button_%1").arg(row.id));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(View()->GetWindowText(), want);
        EXPECT_TRUE(Doc()->IsModified());
        EXPECT_TRUE(Enabled(ID_REVERT_TO_LOADED));

        // Revert brings back the text as loaded and disables itself.
        QTest::mouseClick(Frame()->ToolBar()->findChild<QToolButton*>(
                              QStringLiteral("button_%1").arg(ID_REVERT_TO_LOADED)),
                          Qt::LeftButton);
        EXPECT_EQ(View()->GetWindowText(), row.input);
        EXPECT_FALSE(Doc()->IsModified());
        EXPECT_FALSE(Enabled(ID_REVERT_TO_LOADED));
    }
}

TEST_F(AppTest, BinaryExportWritesTheFileAndLeavesTextAndFlag) {
    const std::string path = WriteFile("mail.txt", "QUJD\r\n");
    ASSERT_TRUE(Start({path}));
    const std::string out = Path("out.bin");
    m_ui.fileAnswers = {out};
    Frame()->OnCommand(ID_CONVERT_BASE64_BINARY);
    ASSERT_EQ(m_ui.fileRequests.size(), 1u);
    // The suggested name is the document's own with its extension replaced, mail.txt giving
    // mail.bin.
    EXPECT_EQ(m_ui.fileRequests[0].initialName, "mail.bin");
    // Four base64 characters give three bytes. The comparison stops there, so whatever the
    // trailing line end may add is left open.
    EXPECT_EQ(ReadFile(out).substr(0, 3), "ABC");
    EXPECT_EQ(View()->GetWindowText(), "QUJD\r\n");
    EXPECT_FALSE(Doc()->IsModified());
    // Unlike the text conversions, the export changes nothing in the document, so there is nothing
    // to revert.
    EXPECT_FALSE(Enabled(ID_REVERT_TO_LOADED));
}

// --- About -----------------------------------------------------------------------------------

TEST_F(AppTest, AboutShowsItsTextsAndClosesByOkEscapeAndCloseBox) {
    ASSERT_TRUE(Start());
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        bool checked = false;
        // The About command blocks in the dialog's own event loop, so the checks have to be queued
        // beforehand; the timer fires once that loop runs. The captured locals are still alive
        // then, because OnCommand has not returned.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            // A failed ASSERT leaves just this lambda, not the test. The checked flag then stays
            // false and is what reports it outside.
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->windowTitle(), U("Kevonarの説明とﾊﾞｰｼﾞｮﾝ情報"));
            EXPECT_EQ(dlg->VersionLabel()->text(), U("Kevonar Version 1.0"));
            EXPECT_EQ(dlg->UsageLabel()->text(),
                      U("インターネットやパソコン通信のメールで、異なる設定のため文字化けしてしま"
                        "ったメールを復元することができます。\n"
                        "1B$B$=3D$l$#1#2#0#0....のような場合はJISを\n"
                        "R0lGODlh6QEU...のような場合はbase64 s-jisかjisを\n"
                        "バイナリだと思われる場合はbinaryを\n"
                        "選択します."));
            EXPECT_EQ(dlg->NotesLabel()->text(),
                      U("注意事項：\n編集できるのは６４ＫＢまでです。\n"
                        "base64変換する場合は、その部分のみ取り出してください。\n"
                        "余分な行は削除してください。"));
            // Only OK takes the focus.
            EXPECT_EQ(dlg->focusWidget(), dlg->OkButton());
            // With every other child refusing focus, Tab has nowhere to go from OK.
            for (QWidget* w : dlg->findChildren<QWidget*>()) {
                if (w != dlg->OkButton()) {
                    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
                }
            }
            // Set before the dialog is closed by this pass's way: OK for 0, Escape for 1, the
            // close box for 2.
            checked = true;
            if (way == 0)
                QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
            else if (way == 1)
                QTest::keyClick(dlg, Qt::Key_Escape);
            else
                dlg->close();
        });
        Frame()->OnCommand(ID_APP_ABOUT);
        EXPECT_TRUE(checked);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}


// A file's text ends at its first 0x1A byte: the window says so, and a save over that file asks
// before the bytes after it are lost.
TEST_F(AppTest, AFileCutAtA1AByteSaysSoAndASaveOverItAsksFirst) {
    // The explicit length takes 21 bytes: nine of text, the 0x1A, and eleven after it. Those
    // eleven are the count the status message has to give.
    std::string binary("JFIF head\x1A\xFF\xD8 tail bytes", 21);
    const std::string path = WriteFile("photo.jpg", binary);
    ASSERT_TRUE(Start({path}));
    EXPECT_EQ(View()->GetWindowText(), "JFIF head\r\n");
    ASSERT_EQ(m_ui.statuses.size(), 1u);
    EXPECT_NE(m_ui.statuses[0].find("0x1A"), std::string::npos);
    EXPECT_NE(m_ui.statuses[0].find("11 バイト"), std::string::npos) << m_ui.statuses[0];
    // An edit at the start of the text, so that the save has something to write and its result can
    // be told from the loaded text.
    QTest::keyClick(View(), Qt::Key_X);

    m_ui.yesNoAnswers = {false};
    Frame()->OnCommand(ID_FILE_SAVE);
    ASSERT_EQ(m_ui.questions.size(), 1u);
    EXPECT_NE(m_ui.questions[0].find("photo.jpg"), std::string::npos);
    // Answering no leaves the file byte for byte as it was, and the edit remains unsaved.
    EXPECT_EQ(ReadFile(path), binary);
    EXPECT_TRUE(Doc()->IsModified());

    // Saved elsewhere: no question, and the file stays.
    const std::string other = Path("other.txt");
    m_ui.fileAnswers = {other};
    Frame()->OnCommand(ID_FILE_SAVE_AS);
    // The question counts in this test are cumulative: still 1 means that no new question was
    // asked.
    EXPECT_EQ(m_ui.questions.size(), 1u);
    EXPECT_EQ(ReadFile(other), "xJFIF head\r\n");
    EXPECT_EQ(ReadFile(path), binary);

    // A lone 0x1A at the very end is the old end-of-file mark: nothing is lost, nothing asked.
    const std::string marked = WriteFile("marked.txt", "text\r\n\x1A");
    // Opened through the application directly, without the file dialog. The save just before left
    // the document unmodified, so no save question gets in the way.
    ASSERT_TRUE(m_app->OpenDocumentFile(marked));
    m_ui.statuses.clear();
    QTest::keyClick(View(), Qt::Key_X);
    Frame()->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(m_ui.questions.size(), 1u);
    // The end mark is not written back; the file now ends with its last line.
    EXPECT_EQ(ReadFile(marked), "xtext\r\n");

    // Asked and answered yes, the file is replaced, and later saves ask no more.
    ASSERT_TRUE(m_app->OpenDocumentFile(path));
    QTest::keyClick(View(), Qt::Key_Y);
    m_ui.yesNoAnswers = {true};
    Frame()->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(m_ui.questions.size(), 2u);
    EXPECT_EQ(ReadFile(path), "yJFIF head\r\n");
    QTest::keyClick(View(), Qt::Key_Y);
    Frame()->OnCommand(ID_FILE_SAVE);
    // The first save replaced the file, so it no longer holds bytes beyond the text and the second
    // save has nothing to warn about.
    EXPECT_EQ(m_ui.questions.size(), 2u);
}

} // namespace
} // namespace kevo::test
