// Very long lines held as several blocks: every edit, copy, save, repair and print sees the text's
// own characters, as if the line were one block.
#include "ShellTestSupport.h"

#include "PrintLayout.h"
#include "SoftBlocks.h"

#include <QClipboard>
#include <QMimeData>
#include <QPrinter>
#include <QTest>
#include <QTextBlock>

#include <functional>

namespace kevo::test {
namespace {

class LongLineTest : public ShellTest {
protected:
    // Small sizes, so that a line of a dozen characters shows every kind of boundary.
    void StartSplitting() {
        ASSERT_TRUE(Start());
        View()->SetLineSplit(8, 4);
        View()->setFocus();
    }
    std::vector<QString> Blocks() const {
        std::vector<QString> blocks;
        for (QTextBlock b = View()->document()->firstBlock(); b.isValid(); b = b.next())
            blocks.push_back((IsSoftBlock(b) ? QStringLiteral("~") : QString()) + b.text());
        return blocks;
    }
    // Puts the cursor at `offset` in block `block`; returns that place as a text position.
    int PlaceCursor(int block, int offset) {
        int position = 0;
        QTextBlock b = View()->document()->firstBlock();
        for (int i = 0; i < block; ++i, b = b.next())
            position += b.length() - (IsSoftBlock(b.next()) ? 1 : 0);
        QTextCursor c(b);
        c.setPosition(b.position() + offset);
        View()->setTextCursor(c);
        return position + offset;
    }
};

// Each edit is made at a place in the split text and at the same place in a view holding the line
// as one block; the bytes and the cursor must agree, and Undo must give back the loaded bytes.
TEST_F(LongLineTest, EditsAtAndAcrossSoftBoundariesActOnCharacters) {
    StartSplitting();
    const std::string text = "abcdefghijkl\r\nxyz\r\n";
    View()->SetWindowText(text);
    ASSERT_EQ(Blocks(), (std::vector<QString>{"abcd", "~efgh", "~ijkl", "xyz", ""}));

    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier, int times = 1) {
        return [=](QWidget* w) {
            for (int i = 0; i < times; ++i)
                QTest::keyClick(w, k, m);
        };
    };
    auto paste = [](const char* pasted) {
        return [=](QWidget* w) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(pasted));
            static_cast<CKEVOView*>(w)->paste();
        };
    };
    struct Case {
        const char* name;
        int block, offset;
        std::function<void(QWidget*)> edit;
    };
    const Case cases[] = {
        {"backspace at the start of a soft block", 1, 0, key(Qt::Key_Backspace)},
        {"backspace over two boundaries", 2, 1, key(Qt::Key_Backspace, {}, 6)},
        {"ctrl+backspace at the start of a soft block", 1, 0,
         key(Qt::Key_Backspace, Qt::ControlModifier)},
        {"delete at the end of a block", 0, 4, key(Qt::Key_Delete)},
        {"delete at the start of a soft block", 1, 0, key(Qt::Key_Delete)},
        {"delete at the end of the line joins the next", 2, 4, key(Qt::Key_Delete)},
        {"backspace at the start of the next line", 3, 0, key(Qt::Key_Backspace)},
        {"enter at the start of a soft block", 1, 0, key(Qt::Key_Return)},
        {"enter at the end of a block", 0, 4, key(Qt::Key_Return)},
        {"enter inside a soft block", 1, 2, key(Qt::Key_Return)},
        {"enter then backspace", 1, 0,
         [&](QWidget* w) {
             key(Qt::Key_Return)(w);
             key(Qt::Key_Backspace)(w);
         }},
        {"left across a boundary", 1, 0, key(Qt::Key_Left)},
        {"left twice from inside", 1, 1, key(Qt::Key_Left, {}, 2)},
        {"right across a boundary", 0, 4, key(Qt::Key_Right)},
        {"right along the whole line", 0, 0, key(Qt::Key_Right, {}, 13)},
        {"select back across a boundary and type", 1, 1,
         [&](QWidget* w) {
             key(Qt::Key_Left, Qt::ShiftModifier, 2)(w);
             key(Qt::Key_Q)(w);
         }},
        {"select forward across two boundaries and delete", 0, 3,
         [&](QWidget* w) {
             key(Qt::Key_Right, Qt::ShiftModifier, 6)(w);
             key(Qt::Key_Delete)(w);
         }},
        {"select a whole block and delete", 1, 0,
         [&](QWidget* w) {
             key(Qt::Key_Right, Qt::ShiftModifier, 4)(w);
             key(Qt::Key_Backspace)(w);
         }},
        {"paste lines inside a soft block", 1, 2, paste("P\nQ\nR")},
        {"paste lines at a boundary", 0, 4, paste("P\n")},
        {"paste a long line", 1, 1, paste("0123456789")},
        {"cut across a boundary, paste it back at the end", 0, 2,
         [&](QWidget* w) {
             key(Qt::Key_Right, Qt::ShiftModifier, 5)(w);
             static_cast<CKEVOView*>(w)->cut();
             key(Qt::Key_End, Qt::ControlModifier)(w);
             static_cast<CKEVOView*>(w)->paste();
         }},
    };
    CKEVOView plain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View()->SetWindowText(text);
        plain.SetWindowText(text);
        const int at = PlaceCursor(c.block, c.offset);
        QTextCursor p = plain.textCursor();
        p.setPosition(at);
        plain.setTextCursor(p);

        c.edit(View());
        c.edit(&plain);
        const std::string edited = plain.GetWindowText();
        EXPECT_EQ(View()->GetWindowText(), edited);
        // The cursor is at the same character: what is typed next lands at the same place.
        QTest::keyClick(View(), Qt::Key_Z);
        QTest::keyClick(&plain, Qt::Key_Z);
        const std::string typed = plain.GetWindowText();
        EXPECT_EQ(View()->GetWindowText(), typed);
        EXPECT_EQ(View()->TextBytes(), typed.size());

        while (View()->document()->isUndoAvailable())
            View()->undo();
        EXPECT_EQ(View()->GetWindowText(), text);
        EXPECT_EQ(Blocks(), (std::vector<QString>{"abcd", "~efgh", "~ijkl", "xyz", ""}));
        while (View()->document()->isRedoAvailable())
            View()->redo();
        EXPECT_EQ(View()->GetWindowText(), typed);
    }
}

