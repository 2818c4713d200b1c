/*
 * Shows the print pages inside the main window in place of the editor, with a bar for paging,
 * zooming, printing and closing. Open builds the preview as a child of the frame, has the pages
 * drawn, and only then swaps it in as the central widget; ClosePreview undoes the swap and
 * schedules the object's deletion. The pages come from PaintAllPages, run on each paint request of
 * Qt's preview widget. Page numbers inside the class count from 1 without the blank page of
 * two-page mode, and are converted only where the widget is read or set. Handlers that change
 * page, mode or zoom end in UpdateBar, which recomputes the bar from the current state.
 */
#include "PrintPreview.h"

#include "PrintLayout.h"
#include "PrintTexts.h"
#include "Printing.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace kevo {

namespace {
// The zoom step is an exponent of two over the fitted size, so steps 0, 1 and 2 show the page at
// 1, 2 and 4 times the fit.
constexpr int kMaxZoom = 2;
}

// Any page count other than 2 falls back to single pages. The preview widget does not own the
// printer, so the caller must keep it alive as long as the preview exists.
CPrintPreview::CPrintPreview(QMainWindow* frame, QPlainTextEdit* view, QPrinter* printer, int pages)
    : QWidget(frame), m_frame(frame), m_view(view), m_printer(printer),
      m_pages(pages == 2 ? 2 : 1) {
    // Find looks the preview up by this name, which is how Open notices one already in the frame.
    setObjectName(QLatin1String(kObjectName));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("kevoPreviewBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(false);
    layout->addWidget(bar);

    m_pagesWidget = new QPrintPreviewWidget(printer, this);
    m_pagesWidget->setObjectName(QStringLiteral("kevoPreviewPages"));
    layout->addWidget(m_pagesWidget, 1);
    // Runs again on every updatePreview. The mode is read at that moment, so a toggle must set
    // m_pages before asking for new pages.
    connect(m_pagesWidget, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* target) {
        if (m_view)
            PaintAllPages(*target, *m_view, m_pages == 2);
    });
    connect(m_pagesWidget, &QPrintPreviewWidget::previewChanged, this, &CPrintPreview::UpdateBar);

    bar->addAction(AddAction(texts::kPreviewPrint, "print", &CPrintPreview::PrintFromPreview));
    bar->addAction(AddAction(texts::kPreviewNext, "next", &CPrintPreview::NextPage));
    bar->addAction(AddAction(texts::kPreviewPrev, "prev", &CPrintPreview::PrevPage));
    bar->addAction(AddAction(texts::kPreviewTwoPages, "pages", &CPrintPreview::TogglePages));
    bar->addAction(AddAction(texts::kPreviewZoomIn, "zoomIn", &CPrintPreview::ZoomIn));
    bar->addAction(AddAction(texts::kPreviewZoomOut, "zoomOut", &CPrintPreview::ZoomOut));
    bar->addAction(AddAction(texts::kPreviewClose, "close", &CPrintPreview::ClosePreview));
    bar->addSeparator();
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(m_pageLabel);

    // Buttons on a bar have no mnemonics of their own; Alt and the underlined letter work anyway.
    for (QAction* action : actions())
        action->setShortcut(QKeySequence::mnemonic(action->text()));
    // These must follow the loop above, since setShortcut replaces the whole list; the mnemonic is
    // read back and kept beside the extra key.
    Action("next")->setShortcuts({Action("next")->shortcut(), QKeySequence(Qt::Key_PageDown)});
    Action("prev")->setShortcuts({Action("prev")->shortcut(), QKeySequence(Qt::Key_PageUp)});
    Action("close")->setShortcuts({Action("close")->shortcut(), QKeySequence(Qt::Key_Escape)});
    setFocusPolicy(Qt::StrongFocus);
}

