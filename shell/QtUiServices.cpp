#include "QtUiServices.h"

#include "Strings.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace kevo {

namespace {

QString Str(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString Title() {
    return Str(res::kAppTitle);
}

} // namespace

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

std::optional<std::string> CQtUiServices::FileDialog(const FileDialogRequest& request) {
    QString filter;
    if (!request.filterPattern.empty())
        filter = QString::fromStdString(request.filterDescription) + QStringLiteral(" (") +
                 QString::fromStdString(request.filterPattern) + QStringLiteral(")");
    const QString initial = QFile::decodeName(QByteArray::fromStdString(request.initialName));
    QFileDialog::Options options;
    if (!request.overwritePrompt)
        options |= QFileDialog::DontConfirmOverwrite;
    const QString chosen =
        request.open
            ? QFileDialog::getOpenFileName(Parent(), QString(), initial, filter, nullptr, options)
            : QFileDialog::getSaveFileName(Parent(), QString(), initial, filter, nullptr, options);
    if (chosen.isEmpty())
        return std::nullopt;
    QString path = chosen;
    if (!request.open && !request.defaultExt.empty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".") + QString::fromStdString(request.defaultExt);
    return QFile::encodeName(path).toStdString();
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
