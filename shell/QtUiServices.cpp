/*
 * Answers the document's questions with modal Qt dialogs, and for runs without a window writes
 * messages to standard error. Each dialog lives on the stack, asks Parent() for its owner and
 * blocks in exec() until closed; leaving it without a choice comes back as nullopt, Cancel or
 * false. Both file dialogs go through RunFileDialog, which also writes the chosen encoding back
 * into the request. Message texts are UTF-8 while paths are file-system bytes, so the two are
 * converted by different calls.
 */
#include "QtUiServices.h"

#include "AttachmentsDlg.h"
#include "CandidatesDlg.h"
#include "ControlBars.h"
#include "Strings.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include <cstdio>

namespace kevo {

namespace {

QString Str(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString Title() {
    return Str(res::kAppTitle);
}

} // namespace

// Gives the owner for a dialog, or null when no callback is set, the callback returns null or its
// widget is hidden; the dialog then opens as a window of its own. The std::function is tested
// first, since calling an empty one throws.
QWidget* CQtUiServices::Parent() const {
    QWidget* parent = m_parent ? m_parent() : nullptr;
    return parent && parent->isVisible() ? parent : nullptr;
}

void CQtUiServices::MessageBox(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, Title(), QString::fromStdString(text), QMessageBox::Ok,
                    Parent());
    box.exec();
}

void CQtUiServices::ErrorBox(const std::string& text, const std::string& detail) {
    QMessageBox box(QMessageBox::Warning, Title(), QString::fromStdString(text), QMessageBox::Ok,
                    Parent());
    // The detail names the file and the cause; paths are file-system bytes.
    box.setInformativeText(QFile::decodeName(QByteArray::fromStdString(detail)));
    box.exec();
}

// Works on a copy with the encoding choice switched off, as RunFileDialog may write to its request
// and this one is const.
std::optional<std::string> CQtUiServices::FileDialog(const FileDialogRequest& request) {
    FileDialogRequest copy = request;
    copy.chooseEncoding = false;
    return RunFileDialog(copy);
}

std::optional<std::string> CQtUiServices::SaveAsDialog(FileDialogRequest& request) {
    return RunFileDialog(request);
}

std::optional<std::string> CQtUiServices::RunFileDialog(FileDialogRequest& request) {
    QFileDialog dialog(Parent());
    dialog.setObjectName(QStringLiteral("fileDialog"));
    // Qt's own dialog on every desktop: the encoding choice lives inside it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!request.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.filterPattern.empty()) {
        // The description is shown as it stands; the pattern in parentheses is Qt's to read and
        // is kept out of sight.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilter(QString::fromStdString(request.filterDescription) +
                             QStringLiteral(" (") + QString::fromStdString(request.filterPattern) +
                             QStringLiteral(")"));
    }
    const QString initial = QFile::decodeName(QByteArray::fromStdString(request.initialName));
    if (!initial.isEmpty()) {
        const QFileInfo info(initial);
        // An absolute name sets the folder too: "/home/u/a.txt" opens /home/u with a.txt selected.
        // From a relative "docs/a.txt" only a.txt is used, and the folder stays the dialog's own.
        if (info.isAbsolute())
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    QComboBox* encoding = nullptr;
    if (request.chooseEncoding) {
        // The widget dialog has a grid layout to extend; should the cast fail, there is no combo
        // box and request.encoding stays as it came.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            encoding = new QComboBox(&dialog);
            encoding->setObjectName(QStringLiteral("encodingCombo"));
            encoding->addItem(Str(res::kEncodingShiftJis));
            encoding->addItem(Str(res::kEncodingUtf8));
            // Index 0 is Shift-JIS and 1 is UTF-8, by the order of the addItem calls; the
            // read-back after exec() relies on the same order.
            encoding->setCurrentIndex(request.encoding == TextEncoding::Utf8 ? 1 : 0);
            auto* label = new QLabel(Str(res::kEncodingLabel), &dialog);
            label->setBuddy(encoding);
            // Read once before adding: the label itself enlarges the grid, so a second rowCount()
            // would put the combo box a row lower.
            const int row = grid->rowCount();
            grid->addWidget(label, row, 0);
            grid->addWidget(encoding, row, 1);
        }
    }
    // Returning here leaves the request unchanged, so a cancelled dialog does not alter the
    // encoding.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    if (encoding)
        request.encoding =
            encoding->currentIndex() == 1 ? TextEncoding::Utf8 : TextEncoding::ShiftJis;
    QString path = dialog.selectedFiles().first();
    // Only a name without a suffix is extended when saving: with defaultExt "txt", "letter"
    // becomes "letter.txt" and "letter.md" stays.
    if (!request.open && !request.defaultExt.empty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".") + QString::fromStdString(request.defaultExt);
    return QFile::encodeName(path).toStdString();
}