QAction* CPrintPreview::AddAction(const QString& text, const char* name,
                                  void (CPrintPreview::*slot)()) {
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    // The shortcuts work anywhere in the preview, not only on the bar.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut context is relative to the widgets an action was added to, so adding it to the
    // bar alone would not cover the pages. This also puts it in actions(), which the constructor
    // walks for the mnemonics.
    addAction(action);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

// Gives null for an unknown name, and callers use the result unchecked, so the names here and in
// the constructor must stay in step.
QAction* CPrintPreview::Action(const char* name) const {
    return findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

bool CPrintPreview::Open(QMainWindow* frame, QPlainTextEdit* view, QPrinter* printer, int pages,
                         QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = texts::PreviewFailed(why);
        return false;
    };
    if (!frame || !view || !printer)
        return fail(texts::kNoEditor);
    if (Find(frame))
        return fail(texts::kPreviewAlreadyOpen);

    auto* preview = new CPrintPreview(frame, view, printer, pages);
    // Produce the pages before touching the frame: if that fails, the editor stays in place.
    preview->ApplyPages();
    preview->m_pagesWidget->updatePreview();
    preview->ShowPage(1);
    // In two-page mode a lone blank page also counts as none: 1 page in the widget less an offset
    // of 1 gives 0.
    if (preview->PageCount() <= 0) {
        const QString target = printer->printerName();
        delete preview;
        return fail(texts::CannotStartPrinting(target));
    }
    preview->TakeOverFrame();
    if (error)
        error->clear();
    return true;
}

CPrintPreview* CPrintPreview::Find(QMainWindow* frame) {
    return frame ? frame->findChild<CPrintPreview*>(QLatin1String(kObjectName),
                                                    Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void CPrintPreview::TakeOverFrame() {
    // Taken before anything is hidden, because hiding the focused widget moves the focus
    // elsewhere.
    m_focus = QApplication::focusWidget();
    // The bars of the frame go away while previewing and come back as they were.
    if (QWidget* menu = m_frame->menuWidget())
        m_bars.append({menu, menu->isHidden()});
    // Only direct children of the frame are searched, so the preview's own bar, a grandchild, is
    // not hidden with them.
    for (auto* bar : m_frame->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        m_bars.append({bar, bar->isHidden()});
    for (auto* dock : m_frame->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        m_bars.append({dock, dock->isHidden()});
    if (QStatusBar* status = m_frame->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly))
        m_bars.append({status, status->isHidden()});
    // The status bar is recorded but stays on screen during the preview.
    for (const SavedBar& saved : m_bars) {
        if (!qobject_cast<QStatusBar*>(saved.widget))
            saved.widget->hide();
    }

    // takeCentralWidget() keeps the editor alive (setCentralWidget would delete it); parking it
    // under the preview means it still goes with the frame if the frame is closed meanwhile.
    m_editor = m_frame->takeCentralWidget();
    if (m_editor) {
        m_editor->setParent(this);
        m_editor->hide();
    }
    m_frame->setCentralWidget(this);
    show();
    setFocus();
    UpdateBar();
}

// Puts the frame back in the reverse sense of TakeOverFrame. m_closed makes a second call harmless
// while the deletion is still pending.
void CPrintPreview::ClosePreview() {
    if (m_closed || !m_frame)
        return;
    m_closed = true;
    // The preview has to be taken out first: setCentralWidget deletes the widget it replaces,
    // which here would be this object in the middle of its own method.
    m_frame->takeCentralWidget();
    setParent(nullptr);
    // Setting the editor as central widget also moves it from the preview to the frame, so it is
    // not destroyed along with the preview.
    if (m_editor) {
        m_frame->setCentralWidget(m_editor);
        m_editor->show();
    }
    for (const SavedBar& saved : m_bars) {
        if (saved.widget)
            saved.widget->setVisible(!saved.hidden);
    }
    if (m_focus)
        m_focus->setFocus();
    else if (m_view)
        m_view->setFocus();
    // Deferred because this usually runs from a signal of an action that the preview owns.
    deleteLater();
}

// Two pages side by side are pages 1-2, 3-4 and so on. The preview widget's facing pages begin
// with the first page alone on the right, so in that mode the pages are drawn after a blank one,
// which with the empty place beside it makes a spread that is never shown: the widget's page
// numbers are ours plus Offset().
int CPrintPreview::Offset() const {
    return m_pages == 2 ? 1 : 0;
}

int CPrintPreview::PageCount() const {
    return std::max(0, m_pagesWidget->pageCount() - Offset());
}

// The widget's page 1 in two-page mode is the blank one; it would come out as 0 and is reported as
// page 1.
int CPrintPreview::CurrentPage() const {
    return std::max(1, m_pagesWidget->currentPage() - Offset());
}

void CPrintPreview::ShowPage(int page) {
    m_pagesWidget->setCurrentPage(page + Offset());
}

namespace {
// The first page of the spread of two that holds `page`.
int SpreadStart(int page) {
    // Odd pages start a spread: page 3 gives 3 - 0 = 3, page 4 gives 3 - 1 = 3.
    return page <= 1 ? 1 : page - ((page - 1) % 2);
}
} // namespace

// With two pages shown it moves by whole spreads: from page 4 the spread starts at 3, so the next
// is 5. A target past the last page leaves the view where it is.
void CPrintPreview::NextPage() {
    int next = CurrentPage() + 1;
    if (m_pages == 2)
        next = SpreadStart(CurrentPage()) + 2;
    if (next <= PageCount())
        ShowPage(next);
    UpdateBar();
}

void CPrintPreview::PrevPage() {
    int prev = CurrentPage() - 1;
    if (m_pages == 2)
        prev = SpreadStart(CurrentPage()) - 2;
    if (prev >= 1)
        ShowPage(prev);
    UpdateBar();
}

void CPrintPreview::TogglePages() {
    // Read before the mode changes, since Offset depends on m_pages and the widget still numbers
    // its pages the old way.
    const int page = CurrentPage();
    m_pages = m_pages == 1 ? 2 : 1;
    ApplyPages();
    // Drawn again with or without the blank page in front.
    m_pagesWidget->updatePreview();
    ShowPage(std::min(page, std::max(1, PageCount())));
    ApplyZoom();
    emit pagesChosen(m_pages);
    UpdateBar();
}

void CPrintPreview::ApplyPages() {
    if (m_pages == 2)
        m_pagesWidget->setFacingPagesViewMode();
    else
        m_pagesWidget->setSinglePageViewMode();
    // Switching the mode changes what has to fit in the window, so the zoom is worked out afresh.
    ApplyZoom();
}

void CPrintPreview::ZoomIn() {
    m_zoom = std::min(kMaxZoom, m_zoom + 1);
    ApplyZoom();
    UpdateBar();
}

void CPrintPreview::ZoomOut() {
    m_zoom = std::max(0, m_zoom - 1);
    ApplyZoom();
    UpdateBar();
}

void CPrintPreview::ApplyZoom() {
    // Fitting first resets the factor, so each step is measured from the fitted size and does not
    // multiply the previous zoom.
    m_pagesWidget->fitInView();
    if (m_zoom > 0) {
        const qreal fit = m_pagesWidget->zoomFactor();
        m_pagesWidget->setZoomFactor(fit * (1 << m_zoom));
    }
}

void CPrintPreview::UpdateBar() {
    const int count = PageCount();
    const int page = CurrentPage();
    int first = page;
    int last = page;
    if (m_pages == 2) {
        first = SpreadStart(page);
        // The last spread may hold one page: with 5 pages, page 5 gives first 5 and last min(5, 6)
        // = 5, which also disables Next.
        last = std::min(count, first + 1);
    }
    Action("next")->setEnabled(last < count);
    Action("prev")->setEnabled(first > 1);
    Action("pages")->setText(m_pages == 1 ? texts::kPreviewTwoPages : texts::kPreviewOnePage);
    Action("zoomIn")->setEnabled(m_zoom < kMaxZoom);
    Action("zoomOut")->setEnabled(m_zoom > 0);
    m_pageLabel->setText(texts::PreviewPages(first, last, count));
}

void CPrintPreview::PrintFromPreview() {
    // Closing queues this object's deletion, and an event loop run while printing may carry it
    // out, so the rest uses local guarded pointers and no members.
    QPointer<QMainWindow> frame = m_frame;
    QPointer<QPlainTextEdit> view = m_view;
    ClosePreview();
    if (!frame || !view)
        return;
    QString error;
    // A false result with an empty error shows no message.
    if (!CPrintSupport::Instance().Print(frame, view, PrintRequest{}, &error) && !error.isEmpty())
        QMessageBox::warning(frame, frame->windowTitle(), error);
}

} // namespace kevo
