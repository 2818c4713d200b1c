// The frame as a user meets it: caption, menu, toolbar, status bar, accelerators and enabling.
#include "ShellTestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

namespace kevo::test {
namespace {

using FrameTest = ShellTest;

// The literals in this file are UTF-8, and the half-width katakana in them must reach the
// comparison unchanged.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

TEST_F(FrameTest, StartsUntitledWithIdleStatusAndToolbarDockedAtTop) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(Caption(), U("Untitled - KEVO"));
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Frame()->PaneText(0), U("ﾚﾃﾞｨ"));
    EXPECT_EQ(Frame()->StatusBar()->PaneCount(), 5);
    EXPECT_EQ(Frame()->dockWidgetArea(Frame()->ToolBar()), Qt::TopDockWidgetArea);
    EXPECT_FALSE(Frame()->ToolBar()->isFloating());

    // Separators are null entries among the items: 16 items less 3 nulls leave the 13 buttons that
    // Buttons() returns.
    const auto& items = Frame()->ToolBar()->Items();
    ASSERT_EQ(items.size(), 16);
    EXPECT_EQ(std::count(items.begin(), items.end(), nullptr), 3);
    EXPECT_EQ(Frame()->ToolBar()->Buttons().size(), 13);
    // Buttons are the 32 x 31 image plus 7 each way.
    EXPECT_EQ(Frame()->ToolBar()->Buttons().first()->size(), QSize(39, 38));
}

// Flattens the menu bar into one list of lines and compares it in a single step, so a missing,
// extra, reordered or wrongly enabled item fails the test. Menu titles stand unindented, and their
// items follow with two blanks in front.
TEST_F(FrameTest, MenuHasEveryItemWithItsTextAndState) {
    ASSERT_TRUE(Start());
    const QStringList expected = {
        U("ﾌｧｲﾙ(&F)"),
        U("  新規作成(&N)\tCtrl+N"),
        U("  開く(&O)...\tCtrl+O"),
        U("  名前を付けて保存(&A)..."),
        U("  -"),
        U("  印刷(&P)...\tCtrl+P"),
        U("  印刷ﾌﾟﾚﾋﾞｭｰ(&V)"),
        U("  ﾌﾟﾘﾝﾀの設定(&R)..."),
        U("  -"),
        U("  最新のﾌｧｲﾙ [disabled]"),
        U("  -"),
        U("  ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"),
        U("編集(&E)"),
        U("  元に戻す(&U)\tCtrl+Z [disabled]"),
        U("  やり直し(&R)\tCtrl+Y [disabled]"),
        U("  -"),
        U("  切り取り(&T)\tCtrl+X [disabled]"),
        U("  ｺﾋﾟｰ(&C)\tCtrl+C [disabled]"),
        U("  貼り付け(&P)\tCtrl+V"),
        U("修復(&R)"),
        U("  自動修復(&A)\tF5"),
        U("  -"),
        U("  JISからSJISへ(&J)"),
        U("  base64 s-jis(&S)"),
        U("  base64 jis(&B)"),
        U("  base64 バイナリ(&Y)..."),
        U("  -"),
        U("  読み込んだ状態に戻す(&O) [disabled]"),
        U("表示(&V)"),
        U("  ﾂｰﾙ ﾊﾞｰ(&T) [checked]"),
        U("  ｽﾃｰﾀｽ ﾊﾞｰ(&S) [checked]"),
        U("ﾍﾙﾌﾟ(&H)"),
        U("  ﾊﾞｰｼﾞｮﾝ情報(KEVO) (&A)..."),
    };
    // Paste depends on the clipboard's content. Without this text its line would end in
    // "[disabled]" and differ from the expected one.
    QGuiApplication::clipboard()->setText(U("x"));
    QStringList actual;
    for (QAction* top : Frame()->menuBar()->actions()) {
        actual << top->text();
        for (QAction* a : top->menu()->actions()) {
            if (!a->isVisible())
                continue;
            // The key is part of the action's text, after a tab, so "Ctrl+N" is compared along
            // with the label. Separators are written as "-".
            QString line = U("  ") + (a->isSeparator() ? U("-") : a->text());
            if (!a->isEnabled())
                line += U(" [disabled]");
            if (a->isChecked())
                line += U(" [checked]");
            actual << line;
        }
    }
    EXPECT_EQ(actual, expected);
}

