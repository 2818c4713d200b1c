/*
 * Lists the possible readings of a text and previews the selected one, so the user can pick by
 * result. The constructor fills the list, connects it to ShowPreview and then selects the starting
 * row, and each later move of the selection refreshes the preview. The choices are held by
 * reference, so the caller's vector must outlive the dialog and keep its order, since rows are
 * matched to it by index. After the dialog is accepted, Chosen gives the row.
 */
#include "CandidatesDlg.h"

#include "Strings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kevo {

namespace {

QString Str(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

CCandidatesDlg::CCandidatesDlg(const std::vector<RepairChoice>& choices, std::size_t preselect,
                               QWidget* parent)
    : QDialog(parent), m_choices(choices) {
    setObjectName(QStringLiteral("CCandidatesDlg"));
    setWindowTitle(Str(res::kCandidatesCaption));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Str(res::kCandidatesPrompt), this));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("candidateList"));
    for (const RepairChoice& c : choices) {
        const QString what = QString::fromStdString(c.what);
        // Both values go into one arg call: chained calls would take a "%2" inside the first text
        // for a placeholder.
        m_pList->addItem(c.differs.empty() ? what
                                           : Str(res::kCandidateFormat)
                                                 .arg(what, QString::fromStdString(c.differs)));
    }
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
    // Activating a row, for instance by a double click, selects and accepts in one step.
    connect(m_pList, &QListWidget::itemActivated, this, &QDialog::accept);
    // A preselect outside the list falls back to the first row, so 5 with three choices selects
    // row 0. With no choices there is no current row, and currentRow gives -1.
    m_pList->setCurrentRow(preselect < choices.size() ? int(preselect) : 0);
    // A row that was current already gives no signal: its preview is shown here in any case.
    ShowPreview(m_pList->currentRow());
    m_pList->setFocus();
    // Every choice in sight without scrolling (a handful at most), the longest one whole.
    int rows = 0;
    for (int row = 0; row < m_pList->count(); ++row)
        rows += m_pList->sizeHintForRow(row);
    // The frame is added to the rows' heights, and the cap of 320 keeps long lists from pushing
    // the preview out; beyond it the list scrolls.
    m_pList->setMinimumHeight(std::min(rows + 2 * m_pList->frameWidth() + 4, 320));
    const int wanted = m_pList->sizeHintForColumn(0) + 48;
    resize(std::max(560, wanted), std::max(420, sizeHint().height()));
}

int CCandidatesDlg::Chosen() const {
    return m_pList->currentRow();
}

void CCandidatesDlg::ShowPreview(int row) {
    // The negative test comes before the cast, which would turn -1 into a huge index. With no row
    // selected the preview stays as it is.
    if (row >= 0 && std::size_t(row) < m_choices.size())
        m_pPreview->setPlainText(QString::fromStdString(m_choices[std::size_t(row)].preview));
}

} // namespace kevo
