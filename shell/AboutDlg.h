#pragma once
// The About box: the program's name and version, and which repair to choose for which look of
// garbled text. Laid out from its template's dialog units.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kevo {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The dialog font: the template's where the system has it, else its Japanese sans-serif.
    static QFont DialogFont();
    // Dialog units to pixels for `font`: x by a quarter of the average character width, y by an
    // eighth of the character height.
    static QRect MapDialogRect(const QFont& font, int x, int y, int cx, int cy);

    int DoModal() { return exec(); }

    QLabel* VersionLabel() const { return m_pVersion; }
    QLabel* UsageLabel() const { return m_pUsage; }
    QLabel* NotesLabel() const { return m_pNotes; }
    QPushButton* OkButton() const { return m_pOk; }

private:
    QLabel* m_pVersion;
    QLabel* m_pUsage;
    QLabel* m_pNotes;
    QPushButton* m_pOk;
};

} // namespace kevo
