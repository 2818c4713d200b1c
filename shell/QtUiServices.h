#pragma once
// The document's dialogs and message boxes, answered with Qt's.

#include "UiServices.h"

#include <functional>

class QWidget;

namespace kevo {

class CQtUiServices : public CUiServices {
public:
    // `parent` is asked for at each call: the frame may not be shown yet.
    explicit CQtUiServices(std::function<QWidget*()> parent = {}) : m_parent(std::move(parent)) {}

    void MessageBox(const std::string& text) override;
    void ErrorBox(const std::string& text, const std::string& detail) override;
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    SaveChangesAnswer AskSaveChanges(const std::string& title) override;
    std::optional<std::string> SaveAsDialog(FileDialogRequest& request) override;
    UnmappableAnswer AskUnmappable(const EncodeReport& report) override;
    std::optional<std::size_t> ChooseRepair(const std::vector<RepairChoice>& choices) override;
    std::optional<AttachmentsAnswer> ChooseAttachments(const std::vector<AttachmentItem>& items,
                                                       const std::string& folder) override;
    void StatusMessage(const std::string& text) override;

private:
    QWidget* Parent() const;
    std::optional<std::string> RunFileDialog(FileDialogRequest& request);
    std::function<QWidget*()> m_parent;
};

} // namespace kevo
