#include "Printing.h"

#include "PrintLayout.h"
#include "PrintPreview.h"
#include "PrintTexts.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>

namespace kevo {

namespace {

// Printers report a printable area that reaches almost to the paper's edge; text that close to the
// edge is hard to read and may be cut off, so pages keep at least this much margin.
constexpr qreal kMinMarginMm = 15.0;

void ApplyMinimumMargins(QPrinter& printer) {
    QMarginsF margins = printer.pageLayout().margins(QPageLayout::Millimeter);
    margins.setLeft(std::max(margins.left(), kMinMarginMm));
    margins.setTop(std::max(margins.top(), kMinMarginMm));
    margins.setRight(std::max(margins.right(), kMinMarginMm));
    margins.setBottom(std::max(margins.bottom(), kMinMarginMm));
    printer.setPageMargins(margins, QPageLayout::Millimeter);
}

// Printing without a dialog needs a real destination: a print queue that exists, or the file the
// user chose in the print dialog. Without either, Qt would quietly write a PDF nowhere.
bool HasDestination(const QPrinter& printer, QString* error) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return true;
    const QString name = printer.printerName();
    if (name.isEmpty() || QPrinterInfo::availablePrinterNames().isEmpty()) {
        if (error)
            *error = texts::NoPrinterInstalled();
        return false;
    }
    if (QPrinterInfo::printerInfo(name).isNull()) {
        if (error)
            *error = texts::UnknownPrinter(name);
        return false;
    }
    return true;
}

bool PrintWithProgress(QWidget* parent, QPrinter& printer, const QPlainTextEdit& view,
                       QString* error) {
    QProgressDialog progress(parent);
    progress.setWindowTitle(texts::kPrintTitle);
    progress.setCancelButtonText(texts::kCancel);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.show();
    QCoreApplication::processEvents();

    const bool printed = PrintView(
        printer, view,
        [&progress](int page, int count) {
            progress.setMaximum(count);
            progress.setLabelText(texts::PrintingPage(page, count));
            progress.setValue(page - 1);
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        },
        error,
        [&progress] {
            progress.setLabelText(texts::kSending);
            progress.setCancelButton(nullptr);
            progress.setValue(progress.maximum());
            QCoreApplication::processEvents();
        });
    progress.close();
    return printed;
}

} // namespace

CPrintSupport& CPrintSupport::Instance() {
    static CPrintSupport instance;
    return instance;
}

void CPrintSupport::ReleasePrinter() {
    Instance().m_printer.reset();
}

QPrinter& CPrintSupport::CurrentPrinter() {
    if (!m_printer) {
        // Starts on the system's default printer, as the print service reports it.
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        ApplyMinimumMargins(*m_printer);
        // A QPrinter outliving the application takes the print plugin down with it.
        qAddPostRoutine(&CPrintSupport::ReleasePrinter);
    }
    return *m_printer;
}

void CPrintSupport::PrintSetup(QWidget* parent) {
    QPrintDialog dialog(&CurrentPrinter(), parent);
    dialog.setWindowTitle(texts::kPrintSetupTitle);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    // This dialog only chooses; nothing is printed when it closes.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(texts::kOk);
    }
    dialog.exec();
    m_printer->setPrintRange(QPrinter::AllPages);
}

bool CPrintSupport::Print(QWidget* parent, QPlainTextEdit* view, const PrintRequest& request,
                          QString* error) {
    if (error)
        error->clear();
    if (!view) {
        if (error)
            *error = texts::kNoEditor;
        return false;
    }

    // A printer named on the command line is used for that job only.
    std::unique_ptr<QPrinter> named;
    QPrinter* printer = &CurrentPrinter();
    if (!request.printerName.isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(request.printerName);
        if (info.isNull()) {
            if (error)
                *error = texts::UnknownPrinter(request.printerName);
            return false;
        }
        named = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        ApplyMinimumMargins(*named);
        printer = named.get();
    }

    if (request.showDialog) {
        QPrintDialog dialog(printer, parent);
        dialog.setWindowTitle(texts::kPrintTitle);
        QAbstractPrintDialog::PrintDialogOptions options =
            QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
            QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies;
        if (view->textCursor().hasSelection())
            options |= QAbstractPrintDialog::PrintSelection;
        dialog.setOptions(options);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    } else {
        printer->setPrintRange(QPrinter::AllPages);
        if (!HasDestination(*printer, error))
            return false;
    }

    // The job's name in the print queue, and the file name where a queue makes files.
    QString title = view->window()->windowTitle().remove(QStringLiteral("[*]")).trimmed();
    printer->setDocName(title.isEmpty() ? QStringLiteral("KEVO") : title);

    const bool printed = PrintWithProgress(parent, *printer, *view, error);
    // A page range or the selection applies to the job it was chosen for, not to the next one.
    printer->setPrintRange(QPrinter::AllPages);
    printer->setFromTo(0, 0);
    return printed;
}

bool CPrintSupport::Preview(QMainWindow* frame, QPlainTextEdit* view, QString* error) {
    if (CPrintPreview* open = CPrintPreview::Find(frame)) {
        open->setFocus();
        if (error)
            error->clear();
        return true;
    }
    QPrinter& printer = CurrentPrinter();
    printer.setPrintRange(QPrinter::AllPages);
    if (!CPrintPreview::Open(frame, view, &printer, m_nPreviewPages, error))
        return false;
    QObject::connect(CPrintPreview::Find(frame), &CPrintPreview::pagesChosen,
                     [this](int pages) { m_nPreviewPages = pages; });
    return true;
}

} // namespace kevo
