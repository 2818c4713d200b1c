// The edit view: bytes kept through display and edits, the modified flag, the size limit,
// characters Shift-JIS cannot hold, wrapping and tab stops.
#include "ShellTestSupport.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace kevo::test {
namespace {

using ViewTest = ShellTest;

TEST_F(ViewTest, SettingTextNeverMarksModifiedButEveryUserEditDoes) {
    ASSERT_TRUE(Start());
    View()->SetWindowText("abc\r\n");
    EXPECT_FALSE(Doc()->IsModified());
    View()->setFocus();

    // Typing, deleting, pasting and undoing each mark the document.
    const auto edits = std::vector<std::function<void()>>{
        [&] { QTest::keyClick(View(), Qt::Key_X); },
        [&] { QTest::keyClick(View(), Qt::Key_Delete); },
        [&] {
            QGuiApplication::clipboard()->setText(QStringLiteral("p"));
            View()->paste();
        },
        [&] {
            QTest::keyClick(View(), Qt::Key_Y);
            Doc()->SetModifiedFlag(false);
            View()->undo();
        },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(i);
        Doc()->SetModifiedFlag(false);
        edits[i]();
        EXPECT_TRUE(Doc()->IsModified());
    }
}

// A replacement of the whole text, whatever it changes: the text is the new one, the cursor at its
// start, and one Undo gives back the old byte for byte, line breaks included.
TEST_F(ViewTest, ReplacingTheTextIsOneUndoStepWhateverChanges) {
    ASSERT_TRUE(Start());
    const struct {
        const char* what;
        const char* before;
        const char* after;
    } rows[] = {
        {"every line", "a\r\nbb\r\nccc\r\n", "x\r\ny\r\nz\r\n"},
        {"one line", "same\r\nold\r\nsame", "same\r\nnew and longer\r\nsame"},
        {"emptied and filled", "a\r\n\r\nc", "\r\nb\r\n"},
        {"a line with a lone CR", "a\rb\r\nc\r\n", "x\r\ny\r\n"},
        {"only the line breaks", "a\r\nb\r\n", "a\nb\n"},
        {"more lines", "a\r\nb", "a\r\nb\r\nc\r\nd"},
        {"fewer", "a\r\nb\r\nc\r\nd", "a b c d"},
        {"fewer, the first kept", "a\r\nb\r\nc", "a\r\nx"},
        {"one line to several", "abc", "x\r\ny\r\n"},
        {"the last line only", "a\r\nb\r\nc", "a\r\nb"},
    };
    // Right after a load, and after an edit that Undo must still reach past the replacement; with
    // lines held whole, and with lines over 8 characters held as soft blocks.
    for (const qsizetype longLine : {CKEVOView::kLongLine, qsizetype(8)})
    for (const bool editedBefore : {false, true})
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SCOPED_TRACE(editedBefore);
        SCOPED_TRACE(longLine);
        View()->SetLineSplit(longLine, 4);
        View()->SetWindowTextAs(row.before, TextEncoding::Utf8);
        const int blocksBefore = View()->document()->blockCount();
        if (editedBefore) {
            QTextCursor c(View()->document());
            c.insertText(QStringLiteral("e"));
            c.deletePreviousChar();
        }
        View()->ReplaceWindowTextAs(row.after, TextEncoding::Utf8);
        EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), row.after);
        EXPECT_EQ(View()->textCursor().position(), 0);
        EXPECT_FALSE(View()->textCursor().hasSelection());
        const int blocksAfter = View()->document()->blockCount();
        View()->undo();
        EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), row.before);
        // The lines as blocks of their own again, as loaded.
        EXPECT_EQ(View()->document()->blockCount(), blocksBefore);
        EXPECT_EQ(View()->document()->isUndoAvailable(), editedBefore);
        View()->redo();
        EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), row.after);
        EXPECT_EQ(View()->document()->blockCount(), blocksAfter);
    }
    View()->SetLineSplit(CKEVOView::kLongLine, CKEVOView::kSoftBlockChars);
    Doc()->SetModifiedFlag(false);
}

