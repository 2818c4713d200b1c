#pragma once
// The document base: the modified flag, path name and title, the one view, and the framework's
// New / Open / Save stages that CKEVODoc builds on.

#include "CmdUI.h"
#include "EditView.h"
#include "UiServices.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kevo {

// The view's capacity; the framework's open refuses longer files.
inline constexpr std::size_t kMaxTextBytes = 0xFFFFF;
// What a file the document shows otherwise than as its text (a saved message) may hold.
inline constexpr std::size_t kMaxLargeBytes = std::size_t(256) << 20;
// The head of a file on which MayBeLarge decides.
inline constexpr std::size_t kLargeHead = 256 * 1024;

class CDocument {
public:
    CDocument() = default;
    virtual ~CDocument() = default;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    virtual bool IsModified() const;
    virtual void SetModifiedFlag(bool modified = true);

    const std::string& GetPathName() const { return m_strPathName; }
    // Sets the path (made absolute) and makes the title its file name; tells the shell
    // (recent-file list).
    void SetPathName(const std::string& path, bool addToMru = true);
    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitle(const std::string& title);

    void SetView(CEditViewBase* view) { m_pView = view; }
    CEditViewBase* GetView() const { return m_pView; }
    void SetUiServices(CUiServices* ui) { m_pUi = ui; }
    CUiServices* GetUiServices() const { return m_pUi; }

    // Called whenever the path or title changes, and when a path should join the recent files.
    std::function<void()> onTitleChanged;
    std::function<void(const std::string&)> onAddToRecentFiles;
    // Called when the modified flag turns on or off: what the window enables follows it.
    std::function<void()> onModifiedChanged;

    // Empties the path, titles the document "Untitled" and clears the flag.
    virtual bool OnNewDocument();
    // Reads the file and hands its bytes to the view; on success the path and title are set and
    // the path joins the recent files, so the caller need not call SetPathName. Every failure is
    // reported to the user. What cannot be opened, or is not a regular file, leaves the document
    // as it was; a failure once reading has begun (a file too large) leaves it empty and
    // untitled.
    virtual bool OnOpenDocument(const std::string& path);
    // Writes the file; leaves path and title to DoSave. False when the user has been told why.
    virtual bool OnSaveDocument(const std::string& path);
    virtual void Serialize(CArchive& ar);

    // Save and Save As, which the window's command table sends to the document.
    void OnFileSave();
    void OnFileSaveAs();
    // Saves under `path`, or asks for a name when empty. True when saved.
    bool DoSave(const std::string& path, bool replace = true);
    // Save: under the document's path, or through Save As when it has none or the file is
    // read-only.
    bool DoFileSave();
    // The save-changes question before New, Open and exit. True when the caller may go on.
    bool SaveModified();


protected:
    // True when a file starting with `head` may be longer than kMaxTextBytes, up to
    // kMaxLargeBytes: the derived document does not show it as a text.
    virtual bool MayBeLarge(std::string_view head) const {
        (void)head;
        return false;
    }
    // False when Save must ask for a name even though the document has a path: what is shown is
    // not the file's content.
    virtual bool SavesInPlace() const { return true; }
    // The framework's failed-load ending: default title, OnNewDocument.
    void ResetAfterFailedLoad();
    void ReportFileError(const std::string& path, const std::string& cause);
    // Writes `bytes` to `path` so that a failure leaves any earlier file as it was. A file that
    // cannot be created is reported as "Open Error", a failure part way naming the file and the
    // cause. True when written.
    bool WriteFileReplacing(const std::string& path, std::string_view bytes);

    CEditViewBase* m_pView = nullptr;
    CUiServices* m_pUi = nullptr;
    // The encoding chosen in the Save As dialog, for the save that follows it.
    std::optional<TextEncoding> m_saveAsEncoding;
    // The bytes the open stage read, kept until the open ends so that the derived document's own
    // reading works on them instead of opening the file a second time.
    std::string m_loadedBytes;

private:
    bool m_bModified = false;
    std::string m_strPathName;
    std::string m_strTitle = "Untitled";
};

} // namespace kevo
