/*
 * A test queues answers in m_ui, calls Start, drives the window through Frame, View and Doc, then
 * checks what the script recorded. Dialogs raised by the application reach ScriptedUi through the
 * pointer Start hands over, so answers to questions asked during startup have to be queued before
 * that call. The profile folder comes from an environment variable set in SetUp, which GoogleTest
 * runs ahead of the test body. Each test gets a new fixture object, so queues and recordings start
 * empty.
 */
#pragma once
// A fixture that runs the real application object in-process with a temporary profile folder and
// answers its dialogs from a script.

#include "CommandIds.h"
#include "KEVOApp.h"
#include "KEVODoc.h"
#include "KEVOView.h"
#include "MainFrame.h"
#include "UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kevo::test {

// Answers the dialogs in order and records what was asked. An unscripted question fails the test
// instead of blocking on a modal dialog.
class ScriptedUi : public CUiServices {
public:
    void MessageBox(const std::string& text) override { messages.push_back(text); }
    void ErrorBox(const std::string& text, const std::string& detail) override {
        // Text and detail become one entry, "a" and "b" giving "a\nb"; an empty detail still
        // leaves the line break at the end.
        messages.push_back(text + "\n" + detail);
    }
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override {
        // Recorded before the queue is checked, so even an unexpected request can be inspected
        // afterwards.
        fileRequests.push_back(request);
        if (fileAnswers.empty()) {
            // ADD_FAILURE does not stop the test: the caller goes on with nullopt, as if the
            // dialog had been cancelled.
            ADD_FAILURE() << "unexpected file dialog";
            return std::nullopt;
        }
        // A copy, because pop_front destroys the element that front refers to.
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
    SaveChangesAnswer AskSaveChanges(const std::string& title) override {
        saveQuestions.push_back(title);
        if (saveAnswers.empty()) {
            ADD_FAILURE() << "unexpected save-changes question for " << title;
            return SaveChangesAnswer::Cancel;
        }
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }

    std::optional<std::string> SaveAsDialog(FileDialogRequest& request) override {
        auto answer = FileDialog(request);
        // The encoding is optional: with an empty queue the caller's choice stands and nothing
        // fails. A queued one is used up even when the file answer is nullopt. FileDialog has
        // already stored its copy, so fileRequests shows the encoding as it was before this
        // change.
        if (!encodingAnswers.empty()) {
            request.encoding = encodingAnswers.front();
            encodingAnswers.pop_front();
        }
        return answer;
    }
    UnmappableAnswer AskUnmappable(const EncodeReport& report) override {
        unmappableQuestions.push_back(report);
        if (unmappableAnswers.empty()) {
            ADD_FAILURE() << "unexpected question about characters Shift-JIS cannot hold";
            return UnmappableAnswer::Cancel;
        }
        auto answer = unmappableAnswers.front();
        unmappableAnswers.pop_front();
        return answer;
    }

    // Unlike the queued dialogs, this one cannot fail the test. It returns chooseAnswer whatever
    // the preselected index is: with preselect 2 and the default answer, choice 0 is taken. The
    // index is not checked against the number of choices.
    std::optional<std::size_t> ChooseRepair(const std::vector<RepairChoice>& choices,
                                            std::size_t preselect) override {
        repairChoices.push_back(choices);
        preselected.push_back(preselect);
        return chooseAnswer;
    }
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        if (yesNoAnswers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return false;
        }
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }

    std::optional<AttachmentsAnswer> ChooseAttachments(const std::vector<AttachmentItem>& items,
                                                       const std::string& folder) override {
        attachmentLists.push_back(items);
        attachmentFolders.push_back(folder);
        if (attachmentAnswers.empty()) {
            ADD_FAILURE() << "unexpected attachments dialog";
            return std::nullopt;
        }
        auto answer = attachmentAnswers.front();
        attachmentAnswers.pop_front();
        return answer;
    }

    void StatusMessage(const std::string& text) override { statuses.push_back(text); }

    std::vector<std::string> messages;
    std::vector<std::string> statuses;
    std::vector<std::vector<RepairChoice>> repairChoices;
    std::vector<std::size_t> preselected;
    std::vector<std::string> questions;
    std::deque<bool> yesNoAnswers;
    // Not used up by a call, so it holds for every later repair dialog until the test changes it;
    // nullopt makes the dialog return no choice.
    std::optional<std::size_t> chooseAnswer = 0;
    std::deque<TextEncoding> encodingAnswers;
    std::vector<EncodeReport> unmappableQuestions;
    std::deque<UnmappableAnswer> unmappableAnswers;
    std::vector<FileDialogRequest> fileRequests;
    // A queued nullopt is a scripted cancel and passes; only an empty queue counts as unexpected.
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<std::vector<AttachmentItem>> attachmentLists;
    std::vector<std::string> attachmentFolders;
    std::deque<std::optional<AttachmentsAnswer>> attachmentAnswers;
    std::vector<std::string> saveQuestions;
    std::deque<SaveChangesAnswer> saveAnswers;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here makes GoogleTest skip the test body, so no application starts
        // without its own folder.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("config")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    }
    void TearDown() override {
        // m_app is null when a test never called Start.
        if (m_app && m_app->GetDocument())
            m_app->GetDocument()->SetModifiedFlag(false);
        m_app.reset();
    }

    // Starts the application as `kevo ARGS...`; returns what InitInstance returned.
    bool Start(const std::vector<std::string>& args = {}) {
        m_app = std::make_unique<CKEVOApp>("kevo");
        // Must come before InitInstance, so that dialogs shown during startup already go to the
        // script.
        m_app->SetUiServices(&m_ui);
        return m_app->InitInstance(args);
    }

    std::string Path(const char* name) const {
        return QFile::encodeName(m_dir.filePath(QString::fromUtf8(name))).toStdString();
    }
    std::string ProfilePath() const { return Path("config/kevo.INI"); }
    // Opened without the Text flag, so CR LF and invalid bytes reach the disk unchanged. Folders
    // are not created: a name below the temporary folder needs its parent to exist, as "config"
    // does after SetUp.
    std::string WriteFile(const char* name, const std::string& bytes) const {
        const std::string path = Path(name);
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
    // A file that cannot be opened gives "<missing>", which keeps it apart from an empty file,
    // read as "".
    static std::string ReadFile(const std::string& path) {
        QFile f(QFile::decodeName(QByteArray::fromStdString(path)));
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll().toStdString();
    }

    CMainFrame* Frame() const { return m_app->GetMainWnd(); }
    CKEVOView* View() const { return Frame()->GetActiveView(); }
    CKEVODoc* Doc() const { return m_app->GetDocument(); }
    QString Caption() const { return Frame()->windowTitle(); }
    // As the window shows it now: the state changes themselves must have updated it.
    bool Enabled(unsigned id) const {
        return Frame()->Action(id)->isEnabled();
    }

    // Members are destroyed in reverse order: the application goes before the script it was given
    // a pointer to, and the folder is removed last.
    QTemporaryDir m_dir;
    ScriptedUi m_ui;
    std::unique_ptr<CKEVOApp> m_app;
};

} // namespace kevo::test
