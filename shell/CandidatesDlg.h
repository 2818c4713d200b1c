#pragma once
// The choice between automatic repairs that came out close: what each one did, its score, and a
// preview of its result. The best one is selected; Enter applies it.

#include "UiServices.h"

#include <QDialog>

#include <vector>

class QListWidget;
class QPlainTextEdit;

namespace kevo {

class CCandidatesDlg : public QDialog {
    Q_OBJECT
public:
    CCandidatesDlg(const std::vector<RepairChoice>& choices, QWidget* parent = nullptr);
    int Chosen() const;

private:
    void ShowPreview(int row);

    const std::vector<RepairChoice>& m_choices;
    QListWidget* m_pList;
    QPlainTextEdit* m_pPreview;
};

} // namespace kevo
