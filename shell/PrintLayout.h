#pragma once
// The editor text cut into printed pages. Print and the preview both draw through this, so the
// preview shows exactly the pages that are printed.

#include <QSizeF>

#include <functional>
#include <memory>

class QPainter;
class QPlainTextEdit;
class QPrinter;
class QString;
class QTextDocument;

namespace kevo {

class CPrintLayout {
public:
    // Lays out the view's whole text (or only its selection) for the printer's page: the view's
    // font and tab stops, wrapped at word boundaries (or anywhere in a word too long for a line).
    CPrintLayout(const QPlainTextEdit& view, QPrinter& printer, bool selectionOnly = false);
    ~CPrintLayout();
    CPrintLayout(const CPrintLayout&) = delete;
    CPrintLayout& operator=(const CPrintLayout&) = delete;

    int PageCount() const;
    // Draws page `page` (from 0) with the painter's origin at the top left of the printable area.
    void DrawPage(QPainter& painter, int page) const;

private:
    std::unique_ptr<QTextDocument> m_doc;
    QSizeF m_pageSize;
};

// Asked before each page is produced with the page (from 1) and the number of pages to produce;
// false stops the job, and nothing is printed.
using PrintProgress = std::function<bool(int page, int pageCount)>;

// Prints the view's text on `printer`, honouring its page range, selection range and copies.
// False when the job could not start (`error` says why) or was cancelled (`error` left empty).
// `sending`, when given, is told when every page is produced and the job, which can no longer be
// cancelled, goes to the print service.
bool PrintView(QPrinter& printer, const QPlainTextEdit& view, const PrintProgress& progress,
               QString* error, const std::function<void()>& sending = {});

// Draws every page on a printer that is already being painted (the preview's).
// `blankFirst`: one blank page before the first (a two-page preview's empty left half).
void PaintAllPages(QPrinter& printer, const QPlainTextEdit& view, bool blankFirst = false);

} // namespace kevo
