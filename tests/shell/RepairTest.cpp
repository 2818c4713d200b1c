// Repairs in the window: each one an edit that Undo takes back and Redo applies again.
#include "ShellTestSupport.h"

#include "CandidatesDlg.h"
#include "Charsets.h"
#include "JisMail.h"
#include "QtUiServices.h"

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

namespace kevo::test {
namespace {

class RepairTest : public ShellTest {
protected:
    void Press(unsigned id) {
        QToolButton* button =
            Frame()->ToolBar()->findChild<QToolButton*>(QStringLiteral("button_%1").arg(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void Keys(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(View(), key, modifiers);
    }
};

TEST_F(RepairTest, WrongRepairOnPastedTextIsTakenBackByCtrlZByteForByte) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    View()->setFocus();
    // Escaped JIS as a mail reader shows it; pasted lines end in LF, the view writes CR LF.
    QGuiApplication::clipboard()->setText(
        QStringLiteral("=1B$B$3$s$K$A$O=1B(J\nSecond line =1B$B$\"=1B(J\n"));
    EXPECT_TRUE(Enabled(ID_EDIT_PASTE));
    Keys(Qt::Key_V, Qt::ControlModifier);
    const std::string pasted = View()->GetWindowText();
    ASSERT_EQ(pasted, "=1B$B$3$s$K$A$O=1B(J\r\nSecond line =1B$B$\"=1B(J\r\n");

    Press(ID_CONVERT_BASE64_SJIS); // the wrong button: the text becomes junk
    const std::string junk = View()->GetWindowText();
    ASSERT_NE(junk, pasted);
    EXPECT_TRUE(Doc()->IsModified());

    Keys(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(View()->GetWindowText(), pasted);
    Keys(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(View()->GetWindowText(), junk);
    Keys(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(View()->GetWindowText(), pasted);
    Keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(View()->GetWindowText(), junk);
    Keys(Qt::Key_Z, Qt::ControlModifier);

    // The right one then works on the pasted text.
    Press(ID_CONVERT_JIS);
    EXPECT_EQ(View()->GetWindowText(), "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\r\n"
                                       "Second line \x82\xA0\r\n");
}

TEST_F(RepairTest, EveryRepairAndRevertIsOneUndoStepKeepingTheFilesLineBreaks) {
    // Files with LF line breaks whose repair gives CR LF text (and the other way round): Undo
    // must bring back the convention with the characters.
    struct Row {
        unsigned id;
        std::string file;
    };
    const Row rows[] = {
        {ID_CONVERT_JIS, "=1B$B$3$s=1B(J\nx\n"},
        {ID_CONVERT_BASE64_SJIS, "YQ0KYg0K\n"},          // a CR LF b CR LF
        {ID_CONVERT_BASE64_JIS, "GyRCJDMkcxsoSg0K\r\n"}, // こん CR LF
        {ID_CONVERT_BASE64_SJIS, "YQpiCg==\r\n"},        // a LF b LF in a CR LF file
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = WriteFile("mail.txt", row.file);
        ASSERT_TRUE(Start({path}));
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
        View()->setFocus();
        const std::string loaded = View()->GetWindowText();
        EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
        Press(row.id);
        const std::string repaired = View()->GetWindowText();
        ASSERT_NE(repaired, loaded);
        EXPECT_TRUE(Enabled(ID_EDIT_UNDO));
        EXPECT_TRUE(Enabled(ID_REVERT_TO_LOADED));

        Keys(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(View()->GetWindowText(), loaded);
        EXPECT_TRUE(Enabled(ID_EDIT_REDO));
        Frame()->Action(ID_EDIT_REDO)->trigger();
        EXPECT_EQ(View()->GetWindowText(), repaired);

        // Revert is undoable too, and leaves the document unmodified as before.
        Press(ID_REVERT_TO_LOADED);
        EXPECT_EQ(View()->GetWindowText(), loaded);
        EXPECT_FALSE(Doc()->IsModified());
        EXPECT_FALSE(Enabled(ID_REVERT_TO_LOADED));
        Keys(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(View()->GetWindowText(), repaired);
        EXPECT_TRUE(Doc()->IsModified());
        EXPECT_TRUE(Enabled(ID_REVERT_TO_LOADED));
        Keys(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(View()->GetWindowText(), loaded);
        Doc()->SetModifiedFlag(false);
    }
}

TEST_F(RepairTest, RevertWithNothingLoadedCanBeUndone) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    View()->setFocus();
    QTest::keyClicks(View(), "typed text");
    Press(ID_REVERT_TO_LOADED);
    EXPECT_EQ(View()->GetWindowText(), "");
    Keys(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(View()->GetWindowText(), "typed text");
}

} // namespace
} // namespace kevo::test

namespace kevo::test {
namespace {

std::string Fixture(const char* name) {
    QFile f(QStringLiteral(KEVO_FIXTURES_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().toStdString();
}

using AutoRepairTest = RepairTest;

TEST_F(AutoRepairTest, ButtonMenuAndF5FindTheDamageMarkItAndUndoBringsItBack) {
    const std::string garbled = Fixture("letter.jis.b64");
    // The fixture's lines end in LF; the mail's in CR LF.
    std::string clean;
    for (char ch : Fixture("letter.utf8.txt"))
        clean += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const std::string path = WriteFile("mail.txt", garbled);
    ASSERT_TRUE(Start({path}));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    View()->setFocus();
    const std::string loaded = View()->GetWindowText();
    const std::vector<std::function<void()>> ways = {
        [&] { Press(ID_AUTO_REPAIR); },
        [&] { Keys(Qt::Key_F5, Qt::NoModifier); },
        [&] { Frame()->Action(ID_AUTO_REPAIR)->trigger(); },
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(i);
        ways[i]();
        EXPECT_TRUE(m_ui.repairChoices.empty());
        EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), clean);
        EXPECT_TRUE(Doc()->IsModified());
        ASSERT_FALSE(m_ui.statuses.empty());
        EXPECT_EQ(m_ui.statuses.back(), "base64 → ISO-2022-JP を修復しました");
        ASSERT_FALSE(View()->RepairMarks().isEmpty());
        EXPECT_EQ(View()->RepairMarks().first().first, 0);
        Keys(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(View()->GetWindowText(), loaded);
    }
    // The marks last until the next edit.
    Press(ID_AUTO_REPAIR);
    ASSERT_FALSE(View()->RepairMarks().isEmpty());
    QTest::keyClick(View(), Qt::Key_X);
    EXPECT_TRUE(View()->RepairMarks().isEmpty());
}

TEST_F(AutoRepairTest, PastedMojibakeIsRepairedAndCleanTextLeftAlone) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    View()->setFocus();
    // UTF-8 read as Latin-1, as another program would paste it.
    const std::string japanese = "こんにちは、世界。今日はいい天気ですね。明日も晴れるでしょう。";
    const std::string pasted = DecodeToUtf8(Charset::Latin1, japanese);
    View()->SetWindowText("");
    QGuiApplication::clipboard()->setText(QString::fromStdString(pasted));
    View()->paste();
    EXPECT_EQ(View()->GetEncoding(), TextEncoding::Utf8);
    Press(ID_AUTO_REPAIR);
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), japanese);
    // Clean text: said so, and nothing changes.
    View()->SetWindowText("\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x42\r\n");
    Doc()->SetModifiedFlag(false);
    Press(ID_AUTO_REPAIR);
    EXPECT_EQ(View()->GetWindowText(), "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x42\r\n");
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_FALSE(View()->document()->isUndoAvailable());
    ASSERT_FALSE(m_ui.statuses.empty());
    EXPECT_EQ(m_ui.statuses.back(), "修復するところはありません。");
}

// Escaped JIS reads the same as escaped JIS or as quoted-printable then ISO-2022-JP: two close
// candidates, one result, and so no question.
TEST_F(AutoRepairTest, ReadingsThatGiveTheSameTextAreNoChoice) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    View()->setFocus();
    const std::string letter = Fixture("letter.jis-escaped.txt");
    // Also well past the head the readings are weighed on: their results are compared whole.
    std::string longer;
    while (longer.size() < 64 * 1024)
        longer += letter;
    for (const std::string& text :
         {std::string("=1B$B$3$s$K$A$O!#=1B(J\r\n"), letter, longer}) {
        View()->SetWindowText(text);
        m_ui.repairChoices.clear();
        Press(ID_AUTO_REPAIR);
        EXPECT_TRUE(m_ui.repairChoices.empty());
        EXPECT_EQ(View()->GetWindowText(), DecodeJisMail(text));
    }
    Doc()->SetModifiedFlag(false);
}

TEST_F(AutoRepairTest, OnlyTheSelectionIsRepaired) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    View()->SetWindowText("keep =1B$B$3$s=1B(J\r\nrepair =1B$B$3$s$K$A$O!#=1B(J\r\n");
    QTextCursor c = View()->textCursor();
    c.setPosition(View()->toPlainText().indexOf(QStringLiteral("=1B$B$3$s$K")));
    c.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    View()->setTextCursor(c);
    View()->setFocus();
    Keys(Qt::Key_F5, Qt::NoModifier);
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8),
              "keep =1B$B$3$s=1B(J\r\nrepair こんにちは。\r\n");
    ASSERT_EQ(View()->RepairMarks().size(), 1);
    EXPECT_EQ(View()->RepairMarks().first().first, View()->toPlainText().indexOf(u'こ'));
}


// F5 repairs the characters the user sees: mojibake of each kind pasted through the clipboard into
// a new (Shift-JIS) document, whose bytes alone would look clean or be no text at all.
TEST_F(AutoRepairTest, MojibakePastedThroughTheClipboardIsRepairedAsSeen) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    const std::string japanese = "こんにちは、世界。今日はいい天気ですね。明日も晴れるでしょう。";
    std::string sjis;
    ASSERT_TRUE(EncodeFromUtf8(Charset::Cp932, japanese, sjis));
    const struct {
        const char* kind;
        std::string pasted;
        std::string repaired;
    } rows[] = {
        // As the issue saw it: UTF-8 read as code page 932, all of it Shift-JIS characters.
        {"issue", "縺薙ｓ縺ｫ縺｡縺ｯ縲∽ｸ也阜", "こんにちは、世界"},
        {"utf-8 as windows-1252", DecodeToUtf8(Charset::Windows1252, japanese), japanese},
        {"utf-8 as latin-1", DecodeToUtf8(Charset::Latin1, japanese), japanese},
        {"shift-jis as windows-1252", DecodeToUtf8(Charset::Windows1252, sjis), japanese},
        {"shift-jis as latin-1", DecodeToUtf8(Charset::Latin1, sjis), japanese},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        Frame()->OnCommand(ID_FILE_NEW);
        ASSERT_EQ(View()->GetEncoding(), TextEncoding::ShiftJis);
        QGuiApplication::clipboard()->setText(QString::fromStdString(row.pasted));
        View()->setFocus();
        Keys(Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), row.pasted);
        m_ui.repairChoices.clear();
        Keys(Qt::Key_F5, Qt::NoModifier);
        EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), row.repaired);
        EXPECT_TRUE(m_ui.repairChoices.empty());
        Doc()->SetModifiedFlag(false);
    }
}

