#pragma once
// The application: the one document, frame and view, the document manager (New, Open, the one
// path every open goes through), the recent-file list and the profile file, and the start-up
// actions of the command line.

#include "CmdUI.h"
#include "CommandLine.h"
#include "ProfileFile.h"
#include "RecentFileList.h"

#include <memory>
#include <string>
#include <vector>

namespace kevo {

class CKEVODoc;
class CMainFrame;
class CQtUiServices;
class CUiServices;

class CKEVOApp {
public:
    // `exeName` names the profile file: "kevo" gives kevo.INI.
    explicit CKEVOApp(std::string exeName = "kevo");
    ~CKEVOApp();
    CKEVOApp(const CKEVOApp&) = delete;
    CKEVOApp& operator=(const CKEVOApp&) = delete;

    // Reads the profile, makes the document, frame and view, and carries out the command line.
    // False when the program must end now (a file that cannot be opened, a command-line print).
    bool InitInstance(const std::vector<std::string>& args);
    // Writes the recent-file list and the preview page count; returns the exit status.
    int ExitInstance();

    // Every way of opening a file comes here. The document already loaded from that path is not
    // read again. True when the document shows the file.
    bool OpenDocumentFile(const std::string& path);

    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();
    void OnFilePrintSetup();
    void OnAppExit();
    // The recent-file entries: nID is the entry's number, 57616 the first.
    void OnOpenRecentFile(unsigned nID);
    void OnUpdateRecentFile(CCmdUI* pCmdUI);

    CKEVODoc* GetDocument() const { return m_pDocument.get(); }
    CMainFrame* GetMainWnd() const { return m_pMainWnd.get(); }
    CRecentFileList& RecentFiles() { return m_recentFiles; }
    CProfileFile& Profile() { return m_profile; }
    // Replaces the dialogs (tests answer them from a script).
    void SetUiServices(CUiServices* ui);
    CUiServices* GetUiServices() const { return m_pUi; }
    // The status the program ends with: non-zero after a failed start or command-line print.
    int ExitCode() const { return m_exitCode; }

private:
    enum class OpenResult { Opened, Cancelled, Failed };
    OpenResult OpenDocumentFileEx(const std::string& path);
    void LoadStdProfileSettings();
    bool CreateFrame();
    bool ProcessShellCommand(const CCommandLineInfo& info);
    bool PrintFromCommandLine(const CCommandLineInfo& info);
    // Same file: equal paths, or paths equal without regard to case that name one file.
    bool IsLoadedPath(const std::string& path) const;

    std::string m_exeName;
    CProfileFile m_profile;
    CRecentFileList m_recentFiles;
    std::unique_ptr<CQtUiServices> m_pDefaultUi;
    CUiServices* m_pUi = nullptr;
    std::unique_ptr<CKEVODoc> m_pDocument;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    int m_exitCode = 0;
    bool m_bPrintedFromCommandLine = false; // messages go to standard error, not to a box
};

} // namespace kevo
