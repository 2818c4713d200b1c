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
    std::optional<std::size_t> ChooseRepair(const std::vector<RepairChoice>& choices,
                                            std::size_t preselect) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<AttachmentsAnswer> ChooseAttachments(const std::vector<AttachmentItem>& items,
                                                       const std::string& folder) override;
    void StatusMessage(const std::string& text) override;

private:
    QWidget* Parent() const;
    std::optional<std::string> RunFileDialog(FileDialogRequest& request);
    std::function<QWidget*()> m_parent;
};

// For a run without anyone at the window (the command-line print): every message is a line on
// standard error, and every question is answered the way that changes nothing.
class CStderrUiServices : public CUiServices {
public:
    void MessageBox(const std::string& text) override;
    void ErrorBox(const std::string& text, const std::string& detail) override;
    std::optional<std::string> FileDialog(const FileDialogRequest&) override { return std::nullopt; }
    SaveChangesAnswer AskSaveChanges(const std::string&) override { return SaveChangesAnswer::No; }
    std::optional<std::size_t> ChooseRepair(const std::vector<RepairChoice>&, std::size_t) override {
        return std::nullopt;
    }
};

} // namespace kevo