TEST_F(ViewTest, EditsKeepTheBytesOfUntouchedText) {
    // Invalid bytes, a lone CR inside a CR LF text, halfwidth katakana and an NEC/IBM duplicate
    // (0xFA 0x40 and 0xEE 0xEF are both small roman one).
    const std::string text = "A\x81\x7F\x80 B\rC\xB1\xFA\x40\xEE\xEF\r\nline2\r\n";
    ASSERT_TRUE(Start());
    View()->SetWindowText(text);
    QApplication::processEvents();
    EXPECT_EQ(View()->GetWindowText(), text);
    EXPECT_FALSE(Doc()->IsModified());
    View()->setFocus();
    QTextCursor c = View()->textCursor();
    c.movePosition(QTextCursor::End);
    View()->setTextCursor(c);
    QTest::keyClicks(View(), "z");
    EXPECT_EQ(View()->GetWindowText(), text + "z");

    // Copy and paste of the whole text doubles it byte for byte.
    View()->selectAll();
    View()->copy();
    c.movePosition(QTextCursor::End);
    View()->setTextCursor(c);
    View()->paste();
    EXPECT_EQ(View()->GetWindowText(), text + "z" + text + "z");
}

TEST_F(ViewTest, TypingAndPastingStopAtTheSizeLimit) {
    ASSERT_TRUE(Start());
    // Lines as mail has them: one paragraph of a megabyte would only measure the layout.
    std::string full;
    while (full.size() + 80 <= CKEVOView::kTextLimit - 1)
        full += std::string(78, 'a') + "\r\n";
    full += std::string(CKEVOView::kTextLimit - 1 - full.size(), 'a');
    View()->SetWindowText(full);
    View()->setFocus();
    QTextCursor c = View()->textCursor();
    c.movePosition(QTextCursor::End);
    View()->setTextCursor(c);

    QTest::keyClick(View(), Qt::Key_B); // the last byte that fits
    EXPECT_EQ(View()->TextBytes(), CKEVOView::kTextLimit);
    QTest::keyClick(View(), Qt::Key_C);
    EXPECT_EQ(View()->TextBytes(), CKEVOView::kTextLimit);
    QTest::keyClick(View(), Qt::Key_Return); // a line break is two bytes here
    EXPECT_EQ(View()->TextBytes(), CKEVOView::kTextLimit);
    QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
    View()->paste();
    EXPECT_EQ(View()->TextBytes(), CKEVOView::kTextLimit);

    // Replacing a selection by text of the same size is fine.
    QTest::keyClick(View(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(View(), Qt::Key_D);
    EXPECT_EQ(View()->GetWindowText(), full + "d");
}

TEST_F(ViewTest, CharactersShiftJisCannotHoldTurnTheTextIntoUtf8AndAreKept) {
    ASSERT_TRUE(Start());
    View()->setFocus();
    EXPECT_EQ(Frame()->StatusBar()->EncodingText(), QStringLiteral("Shift-JIS"));
    View()->SetWindowText("ab");
    View()->moveCursor(QTextCursor::End);

    // Mojibake pasted from another program, each kind as it arrives: every character stays.
    const char* pasted[] = {"ã“ã‚“ã«ã¡ã¯", "縺薙ｓ縺ｫ縺｡縺ｯ", "‚±‚ñ‚É‚¿‚Í", "😀é"};
    std::string expected = "ab";
    for (const char* text : pasted) {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
        View()->paste();
        expected += text;
    }
    EXPECT_EQ(View()->GetEncoding(), TextEncoding::Utf8);
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), expected);
    EXPECT_EQ(Frame()->StatusBar()->EncodingText(), QStringLiteral("UTF-8"));
    EXPECT_FALSE(Frame()->statusBar()->currentMessage().isEmpty());
    // Typed text too.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Udiaeresis, Qt::NoModifier, QString::fromUtf8("ü"));
    QApplication::sendEvent(View(), &key);
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), expected + "ü");

    // Undoing the paste that needed UTF-8 makes the text Shift-JIS again.
    while (View()->document()->isUndoAvailable())
        View()->undo();
    EXPECT_EQ(View()->GetWindowText(), "ab");
    EXPECT_EQ(View()->GetEncoding(), TextEncoding::ShiftJis);
    EXPECT_EQ(Frame()->StatusBar()->EncodingText(), QStringLiteral("Shift-JIS"));

    // In a new Shift-JIS text, a character typed that Shift-JIS cannot hold does the same.
    View()->SetWindowText("");
    QKeyEvent euro(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("€"));
    QApplication::sendEvent(View(), &euro);
    EXPECT_EQ(View()->GetEncoding(), TextEncoding::Utf8);
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), "€");
}