// Two readings that agree on the head of a long text and part further on are two choices, each
// previewed and applied whole.
TEST_F(AutoRepairTest, ReadingsThatPartFarIntoALongTextAreBothOffered) {
    ASSERT_TRUE(Start());
    const std::string letter = Fixture("letter.jis-escaped.txt");
    std::string text;
    while (text.size() < 64 * 1024)
        text += letter;
    // Quoted-printable reads "=41" as "A"; escaped JIS leaves it.
    text += "=41\r\n";
    const std::string repaired = DecodeToUtf8(Charset::Cp932, DecodeJisMail(text));
    for (std::size_t pick : {0u, 1u}) {
        SCOPED_TRACE(pick);
        View()->SetWindowText(text);
        m_ui.repairChoices.clear();
        m_ui.chooseAnswer = pick;
        Frame()->OnCommand(ID_AUTO_REPAIR);
        ASSERT_EQ(m_ui.repairChoices.size(), 1u);
        const std::vector<RepairChoice>& choices = m_ui.repairChoices[0];
        ASSERT_EQ(choices.size(), 3u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_GE(choices[i].preview.size(), 4000u);
            EXPECT_EQ(choices[i].preview, repaired.substr(0, choices[i].preview.size()));
        }
        const std::string shown = View()->GetWindowTextAs(TextEncoding::Utf8);
        ASSERT_EQ(shown.size(), repaired.size() - (pick == 0 ? 0 : 2));
        EXPECT_EQ(shown.substr(0, shown.size() - 5), repaired.substr(0, shown.size() - 5));
        EXPECT_EQ(shown.substr(shown.size() - 5), pick == 0 ? "=41\r\n" : "\r\nA\r\n");
    }
    Doc()->SetModifiedFlag(false);
}

