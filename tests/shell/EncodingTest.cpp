// Files in UTF-8 as well as Shift-JIS: how they open, save, and what Save As asks.
#include "ShellTestSupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>

namespace kevo::test {
namespace {

using EncodingTest = ShellTest;

TEST_F(EncodingTest, FilesOpenInTheirEncodingAndSaveBackByteForByte) {
    struct Row {
        const char* name;
        std::string bytes;
        const char* pane;
    };
    const Row rows[] = {
        {"utf8-lf", "こんにちは 😀\nsecond line\n", "UTF-8"},
        {"utf8-bom-crlf", "\xEF\xBB\xBF" "café\r\n日本語\r\n", "UTF-8"},
        {"utf8-bom-only-ascii", "\xEF\xBB\xBFplain\n", "UTF-8"},
        // Characters the view itself uses for line breaks and byte marks.
        {"utf8-separators-private", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xEF\x9D\x81\xEF\x9E\x81\n",
         "UTF-8"},
        {"sjis", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\r\n", "Shift-JIS"},
        {"ascii", "plain ascii\r\n", "Shift-JIS"},
        // Not valid UTF-8: Shift-JIS as before, the broken byte kept.
        {"broken", "caf\xC3 x\r\n", "Shift-JIS"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = WriteFile(row.name, row.bytes);
        ASSERT_TRUE(Start({path}));
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
        EXPECT_EQ(Frame()->StatusBar()->EncodingText(), QString::fromUtf8(row.pane));
        // An edit and its removal, then Ctrl+S.
        View()->setFocus();
        QTest::keyClick(View(), Qt::Key_X);
        QTest::keyClick(View(), Qt::Key_Backspace);
        ASSERT_TRUE(Doc()->IsModified());
        QTest::keyClick(View(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(Doc()->IsModified());
        EXPECT_EQ(ReadFile(path), row.bytes);
    }
}

TEST_F(EncodingTest, EmojiInAUtf8FileAreShownAndEditedAsCharacters) {
    const std::string path = WriteFile("emoji.txt", "a😀b\n");
    ASSERT_TRUE(Start({path}));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    EXPECT_EQ(View()->toPlainText(), QString::fromUtf8("a😀b\n"));
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_End);
    QTest::keyClick(View(), Qt::Key_Left);
    QTest::keyClick(View(), Qt::Key_Backspace); // the whole emoji, not half of it
    QTest::keyClick(View(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(path), "ab\n");
}

TEST_F(EncodingTest, SaveAsOffersTheEncodingAndAsksBeforeLosingCharacters) {
    const std::string source = WriteFile("source.txt", "行1\n絵文字 😀 と € と ①\n");
    const std::string target = Path("target.txt");
    struct Row {
        UnmappableAnswer answer;
        std::string written; // "<missing>" when nothing is written
        const char* pane;
    };
    const Row rows[] = {
        {UnmappableAnswer::Cancel, "<missing>", "UTF-8"},
        {UnmappableAnswer::SaveAsUtf8, "行1\n絵文字 😀 と € と ①\n", "UTF-8"},
        // Replaced: code page 932 has the circled one, not the emoji or the euro sign.
        {UnmappableAnswer::Replace,
         "\x8D\x73\x31\r\n\x8A\x47\x95\xB6\x8E\x9A ? \x82\xC6 ? "
         "\x82\xC6 \x87\x40\r\n",
         "Shift-JIS"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        std::remove(target.c_str());
        ASSERT_TRUE(Start({source}));
        m_ui.fileAnswers.push_back(target);
        m_ui.encodingAnswers.push_back(TextEncoding::ShiftJis);
        m_ui.unmappableAnswers.push_back(row.answer);
        Frame()->Action(ID_FILE_SAVE_AS)->trigger();
        ASSERT_EQ(m_ui.fileRequests.size(), 1u);
        EXPECT_TRUE(m_ui.fileRequests[0].chooseEncoding);
        EXPECT_EQ(m_ui.fileRequests[0].encoding, TextEncoding::Utf8); // offered as it is
        ASSERT_EQ(m_ui.unmappableQuestions.size(), 1u);
        EXPECT_EQ(m_ui.unmappableQuestions[0].unmappable, 2u);
        EXPECT_EQ(m_ui.unmappableQuestions[0].line, 2u);
        EXPECT_EQ(m_ui.unmappableQuestions[0].column, 5u);
        EXPECT_EQ(ReadFile(target), row.written);
        EXPECT_EQ(Frame()->StatusBar()->EncodingText(), QString::fromUtf8(row.pane));
        m_ui.fileRequests.clear();
        m_ui.unmappableQuestions.clear();
    }
}

TEST_F(EncodingTest, ShiftJisFileSavedAsUtf8StaysUtf8) {
    const std::string source = WriteFile("sjis.txt", "\x82\xA0\r\n");
    const std::string target = Path("utf8.txt");
    ASSERT_TRUE(Start({source}));
    m_ui.fileAnswers.push_back(target);
    m_ui.encodingAnswers.push_back(TextEncoding::Utf8);
    Frame()->Action(ID_FILE_SAVE_AS)->trigger();
    EXPECT_EQ(ReadFile(target), "あ\r\n");
    EXPECT_EQ(Frame()->StatusBar()->EncodingText(), QStringLiteral("UTF-8"));
    EXPECT_EQ(Doc()->GetPathName(), target);
}

TEST_F(EncodingTest, SaveAsToWhatIsNoRegularFileIsRefusedAtOnce) {
    const std::string fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string targets[] = {fifo, "/dev/null", "/proc/self/y.txt", "/sys/kernel/y.txt"};
    ASSERT_TRUE(Start());
    View()->SetWindowText("text");
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        m_ui.messages.clear();
        m_ui.fileAnswers.push_back(target);
        Frame()->Action(ID_FILE_SAVE_AS)->trigger();
        ASSERT_EQ(m_ui.messages.size(), 1u);
        EXPECT_NE(m_ui.messages[0].find(target), std::string::npos);
        EXPECT_EQ(Doc()->GetTitle(), "Untitled");
    }
}

// Disabled: in a clean clone run the real dialog never closed and the run hung; to be mended.
// Types `path` into the dialog's name field and presses its default button, as a user would.
void Choose(QFileDialog* dialog, const QString& path) {
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog keeps it protected
}

// Runs `action`, which should open one of Qt's own file dialogs; `inspect` looks at the dialog
// once it shows and returns the file to choose. Until the dialog closes the choice is made again
// now and then (the dialog reads its folder in the background); whatever modal window is still up
// after the deadline is closed and the test fails: a dialog nobody can answer must not hang the
// run.
bool AnswerRealFileDialog(const std::function<void()>& action,
                          const std::function<std::string(QFileDialog*)>& inspect) {
    QString choice;
    bool answered = false;
    bool overdue = false;
    int ticks = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                ADD_FAILURE() << "unexpected message: " << box->text().toStdString();
                box->reject();
            }
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dialog = d;
        if (dialog && !answered) {
            answered = true;
            choice = QFile::decodeName(QByteArray::fromStdString(inspect(dialog)));
            Choose(dialog, choice);
            return;
        }
        if (dialog && ++ticks % 10 == 0)
            Choose(dialog, choice);
        if (clock.elapsed() < 20000)
            return;
        if (!overdue)
            ADD_FAILURE() << (answered ? "the file dialog stayed open after its answer"
                                       : "no file dialog came");
        overdue = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->reject();
    });
    poll.start(20);
    action();
    poll.stop();
    return answered && !overdue;
}

QStringList Filters(QFileDialog* dialog) {
    QStringList filters;
    if (auto* box = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < box->count(); ++i)
            filters << box->itemText(i);
    return filters;
}

TEST_F(EncodingTest, TheRealSaveAsDialogHasTheEncodingChoiceAndTheFilterAsItStands) {
    const std::string source = WriteFile("source.txt", "\x82\xA0\r\n");
    const std::string target = Path("chosen.txt");
    ASSERT_TRUE(Start({source}));
    m_app->SetUiServices(nullptr); // Qt's dialogs
    QString offered;
    QStringList filters;
    EXPECT_TRUE(AnswerRealFileDialog([&] { Frame()->Action(ID_FILE_SAVE_AS)->trigger(); },
                                     [&](QFileDialog* dialog) {
                                         if (auto* combo = dialog->findChild<QComboBox*>(
                                                 QStringLiteral("encodingCombo"))) {
                                             offered = combo->currentText();
                                             combo->setCurrentIndex(1);
                                         }
                                         filters = Filters(dialog);
                                         return target;
                                     }));
    m_app->SetUiServices(&m_ui);
    EXPECT_EQ(offered, QStringLiteral("Shift-JIS"));
    EXPECT_EQ(filters, QStringList{QString::fromUtf8("すべてのﾌｧｲﾙ (*.*)")});
    EXPECT_EQ(ReadFile(target), "あ\r\n");
}

// The export proposes "mail.bin" under its own filter, Open offers all files; neither shows the
// pattern Qt reads behind the description (a blank at the end of a description is not shown).
TEST_F(EncodingTest, TheRealExportAndOpenDialogsShowTheirFiltersAsTheyStand) {
    const std::string other = WriteFile("other.txt", "other\r\n");
    const std::string exported = Path("exported.bin");
    ASSERT_TRUE(Start());
    View()->SetWindowText("QUJD");
    m_app->SetUiServices(nullptr);
    QStringList exportFilters, openFilters;
    QString proposed;
    EXPECT_TRUE(AnswerRealFileDialog([&] { Frame()->OnCommand(ID_CONVERT_BASE64_BINARY); },
                                     [&](QFileDialog* dialog) {
                                         exportFilters = Filters(dialog);
                                         if (auto* name = dialog->findChild<QLineEdit*>(
                                                 QStringLiteral("fileNameEdit")))
                                             proposed = name->text();
                                         return exported;
                                     }));
    EXPECT_TRUE(AnswerRealFileDialog([&] { Frame()->OnCommand(ID_FILE_OPEN); },
                                     [&](QFileDialog* dialog) {
                                         openFilters = Filters(dialog);
                                         return other;
                                     }));
    m_app->SetUiServices(&m_ui);
    EXPECT_EQ(proposed, QStringLiteral("mail.bin"));
    EXPECT_EQ(exportFilters, QStringList{QStringLiteral("ECS File(*.*)")});
    EXPECT_EQ(ReadFile(exported), "ABC");
    EXPECT_EQ(openFilters, QStringList{QString::fromUtf8("すべてのﾌｧｲﾙ (*.*)")});
    EXPECT_EQ(View()->GetWindowText(), "other\r\n");
}

} // namespace
} // namespace kevo::test
