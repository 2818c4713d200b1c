// Repairs in the window: each one an edit that Undo takes back and Redo applies again.
#include "ShellTestSupport.h"

#include "Charsets.h"
#include "JisMail.h"

#include <QClipboard>
#include <QFile>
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
    for (const std::string& text : {std::string("=1B$B$3$s$K$A$O!#=1B(J\r\n"), letter}) {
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

} // namespace
} // namespace kevo::test