// Walks the buttons from left to right, comparing each with the row of the same index, so the
// order of the table matters. The ids are written as plain numbers, which also pins the values
// behind the names used elsewhere.
TEST_F(FrameTest, ToolbarButtonsHaveTheirTooltipsAndShowPromptsOnHover) {
    struct Row {
        unsigned id;
        const char* tooltip;
        const char* prompt;
    };
    const Row rows[] = {
        {57600, "新規ﾌｧｲﾙ", "新規にﾌｧｲﾙを作成"},
        {57601, "開く", "既存のﾌｧｲﾙを開く"},
        {32783, "自動修復", "文字化けの種類を調べて自動で修復"},
        {32775, "SJISへ", "JISからSJISへ"},
        {32781, "base64 s-jis", "base64 s_jisのテキストを変換"},
        {32776, "base64 jis", "base64 jisSからs-jisへ"},
        {32777, "base64 バイナリ", "base64からバイナリへ"},
        {32779, "元に戻す", "ファイルを読み込んだ状態に戻す"},
        {57635, "切り取り", "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存"},
        {57634, "ｺﾋﾟ-", "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存"},
        {57637, "貼り付け", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け"},
        {57607, "印刷", "作業中のﾌｧｲﾙを印刷"},
        {57664, "ﾊﾞｰｼﾞｮﾝ情報", "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示"},
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
    const QList<QToolButton*> buttons = Frame()->ToolBar()->Buttons();
    // Has to stop the test on failure, since the loop indexes 13 buttons without a further check.
    ASSERT_EQ(buttons.size(), 13);
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(rows[i].prompt);
        QToolButton* b = buttons[i];
        EXPECT_EQ(b->defaultAction()->data().toUInt(), rows[i].id);
        EXPECT_EQ(b->toolTip(), U(rows[i].tooltip));
        EXPECT_FALSE(b->icon().isNull());
        QTest::mouseMove(b, b->rect().center());
        // The hover events are handled in the event loop, so it has to run briefly before the pane
        // is read.
        QTest::qWait(20);
        EXPECT_EQ(Frame()->PaneText(0), U(rows[i].prompt));
        // Off the buttons, the idle text comes back.
        QTest::mouseMove(View(), View()->rect().center());
        QTest::qWait(20);
        EXPECT_EQ(Frame()->PaneText(0), U("ﾚﾃﾞｨ"));
    }
}

TEST_F(FrameTest, HighlightedMenuItemShowsItsPromptUntilTheMenuCloses) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
    // Relies on the help menu being the last one in the menu bar and on it holding the About item
    // whose position is looked up below.
    QMenu* help = Frame()->menuBar()->actions().last()->menu();
    // popup() returns at once, whereas exec() would block the test until the menu closed.
    help->popup(View()->mapToGlobal(View()->rect().center()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    QAction* about = Frame()->Action(ID_APP_ABOUT);
    // actionGeometry() is in the menu's own coordinates, which is what mouseMove() expects for
    // that widget.
    QTest::mouseMove(help, help->actionGeometry(about).center());
    QTest::qWait(20);
    EXPECT_EQ(Frame()->PaneText(0), U("ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示"));
    help->hide();
    QTest::qWait(20);
    EXPECT_EQ(Frame()->PaneText(0), U("ﾚﾃﾞｨ"));
}

TEST_F(FrameTest, CtrlSSavesThoughTheMenuHasNoSaveItem) {
    const std::string path = WriteFile("saved.txt", "old\r\n");
    ASSERT_TRUE(Start({path}));
    // Shortcuts fire only in the active window, so the key press below would be lost if sent
    // earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    View()->setFocus();
    // The cursor stands at the start of a freshly opened file, so typing "new " in front of "old"
    // gives "new old".
    QTest::keyClicks(View(), "new ");
    EXPECT_TRUE(Doc()->IsModified());
    QTest::keyClick(View(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(path), "new old\r\n");
    EXPECT_FALSE(Doc()->IsModified());
    // Searches every menu by id and not by text, so a Save item under another label would be found
    // as well.
    for (QAction* top : Frame()->menuBar()->actions())
        for (QAction* a : top->menu()->actions())
            EXPECT_NE(a->data().toUInt(), unsigned(ID_FILE_SAVE));
}

TEST_F(FrameTest, F6AndShiftF6AreDisabledAndDoNothing) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    View()->setFocus();
    QTest::keyClicks(View(), "ab");
    EXPECT_FALSE(Enabled(ID_NEXT_PANE));
    EXPECT_FALSE(Enabled(ID_PREV_PANE));
    // The key still belongs to the action although the action is disabled. Pressing it must
    // therefore neither change the text nor move the focus.
    EXPECT_EQ(Frame()->Action(ID_NEXT_PANE)->shortcut(), QKeySequence(Qt::Key_F6));
    QTest::keyClick(View(), Qt::Key_F6);
    QTest::keyClick(View(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(View()->GetWindowText(), "ab");
    EXPECT_TRUE(View()->hasFocus());
}

TEST_F(FrameTest, EditCommandsFollowSelectionUndoAndClipboard) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    // The clipboard is shared by the tests of one process, and another test puts text into it, so
    // Paste would start out enabled without this.
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_FALSE(Enabled(ID_EDIT_CUT));
    EXPECT_FALSE(Enabled(ID_EDIT_COPY));
    EXPECT_FALSE(Enabled(ID_EDIT_PASTE));
    EXPECT_FALSE(Enabled(ID_REVERT_TO_LOADED));

    View()->setFocus();
    QTest::keyClicks(View(), "hello");
    // Typing alone makes Undo and the revert command available. Cut still needs a selection, and
    // there is none yet.
    EXPECT_TRUE(Enabled(ID_EDIT_UNDO));
    EXPECT_TRUE(Enabled(ID_REVERT_TO_LOADED));
    EXPECT_FALSE(Enabled(ID_EDIT_CUT));

    // Disabled commands do nothing from their keys either: Ctrl+V with an empty clipboard.
    QTest::keyClick(View(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(View()->GetWindowText(), "hello");

    // Two steps to the left with Shift select "lo" at the end of "hello", so the cut below leaves
    // "hel".
    QTest::keyClick(View(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(View(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_TRUE(Enabled(ID_EDIT_CUT));
    EXPECT_TRUE(Enabled(ID_EDIT_COPY));
    QTest::keyClick(View(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(View()->GetWindowText(), "hel");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), U("lo"));
    EXPECT_TRUE(Enabled(ID_EDIT_PASTE));
    EXPECT_FALSE(Enabled(ID_EDIT_CUT));

    // The toolbar's Paste, then Undo through Alt+Backspace.
    Frame()->Action(ID_EDIT_PASTE)->trigger();
    // The cursor stayed behind "hel" after the cut, so pasting "lo" there restores the word. The
    // undo that follows must take back the whole paste in one step.
    EXPECT_EQ(View()->GetWindowText(), "hello");
    QTest::keyClick(View(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(View()->GetWindowText(), "hel");

    // Shift+Insert pastes, Ctrl+Insert copies, Shift+Delete cuts.
    QTest::keyClick(View(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(View()->GetWindowText(), "hello");
    View()->selectAll();
    QTest::keyClick(View(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), U("hello"));
    // "hello" is still selected, since copying leaves the selection alone, so this cut empties the
    // view.
    QTest::keyClick(View(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(View()->GetWindowText(), "");
}

TEST_F(FrameTest, HidingTheToolbarRemovesItsCheckMark) {
    ASSERT_TRUE(Start());
    Frame()->Action(ID_VIEW_TOOLBAR)->trigger();
    // isHidden() tells whether the bar itself was hidden, whatever the state of its parent window,
    // so it matches what the check mark stands for.
    EXPECT_TRUE(Frame()->ToolBar()->isHidden());
    EXPECT_FALSE(Frame()->Action(ID_VIEW_TOOLBAR)->isChecked());
    Frame()->Action(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_FALSE(Frame()->ToolBar()->isHidden());
    EXPECT_TRUE(Frame()->Action(ID_VIEW_TOOLBAR)->isChecked());

    // The status bar's own command is tried too. Its pane text and the toolbar are independent of
    // this.
    Frame()->Action(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_TRUE(Frame()->statusBar()->isHidden());
    EXPECT_FALSE(Frame()->Action(ID_VIEW_STATUS_BAR)->isChecked());
}

TEST_F(FrameTest, FloatingToolbarWrapsIntoRowsAndDocksOnEverySide) {
    ASSERT_TRUE(Start());
    CToolBar* bar = Frame()->ToolBar();
    EXPECT_EQ(bar->allowedAreas(), Qt::AllDockWidgetAreas);
    EXPECT_TRUE(bar->features() & QDockWidget::DockWidgetFloatable);
    EXPECT_TRUE(bar->features() & QDockWidget::DockWidgetMovable);

    // Counts the different y positions of the buttons within the bar. Buttons in one row share a
    // position and the set keeps it once, so 13 buttons side by side give 1.
    auto rows = [&] {
        std::set<int> tops;
        for (QToolButton* b : bar->Buttons())
            tops.insert(b->mapTo(bar, QPoint()).y());
        return tops.size();
    };
    // The same count over x positions, which gives 1 when the buttons stand in a single column.
    auto columns = [&] {
        std::set<int> lefts;
        for (QToolButton* b : bar->Buttons())
            lefts.insert(b->mapTo(bar, QPoint()).x());
        return lefts.size();
    };
    QApplication::processEvents();
    EXPECT_EQ(rows(), 1u);

    bar->setFloating(true);
    // 5 * 39 + 20 is 215 pixels, enough for at most five buttons of 39 in a row. Thirteen buttons
    // then need at least three rows.
    bar->resize(5 * 39 + 20, 6 * 38);
    QApplication::processEvents();
    EXPECT_GE(rows(), 3u);
    // 20 * 39 is 780 pixels, while the 13 buttons take 13 * 39 = 507, which leaves room for the
    // separators in a single row.
    bar->resize(20 * 39, 80);
    QApplication::processEvents();
    EXPECT_EQ(rows(), 1u);

    // The user resizes it by its frame: dragging the right edge in makes more rows.
    bar->resize(16 * 39, 3 * 38 + 20);
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
    // Two pixels inside the right border, at half height, so that the press lands on the resizing
    // edge and away from the corners.
    const QPoint edge(bar->width() - 2, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, edge);
    // Moves the edge in by 9 * 39 = 351 pixels. From a width of 16 * 39 = 624 that leaves about
    // 273, which is under the limit of 8 * 39 = 312 checked below and holds at most seven buttons
    // in a row, so there must be two rows or more.
    QTest::mouseMove(bar, edge - QPoint(9 * 39, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, edge - QPoint(9 * 39, 0));
    QApplication::processEvents();
    EXPECT_LT(bar->width(), 8 * 39);
    EXPECT_GE(rows(), 2u);

    // The area is set while the bar still floats. Ending the floating state then docks it there,
    // and the events have to be processed before the new layout can be measured.
    Frame()->addDockWidget(Qt::LeftDockWidgetArea, bar);
    bar->setFloating(false);
    QApplication::processEvents();
    EXPECT_EQ(Frame()->dockWidgetArea(bar), Qt::LeftDockWidgetArea);
    EXPECT_EQ(columns(), 1u);
    // Docked at the side, each of the 13 buttons has a row of its own.
    EXPECT_EQ(rows(), 13u);

    Frame()->addDockWidget(Qt::BottomDockWidgetArea, bar);
    QApplication::processEvents();
    EXPECT_EQ(rows(), 1u);
}

// Pane 0 carries the message text, so the loop covers the other four of the five panes. A null
// QString compares equal to an empty one, so either counts as blank.
TEST_F(FrameTest, LockPanesAreBlankWhereTheStateCannotBeKnown) {
    ASSERT_TRUE(Start());
    // The headless platform has no keyboard indicators.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(Frame()->PaneText(i), QString()) << i;
}

} // namespace
} // namespace kevo::test