TEST_F(LongLineTest, NewLinesAreSplitAndNoBlockIsLeftEmptyOrSoftAtALineStart) {
    StartSplitting();
    View()->SetWindowText("ab\r\n");
    View()->moveCursor(QTextCursor::End);
    // A pasted long line, then a break typed at each soft boundary in turn.
    QGuiApplication::clipboard()->setText(QStringLiteral("0123456789AB"));
    View()->paste();
    EXPECT_EQ(Blocks(), (std::vector<QString>{"ab", "0123", "~4567", "~89AB"}));
    PlaceCursor(1, 4);
    QTest::keyClick(View(), Qt::Key_Return);
    PlaceCursor(3, 0);
    QTest::keyClick(View(), Qt::Key_Return);
    EXPECT_EQ(Blocks(), (std::vector<QString>{"ab", "0123", "4567", "89AB"}));
    EXPECT_EQ(View()->GetWindowText(), "ab\r\n0123\r\n4567\r\n89AB");
    // Typing that makes a block too long splits it within the key's own undo step.
    PlaceCursor(3, 4);
    QTest::keyClicks(View(), "cdefg");
    EXPECT_EQ(Blocks(), (std::vector<QString>{"ab", "0123", "4567", "89A", "~Bcd", "~efg"}));
    View()->undo();
    EXPECT_EQ(Blocks(), (std::vector<QString>{"ab", "0123", "4567", "89ABcdef"}));
    while (View()->document()->isUndoAvailable() && Blocks().back() != "89AB")
        View()->undo();
    // Replacing the text splits it as loading does.
    View()->ReplaceWindowText("0123456789\r\n");
    EXPECT_EQ(Blocks(), (std::vector<QString>{"0123", "~4567", "~89", ""}));
    View()->undo();
    EXPECT_EQ(View()->GetWindowText(), "ab\r\n0123\r\n4567\r\n89AB");
}

TEST_F(LongLineTest, CopiesSizesAndSelectionsHoldOnlyTheTextsCharacters) {
    StartSplitting();
    // A surrogate pair and a combining mark where a block would end stay with their neighbours.
    const QString line = QString::fromUtf8("abc😀efgh\u00A0ie\u0301jklmn");
    View()->SetWindowTextAs(line.toStdString() + "\n", TextEncoding::Utf8);
    for (const QString& block : Blocks()) {
        if (block.isEmpty()) // the one after the line break
            continue;
        EXPECT_FALSE(block.back().isHighSurrogate()) << block.toStdString();
        EXPECT_FALSE(block.back().isMark()) << block.toStdString();
        EXPECT_FALSE(block.front().isMark()) << block.toStdString();
    }
    EXPECT_GT(Blocks().size(), 3u);
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), line.toStdString() + "\n");

    View()->selectAll();
    View()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line + u'\n');
    std::string bytes;
    ASSERT_TRUE(View()->GetSelectionAs(TextEncoding::Utf8, bytes));
    EXPECT_EQ(bytes, line.toStdString() + "\n");
    EXPECT_EQ(View()->TextBytes(), line.toUtf8().size() + 1);

    // Where Shift-JIS cannot hold a character, the report counts lines and columns of the text.
    View()->SetWindowTextAs("x\nabcdefgh\xC3\xA9"
                            "0123\n",
                            TextEncoding::Utf8);
    ASSERT_GT(Blocks().size(), 3u);
    EncodeReport report;
    View()->GetWindowTextAs(TextEncoding::ShiftJis, &report);
    EXPECT_EQ(report.unmappable, 1u);
    EXPECT_EQ(report.line, 2u);
    EXPECT_EQ(report.column, 9u);
}

