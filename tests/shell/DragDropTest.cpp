// Files dragged onto the window open as with Open, the save question included.
#include "PrintPreview.h"
#include "ShellTestSupport.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace kevo::test {
namespace {

using DragDropTest = ShellTest;

// Drags `data` onto `target` and drops it there; returns whether the target took the drop.
bool DragAndDrop(QWidget* target, const QMimeData& data) {
    // The middle of the target in its own coordinates. QDropEvent takes this floating-point
    // position as it is, while QDragEnterEvent wants whole pixels, hence toPoint() below.
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Qt gives no drop to a widget that refused the enter, but an event sent by hand would arrive
    // regardless. Stopping here keeps the simulated drag true to a real one.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // The file opens once the drop has returned.
    QCoreApplication::processEvents();
    // Read only after the queued work has run, so that callers can check the document straight
    // away. False therefore means that either the enter or the drop was refused.
    return drop.isAccepted();
}

// The caller owns the result. The events only point to it, so one object can serve several drags
// but has to outlive each of them.
QMimeData* FileDrag(const std::string& path) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)))});
    // File managers send the path as text too; the view must not paste it.
    data->setText(QFile::decodeName(QByteArray::fromStdString(path)));
    return data;
}

TEST_F(DragDropTest, AFileDroppedOnTheTextOrTheToolbarOpens) {
    // The two bytes are one Shift-JIS character and are not valid UTF-8, so the view's text is
    // compared in the file's own bytes.
    const std::string first = WriteFile("first.txt", "\x82\xA0\r\n");
    const std::string second = WriteFile("second.txt", "second\r\n");
    ASSERT_TRUE(Start());
    std::unique_ptr<QMimeData> data(FileDrag(first));
    EXPECT_TRUE(DragAndDrop(View()->viewport(), *data));
    EXPECT_EQ(Doc()->GetPathName(), first);
    EXPECT_EQ(View()->GetWindowText(), "\x82\xA0\r\n");
    EXPECT_EQ(Caption(), QStringLiteral("first.txt - KEVO"));

    // The first drag is over, so its data can go. This time the toolbar is the target, which shows
    // that dropping is not limited to the text area. Nothing was edited in between, so no save
    // question may appear.
    data.reset(FileDrag(second));
    EXPECT_TRUE(DragAndDrop(Frame()->ToolBar(), *data));
    EXPECT_EQ(Doc()->GetPathName(), second);
    EXPECT_EQ(View()->GetWindowText(), "second\r\n");
    EXPECT_TRUE(m_ui.saveQuestions.empty());
}

TEST_F(DragDropTest, ADroppedFileAsksAboutUnsavedChangesFirst) {
    const std::string path = WriteFile("dropped.txt", "dropped\r\n");
    ASSERT_TRUE(Start());
    QTest::keyClicks(View(), "edited");
    ASSERT_TRUE(Doc()->IsModified());
    std::unique_ptr<QMimeData> data(FileDrag(path));

    // The answer has to be queued beforehand, because the question comes up while DragAndDrop is
    // still running.
    m_ui.saveAnswers.push_back(SaveChangesAnswer::Cancel);
    DragAndDrop(View()->viewport(), *data);
    EXPECT_EQ(m_ui.saveQuestions.size(), 1u);
    EXPECT_EQ(View()->GetWindowText(), "edited");
    EXPECT_TRUE(Doc()->IsModified());

    // The same data is dropped again with another answer. The list of questions keeps growing, so
    // the count goes from 1 to 2.
    m_ui.saveAnswers.push_back(SaveChangesAnswer::No);
    DragAndDrop(View()->viewport(), *data);
    EXPECT_EQ(m_ui.saveQuestions.size(), 2u);
    EXPECT_EQ(View()->GetWindowText(), "dropped\r\n");
    EXPECT_FALSE(Doc()->IsModified());
}

TEST_F(DragDropTest, NothingOpensWhileThePreviewHoldsTheWindow) {
    const std::string shown = WriteFile("shown.txt", "shown\r\n");
    const std::string dropped = WriteFile("dropped.txt", "dropped\r\n");
    ASSERT_TRUE(Start({shown}));
    Frame()->OnCommand(ID_FILE_PRINT_PREVIEW);
    CPrintPreview* preview = CPrintPreview::Find(Frame());
    ASSERT_NE(preview, nullptr);
    std::unique_ptr<QMimeData> data(FileDrag(dropped));
    EXPECT_FALSE(DragAndDrop(Frame()->centralWidget(), *data));
    EXPECT_EQ(Doc()->GetPathName(), shown);
    preview->ClosePreview();
    // The same data is taken once the preview is closed, so the refusal above was due to the
    // preview and not to the file.
    EXPECT_TRUE(DragAndDrop(View()->viewport(), *data));
    EXPECT_EQ(Doc()->GetPathName(), dropped);
}

// Text dragged from another program is the view's to insert, as before.
TEST_F(DragDropTest, TextWithoutAFileIsLeftToTheView) {
    ASSERT_TRUE(Start());
    QMimeData text;
    text.setText(QStringLiteral("pasted"));
    DragAndDrop(View()->viewport(), text);
    EXPECT_EQ(Doc()->GetPathName(), "");
    EXPECT_EQ(View()->GetWindowText(), "pasted");
    // This URL names no local file, so the toolbar has nothing to open and must refuse it.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
    EXPECT_FALSE(DragAndDrop(Frame()->ToolBar(), remote));
    EXPECT_EQ(Doc()->GetPathName(), "");
}

} // namespace
} // namespace kevo::test
