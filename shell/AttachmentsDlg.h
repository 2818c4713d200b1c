#pragma once
// The attachments of the message shown: each with its name, type and size, ticked to be saved,
// and the folder they go into.

#include "UiServices.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kevo {

class CAttachmentsDlg : public QDialog {
    Q_OBJECT
public:
    CAttachmentsDlg(const std::vector<AttachmentItem>& items, const QString& folder,
                    QWidget* parent = nullptr);
    // What is ticked and the folder, as the dialog stands.
    AttachmentsAnswer Answer() const;

private:
    void Browse();
    void UpdateSaveButton();

    QTreeWidget* m_pList;
    QLineEdit* m_pFolder;
    QPushButton* m_pSave = nullptr;
};

} // namespace kevo
