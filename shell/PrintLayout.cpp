#include "PrintLayout.h"

#include "PrintTexts.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextOption>

#include <algorithm>
#include <vector>

namespace kevo {

namespace {

// The view's font in points, so that it keeps its size on the printer's resolution.
QFont PrinterFont(const QPlainTextEdit& view) {
    QFont font = view.font();
    if (font.pointSizeF() <= 0 && font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize() * 72.0 / view.logicalDpiY());
    return font;
}

// Takes the rehearsal's output and keeps nothing.
class CDiscardDevice : public QIODevice {
public:
    CDiscardDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override { return len; }
};

} // namespace

CPrintLayout::CPrintLayout(const QPlainTextEdit& view, QPrinter& printer, bool selectionOnly) {
    const QTextCursor cursor = view.textCursor();
    if (selectionOnly && cursor.hasSelection()) {
        m_doc = std::make_unique<QTextDocument>();
        QTextCursor(m_doc.get()).insertFragment(cursor.selection());
    } else {
        m_doc.reset(view.document()->clone());
    }
    // Metrics come from the printer, so a point is a point on paper and not on the screen.
    m_doc->documentLayout()->setPaintDevice(&printer);
    m_doc->setDefaultFont(PrinterFont(view));
    m_doc->setDocumentMargin(0);
    m_doc->setUndoRedoEnabled(false);

    QTextOption option = m_doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (view.tabStopDistance() > 0)
        option.setTabStopDistance(view.tabStopDistance() * printer.logicalDpiX() /
                                  view.logicalDpiX());
    m_doc->setDefaultTextOption(option);

    m_pageSize = printer.pageRect(QPrinter::DevicePixel).size();
    m_doc->setPageSize(m_pageSize);
}

CPrintLayout::~CPrintLayout() = default;

int CPrintLayout::PageCount() const {
    return m_doc->pageCount();
}

void CPrintLayout::DrawPage(QPainter& painter, int page) const {
    const QRectF area(0, page * m_pageSize.height(), m_pageSize.width(), m_pageSize.height());
    painter.save();
    painter.translate(0, -area.top());
    painter.setClipRect(area);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = area;
    // Paper is white whatever the desktop's colour scheme.
    context.palette.setColor(QPalette::Text, Qt::black);
    m_doc->documentLayout()->draw(&painter, context);
    painter.restore();
}

bool PrintView(QPrinter& printer, const QPlainTextEdit& view, const PrintProgress& progress,
               QString* error) {
    const CPrintLayout layout(view, printer, printer.printRange() == QPrinter::Selection);

    int first = 1;
    int last = layout.PageCount();
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(first, printer.fromPage());
        last = std::min(last, printer.toPage() > 0 ? printer.toPage() : last);
    }
    std::vector<int> order;
    for (int page = first; page <= last; ++page)
        order.push_back(page);
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(order.begin(), order.end());

    // A print job that has begun reaches the print service even when it is aborted, so the
    // pages are first produced where they can be thrown away: Cancel then leaves nothing printed.
    // Only when all were produced does the job go to the printer.
    {
        CDiscardDevice discard;
        QPdfWriter rehearsal(&discard);
        rehearsal.setResolution(printer.resolution());
        rehearsal.setPageLayout(printer.pageLayout());
        QPainter painter;
        if (!painter.begin(&rehearsal)) {
            if (error)
                *error = texts::CannotStartPrinting(printer.printerName());
            return false;
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (progress && !progress(static_cast<int>(i) + 1, static_cast<int>(order.size()))) {
                painter.end();
                if (error)
                    error->clear();
                return false;
            }
            if (i > 0)
                rehearsal.newPage();
            layout.DrawPage(painter, order[i] - 1);
        }
        painter.end();
    }

    const QString target =
        printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = texts::CannotStartPrinting(target);
        return false;
    }
    // A print service makes its own copies; a PDF file needs them drawn.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    bool firstPage = true;
    for (int copy = 0; copy < copies; ++copy) {
        for (int page : order) {
            if (!firstPage)
                printer.newPage();
            firstPage = false;
            layout.DrawPage(painter, page - 1);
        }
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        if (error)
            *error = texts::CannotFinishPrinting(target);
        return false;
    }
    return true;
}

void PaintAllPages(QPrinter& printer, const QPlainTextEdit& view) {
    QPainter painter(&printer);
    const CPrintLayout layout(view, printer);
    for (int page = 0; page < layout.PageCount(); ++page) {
        if (page > 0)
            printer.newPage();
        layout.DrawPage(painter, page);
    }
}

} // namespace kevo