// Nothing to repair asks nothing: an empty text, clean Japanese, clean text of other languages.
TEST_F(AutoRepairTest, NoDialogWhenThereIsNothingToRepair) {
    ASSERT_TRUE(Start());
    const std::string texts[] = {"", "こんにちは、世界。\r\n", "plain ASCII text\r\n"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        View()->SetWindowTextAs(text, TextEncoding::Utf8);
        Doc()->SetModifiedFlag(false);
        m_ui.statuses.clear();
        Frame()->OnCommand(ID_AUTO_REPAIR);
        EXPECT_TRUE(m_ui.repairChoices.empty());
        EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), text);
        EXPECT_FALSE(Doc()->IsModified());
        ASSERT_EQ(m_ui.statuses.size(), 1u);
        EXPECT_EQ(m_ui.statuses[0], "修復するところはありません。");
    }
}

// The old commands work on Shift-JIS bytes: on a text with characters Shift-JIS has not, they say
// how many before anything changes, instead of writing "?" for each.
TEST_F(RepairTest, OldCommandsOnTextShiftJisCannotHoldChangeNothingAndSayHowMany) {
    ASSERT_TRUE(Start());
    const std::string text = "=1B$B$3$s=1B(J 😀 é ü\r\n";
    for (unsigned id : {ID_CONVERT_JIS, ID_CONVERT_BASE64_JIS, ID_CONVERT_BASE64_SJIS}) {
        SCOPED_TRACE(id);
        View()->SetWindowTextAs(text, TextEncoding::Utf8);
        Doc()->SetModifiedFlag(false);
        m_ui.messages.clear();
        Frame()->OnCommand(id);
        EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), text);
        EXPECT_FALSE(Doc()->IsModified());
        EXPECT_FALSE(View()->document()->isUndoAvailable());
        ASSERT_EQ(m_ui.messages.size(), 1u);
        EXPECT_NE(m_ui.messages[0].find("3 個"), std::string::npos) << m_ui.messages[0];
    }
    // A UTF-8 text that Shift-JIS can hold is repaired as before.
    m_ui.messages.clear();
    View()->SetWindowTextAs("=1B$B$3$s=1B(J\r\n", TextEncoding::Utf8);
    Frame()->OnCommand(ID_CONVERT_JIS);
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), "こん\r\n");
    EXPECT_TRUE(m_ui.messages.empty());
}

