#include "PrintLayout.h"

#include "PrintTexts.h"
#include "SoftBlocks.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTemporaryFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextOption>

#include <algorithm>
#include <cstdio>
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

// Joins the blocks that hold one long line in the editor: on paper it is one paragraph, wrapped at
// the page's edge rather than broken wherever the editor's blocks end. True when any was joined.
bool JoinSoftBlocks(QTextDocument& doc) {
    const std::vector<int> separators = SoftSeparators(doc);
    QTextCursor cursor(&doc);
    for (auto it = separators.rbegin(); it != separators.rend(); ++it) {
        cursor.setPosition(*it);
        cursor.deleteChar();
    }
    return !separators.empty();
}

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
    // Such a line is far longer than a page is wide (base64 without breaks): looking for word
    // boundaries in it would take minutes, so it wraps anywhere, as in the editor.
    const bool longLines = JoinSoftBlocks(*m_doc);

    QTextOption option = m_doc->defaultTextOption();
    option.setWrapMode(longLines ? QTextOption::WrapAnywhere
                                 : QTextOption::WrapAtWordBoundaryOrAnywhere);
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

namespace {

enum class PageRun { Done, Cancelled, Failed };

// Draws the pages in `order` on `device`, asking `progress` before each; `copies` times over.
PageRun DrawPages(QPagedPaintDevice& device, const CPrintLayout& layout,
                  const std::vector<int>& order, int copies, const PrintProgress& progress) {
    QPainter painter;
    if (!painter.begin(&device))
        return PageRun::Failed;
    const int total = static_cast<int>(order.size()) * copies;
    int done = 0;
    for (int copy = 0; copy < copies; ++copy) {
        for (int page : order) {
            if (progress && !progress(done + 1, total)) {
                painter.end();
                return PageRun::Cancelled;
            }
            if (done > 0)
                device.newPage();
            layout.DrawPage(painter, page - 1);
            ++done;
        }
    }
    return painter.end() ? PageRun::Done : PageRun::Failed;
}

// A print service makes its own copies; a PDF file needs them drawn.
int CopiesToDraw(const QPrinter& printer) {
    return printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
}

bool Report(PageRun run, const QString& target, QString* error) {
    if (error) {
        if (run == PageRun::Failed)
            *error = texts::CannotStartPrinting(target);
        else
            error->clear();
    }
    return run == PageRun::Done;
}

// Into a PDF file: written beside it under a temporary name and renamed over it only when all
// pages are in, so Cancel or a failure leaves a file of that name as it was.
bool PrintToPdfFile(QPrinter& printer, const CPrintLayout& layout, const std::vector<int>& order,
                    const PrintProgress& progress, QString* error) {
    const QString path = printer.outputFileName();
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return Report(PageRun::Failed, path, error);
    temp.close();
    printer.setOutputFileName(temp.fileName());
    const PageRun run = DrawPages(printer, layout, order, CopiesToDraw(printer), progress);
    printer.setOutputFileName(path);
    if (run != PageRun::Done)
        return Report(run, path, error);

    const QFileInfo old(path);
    QFile::setPermissions(temp.fileName(), old.exists() ? old.permissions()
                                                        : QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ReadGroup | QFile::ReadOther);
    if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = texts::CannotFinishPrinting(path);
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

} // namespace

bool PrintView(QPrinter& printer, const QPlainTextEdit& view, const PrintProgress& progress,
               QString* error, const std::function<void()>& sending) {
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

    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return PrintToPdfFile(printer, layout, order, progress, error);

    // A print job that has begun reaches the print service even when it is aborted, so the
    // pages are first produced where they can be thrown away: Cancel then leaves nothing printed.
    // Only when all were produced does the job go to the printer.
    const QString target = printer.printerName();
    {
        CDiscardDevice discard;
        QPdfWriter rehearsal(&discard);
        rehearsal.setResolution(printer.resolution());
        rehearsal.setPageLayout(printer.pageLayout());
        const PageRun run = DrawPages(rehearsal, layout, order, 1, progress);
        if (run != PageRun::Done)
            return Report(run, target, error);
    }
    if (sending)
        sending();
    const PageRun run = DrawPages(printer, layout, order, CopiesToDraw(printer), {});
    if (run == PageRun::Done && printer.printerState() == QPrinter::Error) {
        if (error)
            *error = texts::CannotFinishPrinting(target);
        return false;
    }
    return Report(run, target, error);
}

void PaintAllPages(QPrinter& printer, const QPlainTextEdit& view, bool blankFirst) {
    QPainter painter(&printer);
    const CPrintLayout layout(view, printer);
    for (int page = 0; page < layout.PageCount(); ++page) {
        if (page > 0 || blankFirst)
            printer.newPage();
        layout.DrawPage(painter, page);
    }
}

} // namespace kevo
