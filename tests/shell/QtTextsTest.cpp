// Qt's own texts in the window are Japanese like the program's.
#include "ShellTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMessageBox>

namespace kevo::test {
namespace {

using QtTextsTest = ShellTest;

QString U(const char* s) {
    return QString::fromUtf8(s);
}

TEST_F(QtTextsTest, StandardButtonsAndTheContextMenuReadJapanese) {
    ASSERT_TRUE(Start());
    // button() returns null for a standard button the box doesn't have, so the four read below are
    // all requested here.
    QMessageBox box(QMessageBox::Warning, QString(), QString(),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), U("はい(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), U("いいえ(&N)"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), U("キャンセル"));

    // The caller owns the menu that createStandardContextMenu returns, so it is held in a
    // unique_ptr.
    std::unique_ptr<QMenu> menu(View()->createStandardContextMenu());
    QStringList texts;
    // An action's text may carry its shortcut after a tab; keeping the part before it turns
    // "コピー(&C)\tCtrl+C" into "コピー(&C)".
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().section(u'\t', 0, 0);
    EXPECT_EQ(texts,
              QStringList({U("元に戻す(&U)"), U("やり直す(&R)"), U("切り取り(&T)"), U("コピー(&C)"),
                           U("貼り付け(&P)"), U("削除"), U("すべてを選択")}));
}

} // namespace
} // namespace kevo::test
