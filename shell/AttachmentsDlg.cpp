/*
 * Shows a checkable list of attachments and a folder field, and turns their state into an answer
 * the caller reads. The constructor fills the list with all rows ticked, wires the signals and
 * then sizes the window to its contents. Each change of a tick or of the folder text leads to
 * UpdateSaveButton, which asks Answer whether there is anything to save and anywhere to put it.
 * Nothing is written to disk here: accepting only closes the dialog, and Answer gives row numbers
 * that match the order of the items passed in.
 */
#include "AttachmentsDlg.h"

#include "MessageTexts.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kevo {

namespace {

QString Str(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// "1,234,567": the reading form's way, whatever the locale.
QString Thousands(std::size_t n) {
    // Commas go in from the right, so an insertion never shifts the places still to come:
    // "1234567" gets one at 4, then one at 1. With three digits or fewer i starts at 0 or below
    // and nothing is inserted.
    QString digits = QString::number(qulonglong(n));
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

} // namespace

CAttachmentsDlg::CAttachmentsDlg(const std::vector<AttachmentItem>& items, const QString& folder,
                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CAttachmentsDlg"));
    setWindowTitle(Str(res::kAttachmentsCaption));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Str(res::kAttachmentsPrompt), this));

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QStringLiteral("attachmentList"));
    m_pList->setRootIsDecorated(false);
    m_pList->setHeaderLabels(
        {Str(res::kAttachmentName), Str(res::kAttachmentType), Str(res::kAttachmentSize)});
    for (const AttachmentItem& item : items) {
        // Passing the list as parent appends the row and gives the list ownership of it. Rows must
        // stay in the order of `items`, since Answer reports them by position.
        auto* row = new QTreeWidgetItem(m_pList);
        row->setText(0, item.name.empty() ? Str(res::kAttachmentNoName)
                                          : QString::fromStdString(item.name));
        row->setText(1, QString::fromStdString(item.type));
        row->setText(2, Str(res::kAttachmentBytes).arg(Thousands(item.size)));
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        row->setCheckState(0, Qt::Checked);
    }
    m_pList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_pList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_pList->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // The last column would otherwise take the spare width; here it belongs to the name column,
    // and the sizes stay as narrow as their contents.
    m_pList->header()->setStretchLastSection(false);
    layout->addWidget(m_pList, 1);

    auto* folderRow = new QHBoxLayout;
    auto* label = new QLabel(Str(res::kAttachmentsFolder), this);
    m_pFolder = new QLineEdit(folder.isEmpty() ? QDir::homePath() : folder, this);
    m_pFolder->setObjectName(QStringLiteral("attachmentFolder"));
    label->setBuddy(m_pFolder);
    auto* browse = new QPushButton(Str(res::kAttachmentsBrowse), this);
    browse->setObjectName(QStringLiteral("attachmentBrowse"));
    folderRow->addWidget(label);
    folderRow->addWidget(m_pFolder, 1);
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pSave = buttons->button(QDialogButtonBox::Ok);
    m_pSave->setText(Str(res::kAttachmentsSave));
    m_pSave->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &CAttachmentsDlg::Browse);
    // Connected only after the rows are filled and m_pSave is set: setting a row's text or check
    // state also emits itemChanged, and UpdateSaveButton uses m_pSave.
    connect(m_pList, &QTreeWidget::itemChanged, this, &CAttachmentsDlg::UpdateSaveButton);
    connect(m_pFolder, &QLineEdit::textChanged, this, &CAttachmentsDlg::UpdateSaveButton);
    // No signal has come yet, so the button's first state is worked out here; with an empty list
    // it starts disabled.
    UpdateSaveButton();
    // Wide enough for every column's contents (the sizes never cut), within the screen.
    int wanted = m_pList->frameWidth() * 2 + 24;
    const QFontMetrics metrics = m_pList->fontMetrics();
    for (int column = 0; column < 3; ++column) {
        int width = m_pList->header()->sectionSizeHint(column);
        for (int row = 0; row < m_pList->topLevelItemCount(); ++row)
            width = std::max(width, metrics.horizontalAdvance(m_pList->topLevelItem(row)->text(column)) +
                                        (column == 0 ? 40 : 16)); // the check box
        wanted += width;
    }
    wanted += layout->contentsMargins().left() + layout->contentsMargins().right();
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // The inner max keeps the upper bound from falling below 560, which std::clamp requires. A
    // screen 1024 wide allows up to 984; one 500 wide still gives 560.
    resize(std::clamp(wanted, 560, std::max(560, screen.width() - 40)), 360);
}

AttachmentsAnswer CAttachmentsDlg::Answer() const {
    AttachmentsAnswer answer;
    // A row's number serves as the index into the constructor's `items`. This holds because the
    // list is never sorted or changed after it is filled.
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (m_pList->topLevelItem(i)->checkState(0) == Qt::Checked)
            answer.chosen.push_back(std::size_t(i));
    // The folder goes out as bytes in the system's file name encoding, not as display text.
    answer.folder = QFile::encodeName(m_pFolder->text()).toStdString();
    return answer;
}

void CAttachmentsDlg::Browse() {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(m_pFolder->text());
    // Cancelling leaves the folder as typed. A new one set here reaches UpdateSaveButton through
    // textChanged.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_pFolder->setText(dialog.selectedFiles().first());
}

void CAttachmentsDlg::UpdateSaveButton() {
    const AttachmentsAnswer answer = Answer();
    // Saving needs at least one tick and a folder that is not empty; whether the folder exists is
    // not checked here.
    m_pSave->setEnabled(!answer.chosen.empty() && !answer.folder.empty());
}

} // namespace kevo