// The status bar keeps what the repair did until the next command, whole in its tooltip when the
// pane is too narrow for it.
TEST_F(AutoRepairTest, TheRepairMessageStaysUntilTheNextCommandAndIsNeverCut) {
    ASSERT_TRUE(Start());
    Frame()->resize(320, 240);
    Frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
    QTest::keyClick(View(), Qt::Key_X);
    const int width = Frame()->width();
    // What the window's own services do with the document's message.
    CQtUiServices qt([this]() -> QWidget* { return Frame(); });
    const std::string long_ = "4 部分のうち 3 部分をそれぞれ修復しました: base64 を復号し、JIS "
                              "(ISO-2022-JP) として読み、ESC が「=1B」と書かれた JIS として読みました。";
    qt.StatusMessage(long_);
    const QString note = QString::fromStdString(long_);
    EXPECT_EQ(Frame()->StatusBar()->Note(), note);
    EXPECT_EQ(Frame()->PaneText(0), note);
    EXPECT_TRUE(Frame()->statusBar()->currentMessage().isEmpty()); // no timer takes it away
    auto* pane = Frame()->StatusBar()->findChild<QLabel*>(QStringLiteral("pane0"));
    ASSERT_NE(pane, nullptr);
    EXPECT_NE(pane->text(), note);
    EXPECT_LE(pane->fontMetrics().horizontalAdvance(pane->text()), pane->width());
    EXPECT_EQ(pane->toolTip(), note);
    EXPECT_EQ(Frame()->width(), width); // the note never widens the window
    // The next command takes it away.
    Frame()->OnCommand(ID_EDIT_UNDO);
    EXPECT_TRUE(Frame()->StatusBar()->Note().isEmpty());
    EXPECT_TRUE(pane->toolTip().isEmpty());
    Doc()->SetModifiedFlag(false);
}


