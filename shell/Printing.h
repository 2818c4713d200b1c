#pragma once
// Printing, print preview and print setup for the edit view. One instance for the run: the printer
// chosen in Print Setup stays chosen until the program ends.

#include <QString>

#include <memory>

class QMainWindow;
class QPlainTextEdit;
class QPrinter;
class QWidget;

namespace kevo {

struct PrintRequest {
    bool showDialog = true; // false for the command-line print (57608)
    QString printerName;    // empty: the current printer (the default, or the one chosen in setup)
};

class CPrintSupport {
public:
    static CPrintSupport& Instance();

    // Print Setup (57606).
    void PrintSetup(QWidget* parent);
    // Print (57607) and print without dialog (57608). True when pages were sent to the printer.
    // On failure `error` holds a message for the user; it is empty when the user cancelled.
    bool Print(QWidget* parent, QPlainTextEdit* view, const PrintRequest& request, QString* error);
    // Print preview (57609): replaces the frame's contents until the preview is closed.
    bool Preview(QMainWindow* frame, QPlainTextEdit* view, QString* error);

    // The printer Print and Preview use when no printer is named: the default printer until the
    // user picks another in Print Setup or in the print dialog.
    QPrinter& CurrentPrinter();

    // The profile's "PreviewPages": 0 until the user chooses 1 or 2 in the preview.
    int m_nPreviewPages = 0;

private:
    CPrintSupport() = default;
    static void ReleasePrinter();

    std::unique_ptr<QPrinter> m_printer;
};

} // namespace kevo