std::optional<std::size_t> CQtUiServices::ChooseRepair(const std::vector<RepairChoice>& choices,
                                                       std::size_t preselect) {
    CCandidatesDlg dialog(choices, preselect, Parent());
    // A negative Chosen() counts as no choice; it is ruled out before the cast, which would turn
    // -1 into a huge index.
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen() < 0)
        return std::nullopt;
    return std::size_t(dialog.Chosen());
}

std::optional<AttachmentsAnswer>
CQtUiServices::ChooseAttachments(const std::vector<AttachmentItem>& items,
                                 const std::string& folder) {
    CAttachmentsDlg dialog(items, QFile::decodeName(QByteArray::fromStdString(folder)), Parent());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Answer();
}

void CQtUiServices::StatusMessage(const std::string& text) {
    // Asks m_parent directly, not Parent(), so that the note reaches a frame that is not visible
    // yet.
    auto* frame = qobject_cast<QMainWindow*>(m_parent ? m_parent() : nullptr);
    if (!frame)
        return;
    if (auto* bar = qobject_cast<CStatusBar*>(frame->statusBar()))
        bar->ShowNote(QString::fromStdString(text));
    else
        frame->statusBar()->showMessage(QString::fromStdString(text));
}

bool CQtUiServices::AskYesNo(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, Title(), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, Parent());
    // Enter answers No, and only an explicit Yes returns true.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CStderrUiServices::MessageBox(const std::string& text) {
    std::fprintf(stderr, "kevo: %s\n", text.c_str());
}

void CStderrUiServices::ErrorBox(const std::string& text, const std::string& detail) {
    if (detail.empty())
        std::fprintf(stderr, "kevo: %s\n", text.c_str());
    else
        std::fprintf(stderr, "kevo: %s: %s\n", detail.c_str(), text.c_str());
}

UnmappableAnswer CQtUiServices::AskUnmappable(const EncodeReport& report) {
    QMessageBox box(
        QMessageBox::Warning, Title(),
        Str(res::kUnmappableQuestion).arg(report.unmappable).arg(report.line).arg(report.column),
        QMessageBox::NoButton, Parent());
    QPushButton* utf8 = box.addButton(Str(res::kSaveAsUtf8Button), QMessageBox::AcceptRole);
    QPushButton* replace = box.addButton(Str(res::kReplaceButton), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(utf8);
    box.setEscapeButton(cancel);
    box.exec();
    // The buttons are compared by pointer, since exec() gives no standard-button value for ones
    // added with their own text. Escape or closing the box counts as a click on Cancel.
    if (box.clickedButton() == utf8)
        return UnmappableAnswer::SaveAsUtf8;
    if (box.clickedButton() == replace)
        return UnmappableAnswer::Replace;
    return UnmappableAnswer::Cancel;
}

SaveChangesAnswer CQtUiServices::AskSaveChanges(const std::string& title) {
    QMessageBox box(
        QMessageBox::Warning, Title(),
        Str(res::kSaveChangesFormat).arg(QFile::decodeName(QByteArray::fromStdString(title))),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, Parent());
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return SaveChangesAnswer::Yes;
    case QMessageBox::No:
        return SaveChangesAnswer::No;
    default:
        return SaveChangesAnswer::Cancel;
    }
}

} // namespace kevo