// Close readings are put to the user in words, each with where it differs, and always with the
// choice to leave the text alone; in a close race that choice is the one selected.
TEST_F(AutoRepairTest, CloseReadingsAreOfferedInWordsWithLeaveItAsItIs) {
    ASSERT_TRUE(Start());
    // base64, escaped JIS and base64 on three lines: read whole two ways about equally well.
    const std::string text =
        "GyRCJDMkcyRLJEEkTxsoQg==\r\n=1B$B$3$s$K$A$O!#=1B(J\r\ngqCCooKkgqaCqA==\r\n";
    View()->SetWindowText(text);
    m_ui.chooseAnswer = std::nullopt; // closed without a choice
    Frame()->OnCommand(ID_AUTO_REPAIR);
    ASSERT_EQ(m_ui.repairChoices.size(), 1u);
    const std::vector<RepairChoice>& choices = m_ui.repairChoices[0];
    ASSERT_GE(choices.size(), 3u);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        SCOPED_TRACE(choices[i].what);
        EXPECT_EQ(choices[i].keep, i + 1 == choices.size());
        EXPECT_EQ(choices[i].what.find("評価"), std::string::npos);
        EXPECT_FALSE(choices[i].differs.empty());
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(choices[i].differs, choices[j].differs);
    }
    EXPECT_EQ(choices.back().what, "このままにする");
    EXPECT_EQ(choices.back().preview, View()->GetWindowTextAs(TextEncoding::Utf8));
    EXPECT_EQ(m_ui.preselected[0], choices.size() - 1);
    EXPECT_EQ(View()->GetWindowText(), text);
    EXPECT_FALSE(Doc()->IsModified());
    // "Leave it as it is", chosen: nothing changes either, and the status bar says so.
    m_ui.chooseAnswer = choices.size() - 1;
    Frame()->OnCommand(ID_AUTO_REPAIR);
    EXPECT_EQ(View()->GetWindowText(), text);
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_EQ(m_ui.statuses.back(), "文字列はそのままにしました。");
    // A reading chosen is applied.
    m_ui.chooseAnswer = 1;
    Frame()->OnCommand(ID_AUTO_REPAIR);
    EXPECT_NE(View()->GetWindowTextAs(TextEncoding::Utf8).find("こんにちは。"), std::string::npos);
    Doc()->SetModifiedFlag(false);
}

TEST_F(AutoRepairTest, TheDialogPreviewsTheSelectedChoiceAndShowsNoScores) {
    ASSERT_TRUE(Start());
    const std::vector<RepairChoice> choices = {
        {"base64 を復号し、UTF-8 として読みました。", 0.53, "Hello world", "Hello world", false},
        {"quoted-printable を復号し、UTF-8 として読みました。", 0.52, "SGVsbG8", "SGVsbG8", false},
        {"このままにする", 0.23, "SGVsbG8=", "SGVsbG8=", true},
    };
    for (std::size_t preselect : {std::size_t(0), std::size_t(2)}) {
        CCandidatesDlg dialog(choices, preselect);
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("candidateList"));
        auto* preview = dialog.findChild<QPlainTextEdit*>(QStringLiteral("candidatePreview"));
        ASSERT_TRUE(list && preview);
        EXPECT_EQ(dialog.Chosen(), int(preselect));
        EXPECT_EQ(preview->toPlainText().toStdString(), choices[preselect].preview);
        for (int row = 0; row < list->count(); ++row) {
            const QString item = list->item(row)->text();
            EXPECT_FALSE(item.contains(QStringLiteral("0.5"))) << item.toStdString();
            EXPECT_TRUE(item.startsWith(QString::fromStdString(choices[std::size_t(row)].what)));
        }
        list->setCurrentRow(1);
        EXPECT_EQ(preview->toPlainText().toStdString(), choices[1].preview);
        // Every choice in sight without scrolling.
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        EXPECT_LE(last.bottom(), list->viewport()->height());
    }
}

} // namespace
} // namespace kevo::test
