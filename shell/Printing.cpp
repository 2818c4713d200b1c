#include "Printing.h"

// Placeholder until printing lands: every print command reports that it failed.
namespace kevo {

CPrintSupport& CPrintSupport::Instance() {
    static CPrintSupport instance;
    return instance;
}

void CPrintSupport::PrintSetup(QWidget*) {}

bool CPrintSupport::Print(QWidget*, QPlainTextEdit*, const PrintRequest&, QString* error) {
    if (error)
        *error = QStringLiteral("Printing is not available yet.");
    return false;
}

bool CPrintSupport::Preview(QMainWindow*, QPlainTextEdit*, QString* error) {
    if (error)
        *error = QStringLiteral("Print preview is not available yet.");
    return false;
}

} // namespace kevo