TEST_F(LongLineTest, AMegabyteLineOpensSavesAndEditsByteForByte) {
    ASSERT_TRUE(Start());
    std::string line;
    for (std::size_t i = 0; line.size() < 1000 * 1000; ++i)
        line +=
            char("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7 % 64]);
    const std::string text = line + "\r\nend\r\n";
    ASSERT_TRUE(Doc()->OnOpenDocument(WriteFile("one.txt", text)));
    int blocks = 0;
    for (QTextBlock b = View()->document()->firstBlock(); b.isValid(); b = b.next(), ++blocks)
        ASSERT_LE(b.length(), CKEVOView::kLongLine);
    EXPECT_GT(blocks, 100);
    const std::string saved = Path("saved.txt");
    ASSERT_TRUE(Doc()->OnSaveDocument(saved));
    EXPECT_TRUE(ReadFile(saved) == text);

    // An edit at each side of the first boundary, as on the bytes.
    const QTextBlock second = View()->document()->firstBlock().next();
    ASSERT_TRUE(IsSoftBlock(second));
    const std::size_t at = std::size_t(second.position()) - 1;
    QTextCursor c(second);
    View()->setTextCursor(c);
    QTest::keyClick(View(), Qt::Key_Backspace);
    QTest::keyClick(View(), Qt::Key_Delete);
    QTest::keyClick(View(), Qt::Key_Q);
    std::string edited = text;
    edited.replace(at - 1, 2, "q");
    ASSERT_TRUE(Doc()->OnSaveDocument(saved));
    EXPECT_TRUE(ReadFile(saved) == edited);
}

TEST_F(LongLineTest, RepairOfALongLineMarksItsCharactersAndUndoes) {
    StartSplitting();
    // Escaped JIS for こんにちは on a line long enough to be split.
    const std::string loaded = "x=1B$B$3$s$K$A$O=1B(Jy\r\n";
    View()->SetWindowText(loaded);
    ASSERT_GT(Blocks().size(), 3u);
    Frame()->OnCommand(ID_CONVERT_JIS);
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), "xこんにちはy\r\n");
    View()->undo();
    EXPECT_EQ(View()->GetWindowText(), loaded);
    // Repaired whole, a line still long enough is split again, and its marks are where they are
    // when the line is one block.
    const std::string longer = "abcdef=1B$B$3$s$K$A$O=1B(Jghijkl\r\n";
    View()->SetLineSplit(1000, 500);
    View()->SetWindowText(longer);
    Frame()->OnCommand(ID_AUTO_REPAIR);
    const QList<QPair<int, int>> marks = View()->RepairMarks();
    ASSERT_FALSE(marks.isEmpty());
    View()->SetLineSplit(8, 4);
    View()->SetWindowText(longer);
    Frame()->OnCommand(ID_AUTO_REPAIR);
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), "abcdefこんにちはghijkl\r\n");
    EXPECT_GT(Blocks().size(), 3u);
    EXPECT_EQ(View()->RepairMarks(), marks);
    View()->undo();
    EXPECT_EQ(View()->GetWindowText(), longer);
    View()->SetWindowText(loaded);

    // A selection across boundaries: the mark lands on the repaired characters.
    const int from = PlaceCursor(0, 1);
    QTextCursor c = View()->textCursor();
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    for (QTextBlock b = c.block().next(); IsSoftBlock(b); b = b.next())
        c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    c.setPosition(c.position() - 1, QTextCursor::KeepAnchor); // leave the "y"
    View()->setTextCursor(c);
    std::string selected;
    ASSERT_TRUE(View()->GetSelectionAs(TextEncoding::ShiftJis, selected));
    EXPECT_EQ(selected, "=1B$B$3$s$K$A$O=1B(J");
    View()->ApplyRepair("こんにちは", true, {{0, std::string("こんにちは").size()}});
    EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), "xこんにちはy\r\n");
    ASSERT_EQ(View()->RepairMarks().size(), 1);
    EXPECT_EQ(View()->RepairMarks().first(), qMakePair(from, from + 5));
    View()->undo();
    EXPECT_EQ(View()->GetWindowText(), loaded);
}

TEST_F(LongLineTest, PrintingLaysOutTheLineAsOne) {
    StartSplitting();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(Path("out.pdf")));
    // Blocks of four characters printed as lines would take pages.
    const std::string line(4000, 'W');
    View()->SetWindowText(line);
    ASSERT_GT(Blocks().size(), 100u);
    const int split = CPrintLayout(*View(), printer).PageCount();
    CKEVOView plain;
    plain.setFont(View()->font());
    plain.SetWindowText(line);
    EXPECT_EQ(split, CPrintLayout(plain, printer).PageCount());
    EXPECT_LT(split, 5);
}

} // namespace
} // namespace kevo::test