TEST_F(ViewTest, LongLinesWrapAtTheEdgeWithoutHorizontalScrolling) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
    // Without the toolbar, whose row of buttons would keep the window wide.
    Frame()->ToolBar()->hide();
    std::string line;
    for (int i = 0; i < 60; ++i)
        line += "word ";
    View()->SetWindowText(line);
    QApplication::processEvents();
    EXPECT_FALSE(View()->horizontalScrollBar()->isVisible());
    auto lines = [&] { return View()->document()->firstBlock().layout()->lineCount(); };
    const int wide = lines();
    EXPECT_GT(wide, 1);
    Frame()->resize(Frame()->width() / 2, Frame()->height());
    QApplication::processEvents();
    EXPECT_GT(lines(), wide);
    EXPECT_EQ(View()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A line far longer than any screen (base64 without breaks) wraps anywhere: looking for
    // word boundaries in it would take minutes.
    View()->SetWindowText(std::string(CKEVOView::kLongLine + 1, 'A'));
    EXPECT_EQ(View()->wordWrapMode(), QTextOption::WrapAnywhere);
    View()->SetWindowText(line);
    EXPECT_EQ(View()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The same when such a line is pasted; it is held as blocks Qt lays out one at a time.
    QGuiApplication::clipboard()->setText(QString(CKEVOView::kLongLine, u'B'));
    View()->paste();
    EXPECT_EQ(View()->wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_GT(View()->document()->blockCount(), 1);
    for (QTextBlock b = View()->document()->firstBlock(); b.isValid(); b = b.next())
        EXPECT_LE(b.length(), CKEVOView::kLongLine);
    // Tab stops every eight average character widths.
    EXPECT_EQ(View()->tabStopDistance(), 8 * View()->fontMetrics().averageCharWidth());
}

} // namespace
} // namespace kevo::test

namespace kevo::test {
namespace {

// True when some line of the view gives a byte mark the room its label needs.
bool MarksHaveRoom(CKEVOView* view) {
    QApplication::processEvents(); // the highlighter's first pass is queued
    for (QTextBlock b = view->document()->firstBlock(); b.isValid(); b = b.next())
        for (const QTextLayout::FormatRange& r : b.layout()->formats())
            if (r.format.fontLetterSpacing() > 0)
                return true;
    return false;
}

TEST_F(ViewTest, ByteMarksGetTheirRoomWhicheverWayTheyArrive) {
    ASSERT_TRUE(Start());
    View()->setFocus();
    View()->SetWindowText("clean\r\n");
    EXPECT_FALSE(MarksHaveRoom(View()));

    View()->SetWindowText("bad \x81\x7F byte\r\n");
    EXPECT_TRUE(MarksHaveRoom(View()));
    View()->SetWindowText("clean again\r\n");
    EXPECT_FALSE(MarksHaveRoom(View()));

    // A pasted mark, and one an Undo brings back.
    QGuiApplication::clipboard()->setText(QString(QChar(kByteMarkBase + 0x81)));
    View()->paste();
    EXPECT_TRUE(MarksHaveRoom(View()));
    View()->SetWindowText("x \x81\x7F\r\n");
    View()->ReplaceWindowText("replaced\r\n");
    View()->undo();
    EXPECT_EQ(View()->GetWindowText(), "x \x81\x7F\r\n");
    EXPECT_TRUE(MarksHaveRoom(View()));
}

TEST_F(ViewTest, RepairMarksLandOnTheirCharactersAndGoWithTheText) {
    ASSERT_TRUE(Start());
    // Two-unit characters, CR LF pairs and many spans apart only by line breaks.
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (int i = 0; i < 500; ++i) {
        const std::size_t begin = text.size();
        text += "\xF0\x9F\x98\x80あ"; // 😀あ: three UTF-16 units
        spans.emplace_back(begin, text.size());
        text += "\r\n";
    }
    text += "plain ";
    const std::size_t lastBegin = text.size();
    text += "é"; // a lone span after unmarked text
    spans.emplace_back(lastBegin, text.size());
    View()->ApplyRepair(text, false, spans);
    const QList<QPair<int, int>> marks = View()->RepairMarks();
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[0], qMakePair(0, 500 * 4 - 1));
    const QString shown = View()->toPlainText();
    EXPECT_EQ(marks[1].first, shown.indexOf(QStringLiteral("é")));
    EXPECT_EQ(marks[1].second, marks[1].first + 1);

    // A load or another repair replaces the text the marks were on.
    View()->SetWindowText("new\r\n");
    EXPECT_TRUE(View()->RepairMarks().isEmpty());
    View()->ApplyRepair(text, false, spans);
    View()->ReplaceWindowText("other\r\n");
    EXPECT_TRUE(View()->RepairMarks().isEmpty());
}

} // namespace
} // namespace kevo::test
