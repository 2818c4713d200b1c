#include "CandidatesDlg.h"

#include "Strings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kevo {

namespace {

QString Str(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

CCandidatesDlg::CCandidatesDlg(const std::vector<RepairChoice>& choices, QWidget* parent)
    : QDialog(parent), m_choices(choices) {
    setObjectName(QStringLiteral("CCandidatesDlg"));
    setWindowTitle(Str(res::kCandidatesCaption));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Str(res::kCandidatesPrompt), this));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("candidateList"));
    for (const RepairChoice& c : choices)
        m_pList->addItem(
            Str(res::kCandidateFormat).arg(QString::fromStdString(c.what)).arg(c.score, 0, 'f', 2));
    layout->addWidget(m_pList, 1);
    layout->addWidget(new QLabel(Str(res::kCandidatesPreview), this));
    m_pPreview = new QPlainTextEdit(this);
    m_pPreview->setObjectName(QStringLiteral("candidatePreview"));
    m_pPreview->setReadOnly(true);
    layout->addWidget(m_pPreview, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Str(res::kCandidatesApply));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pList, &QListWidget::currentRowChanged, this, &CCandidatesDlg::ShowPreview);
    connect(m_pList, &QListWidget::itemActivated, this, &QDialog::accept);
    m_pList->setCurrentRow(0);
    m_pList->setFocus();
    resize(560, 420);
}

int CCandidatesDlg::Chosen() const {
    return m_pList->currentRow();
}

void CCandidatesDlg::ShowPreview(int row) {
    if (row >= 0 && std::size_t(row) < m_choices.size())
        m_pPreview->setPlainText(QString::fromStdString(m_choices[std::size_t(row)].preview));
}

} // namespace kevo
