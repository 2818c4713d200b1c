#pragma once
// The choice between readings of a text that came out close: what each one did and where its
// result differs from the others, a preview of the one selected, and the choice to leave the text
// as it is. Enter applies the selected one.

#include "UiServices.h"

#include <QDialog>

#include <vector>

class QListWidget;
class QPlainTextEdit;

namespace kevo {

class CCandidatesDlg : public QDialog {
    Q_OBJECT
public:
    // `preselect`: the row selected at first.
    CCandidatesDlg(const std::vector<RepairChoice>& choices, std::size_t preselect,
                   QWidget* parent = nullptr);
    int Chosen() const;

private:
    void ShowPreview(int row);

    const std::vector<RepairChoice>& m_choices;
    QListWidget* m_pList;
    QPlainTextEdit* m_pPreview;
};

} // namespace kevo
