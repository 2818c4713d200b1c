/*
 * Lets the document tests run a CKEVODoc without a window or a user. DocFixture connects the
 * document to a view that is just a string and to a dialog layer that answers from queues, and
 * keeps its files in a temporary folder. A test queues the answers first, then sends a command by
 * its number, and afterwards looks at the view text, the recorded messages and the files. The
 * write fault is static and shared between tests, so the fixture clears it after each one.
 */
#pragma once
// An in-memory view, a scripted dialog layer and temporary folders for the document tests.

#include "AtomicFile.h"
#include "CommandIds.h"
#include "KEVODoc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace kevo::test {

// Holds the text as the edit view would; a user edit goes through the document's flag as the
// view's change notification does.
class CMemoryView : public CEditViewBase {
public:
    explicit CMemoryView(CDocument& doc) : m_doc(doc) {}
    std::string GetWindowText() const override { return m_text; }
    // Leaves the modified flag alone, unlike UserEdit, so any flag change seen after a command was
    // made by the document.
    void SetWindowText(std::string_view text) override { m_text = text; }
    void SerializeRaw(CArchive& ar) override {
        // Takes the bytes with no line-break conversion. The counter lets a test prove that a
        // refused open did not get as far as loading the view.
        m_text = ar.bytes;
        ++m_rawLoads;
    }
    void UserEdit(std::string text) {
        m_text = std::move(text);
        m_doc.SetModifiedFlag(true);
    }

    std::string m_text;
    int m_rawLoads = 0;

private:
    CDocument& m_doc;
};

struct Shown {
    std::string text;
    std::string detail;
};

// Answers dialogs from queues and records every message; a dialog nobody scripted fails the test.
class CScriptedUi : public CUiServices {
public:
    void MessageBox(const std::string& text) override { m_shown.push_back({text, {}}); }
    void ErrorBox(const std::string& text, const std::string& detail) override {
        m_shown.push_back({text, detail});
    }
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override {
        // Recorded before the queue is looked at, so an unexpected request can be inspected as
        // well.
        m_dialogs.push_back(request);
        // With no answer queued the dialog counts as cancelled, so the code under test can return
        // normally after the failure is noted.
        if (m_fileAnswers.empty()) {
            ADD_FAILURE() << "unexpected file dialog";
            return std::nullopt;
        }
        auto answer = m_fileAnswers.front();
        m_fileAnswers.pop_front();
        return answer;
    }
    SaveChangesAnswer AskSaveChanges(const std::string& title) override {
        m_questions.push_back(title);
        if (m_saveAnswers.empty()) {
            ADD_FAILURE() << "unexpected save-changes question";
            return SaveChangesAnswer::Cancel;
        }
        auto answer = m_saveAnswers.front();
        m_saveAnswers.pop_front();
        return answer;
    }

    // An empty optional in the queue is a cancel the test asked for.
    std::deque<std::optional<std::string>> m_fileAnswers;
    std::deque<SaveChangesAnswer> m_saveAnswers;
    std::vector<Shown> m_shown;
    std::vector<FileDialogRequest> m_dialogs;
    std::vector<std::string> m_questions;
};

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/kevo-doc-XXXXXX";
        // Going on with an empty m_path would make operator/ build paths directly under the root,
        // such as "/mail.txt".
        if (!::mkdtemp(tmpl))
            throw std::runtime_error(std::strerror(errno));
        m_path = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A tmpfs mounted on a folder for the test's lifetime; skipped where the sandbox forbids mounts.
class ScopedTmpfs {
public:
    // Returns the cause when the mount is not possible here.
    std::optional<std::string> Mount(const std::string& dir, const std::string& options) {
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        // Set only after a successful mount, so the destructor does not unmount a folder this
        // object did not mount.
        m_dir = dir;
        return std::nullopt;
    }
    bool RemountReadOnly() {
        // A remount keeps the contents, so a test can write its earlier file first and then make
        // the folder read-only.
        return ::mount("tmpfs", m_dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~ScopedTmpfs() {
        if (!m_dir.empty())
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }

private:
    std::string m_dir;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here reports a write error that the stream's destructor would swallow.
    if (!out.flush())
        throw std::runtime_error("cannot write fixture " + path);
}

inline std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty optional and an empty file an empty string, so a comparison
    // tells them apart.
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::set<std::string> ListDir(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    // With the error_code a folder that cannot be read gives an empty set instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// A CKEVODoc wired to an in-memory view and scripted dialogs, started as the shell starts it: one
// empty new document.
class DocFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_doc.SetView(&m_view);
        m_doc.SetUiServices(&m_ui);
        m_doc.onAddToRecentFiles = [this](const std::string& path) { m_recent.push_back(path); };
        // Comes last because the new document needs the view and the dialog layer in place.
        ASSERT_TRUE(m_doc.OnNewDocument());
    }
    void TearDown() override { AtomicFileWriter::s_writeFault = nullptr; }

    // Writes `bytes` to a file of the temporary folder and opens it.
    std::string OpenFixture(const std::string& name, std::string_view bytes) {
        std::string path = m_dir / name;
        WriteBytes(path, bytes);
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(m_doc.OnOpenDocument(path));
        return path;
    }
    // The document's commands by number, as the window's command table sends them.
    struct DocCommand {
        unsigned id;
        void (CKEVODoc::*run)();
        // Null for a command without an update handler, which Enabled reports as enabled.
        void (CKEVODoc::*update)(CCmdUI*);
    };
    static const DocCommand* FindDocCommand(unsigned id) {
        static const DocCommand kCommands[] = {
            {ID_FILE_SAVE, &CDocument::OnFileSave, nullptr},
            {ID_FILE_SAVE_AS, &CDocument::OnFileSaveAs, nullptr},
            {ID_CONVERT_JIS, &CKEVODoc::OnConvertJis, nullptr},
            {ID_CONVERT_BASE64_JIS, &CKEVODoc::OnConvertBase64Jis, nullptr},
            {ID_CONVERT_BASE64_BINARY, &CKEVODoc::OnConvertBase64Binary, nullptr},
            {ID_REVERT_TO_LOADED, &CKEVODoc::OnRevertToLoaded, &CKEVODoc::OnUpdateRevertToLoaded},
            {ID_CONVERT_BASE64_SJIS, &CKEVODoc::OnConvertBase64Sjis, nullptr},
            {ID_AUTO_REPAIR, &CKEVODoc::OnAutoRepair, nullptr},
        };
        for (const DocCommand& c : kCommands)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    bool Enabled(unsigned id) {
        const DocCommand* c = FindDocCommand(id);
        if (!c)
            return false;
        CCmdUI ui(id);
        if (!c->update)
            return true;
        (m_doc.*c->update)(&ui);
        return ui.m_bEnabled;
    }
    // Does not ask Enabled first, so a test can also send a command that is disabled. The result
    // tells whether the id is in the table, not whether the command succeeded.
    bool Run(unsigned id) {
        const DocCommand* c = FindDocCommand(id);
        if (c)
            (m_doc.*c->run)();
        return c != nullptr;
    }

    TempDir m_dir;
    // Declared before m_view, which takes a reference to it and is therefore built after it and
    // destroyed before it.
    CKEVODoc m_doc;
    CMemoryView m_view{m_doc};
    CScriptedUi m_ui;
    std::vector<std::string> m_recent;
};

} // namespace kevo::test
