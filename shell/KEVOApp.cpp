#include "KEVOApp.h"

#include "AboutDlg.h"
#include "AtomicFile.h"
#include "CommandIds.h"
#include "CommandTable.h"
#include "FileTexts.h"
#include "KEVODoc.h"
#include "KEVOView.h"
#include "MainFrame.h"
#include "Printing.h"
#include "QtTranslations.h"
#include "QtUiServices.h"
#include "Strings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace kevo {

namespace {


bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

CKEVOApp::CKEVOApp(std::string exeName)
    : m_exeName(std::move(exeName)), m_recentFiles(CRecentFileList::kDefaultSize) {
    m_pDefaultUi =
        std::make_unique<CQtUiServices>([this]() -> QWidget* { return m_pMainWnd.get(); });
    m_pUi = m_pDefaultUi.get();
}

CKEVOApp::~CKEVOApp() {
    // The frame's view points at the document: the frame goes first.
    m_pMainWnd.reset();
    m_pDocument.reset();
}

void CKEVOApp::SetUiServices(CUiServices* ui) {
    m_pUi = ui ? ui : m_pDefaultUi.get();
    if (m_pDocument)
        m_pDocument->SetUiServices(m_pUi);
}

bool CKEVOApp::InitInstance(const std::vector<std::string>& args) {
    // Without them Qt's buttons and dialogs would be the one English in the window; the program
    // works all the same.
    InstallQtTranslations();
    LoadStdProfileSettings();
    const CCommandLineInfo info = ParseCommandLine(args);
    // A save killed while it wrote a file in place: say where its complete content is.
    for (const InterruptedSave& save : FindInterruptedSaves()) {
        if (info.m_nShellCommand == CCommandLineInfo::Action::FilePrint ||
            info.m_nShellCommand == CCommandLineInfo::Action::FilePrintTo)
            std::fprintf(stderr, "kevo: %s\n", DescribeInterruptedSave(save).c_str());
        else
            m_pUi->ErrorBox(std::string(res::kInterruptedSave), DescribeInterruptedSave(save));
    }
    if (!CreateFrame()) {
        m_pUi->MessageBox(std::string(res::kCreateEmptyFailed));
        m_exitCode = 1;
        return false;
    }
    return ProcessShellCommand(info);
}

void CKEVOApp::LoadStdProfileSettings() {
    m_profile.SetPath(CProfileFile::DefaultPath(m_exeName));
    // A missing or unreadable profile simply means no settings.
    m_profile.Load();
    m_recentFiles.ReadList(m_profile);
    CPrintSupport::Instance().m_nPreviewPages = LoadPreviewPages(m_profile);
}

bool CKEVOApp::CreateFrame() {
    m_pDocument = std::make_unique<CKEVODoc>();
    m_pDocument->SetUiServices(m_pUi);
    m_pMainWnd = std::make_unique<CMainFrame>(this);
    if (!m_pMainWnd->OnCreate())
        return false;
    CMainFrame* frame = m_pMainWnd.get();
    CKEVOView* view = frame->GetActiveView();
    m_pDocument->SetView(view);
    frame->SetActiveDocument(m_pDocument.get());

    m_pDocument->onTitleChanged = [frame] { frame->OnUpdateFrameTitle(); };
    m_pDocument->onAddToRecentFiles = [this](const std::string& path) { m_recentFiles.Add(path); };
    frame->recentFileTexts = [this] {
        QStringList texts;
        for (int i = 0; i < m_recentFiles.Count(); ++i)
            texts.append(m_recentFiles.MenuText(i));
        return texts;
    };
    frame->canClose = [this] { return m_pDocument->SaveModified(); };
    frame->onFileDropped = [this](const std::string& path) { OpenDocumentFile(path); };
    view->onError = [this](const QString& text) { m_pUi->MessageBox(text.toStdString()); };
    frame->OnUpdateFrameTitle();
    frame->resize(640, 480);
    return true;
}

bool CKEVOApp::ProcessShellCommand(const CCommandLineInfo& info) {
    using Action = CCommandLineInfo::Action;
    bool ok = true;
    switch (info.m_nShellCommand) {
    case Action::FilePrint:
    case Action::FilePrintTo:
        return PrintFromCommandLine(info);
    case Action::FileOpen:
        ok = OpenDocumentFile(info.m_strFileName);
        break;
    case Action::FileNew:
    case Action::FileDDE:
    case Action::AppUnregister:
        // No DDE service, shell registration or automation server exists: a plain start.
        if (!info.m_strFileName.empty()) {
            ok = OpenDocumentFile(info.m_strFileName);
        } else if (!m_pDocument->OnNewDocument()) {
            m_pUi->MessageBox(std::string(res::kCreateEmptyFailed));
            ok = false;
        }
        break;
    }
    if (!ok) {
        m_exitCode = 1;
        return false;
    }
    m_pMainWnd->UpdateCommandUI();
    m_pMainWnd->show();
    return true;
}

bool CKEVOApp::PrintFromCommandLine(const CCommandLineInfo& info) {
    // The program ends after a command-line print, printed or not.
    m_bPrintedFromCommandLine = true;
    if (info.m_strFileName.empty()) {
        std::fprintf(stderr, "kevo: no file to print\n");
        m_exitCode = 2;
        return false;
    }
    // Unattended: every message goes to standard error and nothing waits for an answer (a
    // caller's own services, as in tests, stay).
    CStderrUiServices terminal;
    const bool unattended = m_pUi == m_pDefaultUi.get();
    if (unattended)
        SetUiServices(&terminal);
    m_exitCode = 1;
    if (OpenDocumentFile(info.m_strFileName)) {
        CKEVOView* view = m_pMainWnd->GetActiveView();
        view->SetDirectPrinter(QString::fromLocal8Bit(info.m_strPrinterName.c_str()));
        m_pMainWnd->OnCommand(ID_FILE_PRINT_DIRECT);
        m_exitCode = view->LastPrintSucceeded() ? 0 : 1;
    }
    if (unattended)
        SetUiServices(nullptr);
    return false;
}

int CKEVOApp::ExitInstance() {
    // Rereads the file first, so that keys other programs wrote meanwhile survive, and leaves a
    // profile it cannot read alone rather than replace it with what little we know.
    // A profile that cannot be written costs the list of this session, and the user is told; the
    // old file stays as it was, and the program ends all the same.
    std::string error;
    if (!SaveStdProfileSettings(m_profile.Path(), m_recentFiles,
                                CPrintSupport::Instance().m_nPreviewPages, error)) {
        if (m_bPrintedFromCommandLine)
            std::fprintf(stderr, "kevo: %s\n", error.c_str());
        else
            m_pUi->ErrorBox(std::string(res::kCannotWriteProfile), error);
    }
    return m_exitCode;
}

bool CKEVOApp::IsLoadedPath(const std::string& path) const {
    const std::string& loaded = m_pDocument->GetPathName();
    if (loaded.empty() || !SamePathIgnoringCase(loaded, path))
        return false;
    // On a case-sensitive file system "a.txt" and "A.txt" are two files: only the same file
    // counts as already loaded.
    return loaded == path || SameFile(loaded, path);
}

bool CKEVOApp::OpenDocumentFile(const std::string& path) {
    return OpenDocumentFileEx(path) == OpenResult::Opened;
}

CKEVOApp::OpenResult CKEVOApp::OpenDocumentFileEx(const std::string& path) {
    if (path.empty())
        return OpenResult::Failed;
    // Made absolute on the bytes: a name that is not UTF-8 (Shift-JIS names from old archives)
    // would not survive a trip through QString.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string fullPath = ec ? path : absolute.lexically_normal().string();
    if (IsLoadedPath(fullPath)) {
        m_pMainWnd->raise();
        m_pMainWnd->activateWindow();
        return OpenResult::Opened;
    }
    if (!m_pDocument->SaveModified())
        return OpenResult::Cancelled;
    const bool ok = m_pDocument->OnOpenDocument(fullPath);
    m_pMainWnd->UpdateCommandUI();
    return ok ? OpenResult::Opened : OpenResult::Failed;
}

void CKEVOApp::OnUpdateRecentFile(CCmdUI* pCmdUI) {
    pCmdUI->Enable(int(pCmdUI->m_nID - ID_FILE_MRU_FILE1) < m_recentFiles.Count());
}

void CKEVOApp::OnAppAbout() {
    CAboutDlg dlg(m_pMainWnd.get());
    dlg.DoModal();
}

void CKEVOApp::OnFileNew() {
    if (!m_pDocument->SaveModified())
        return;
    m_pDocument->OnNewDocument();
}

void CKEVOApp::OnFileOpen() {
    FileDialogRequest request;
    request.open = true;
    request.filterDescription = res::kAllFilesDescription;
    request.filterPattern = res::kAllFilesPattern;
    request.overwritePrompt = false;
    const std::optional<std::string> chosen = m_pUi->FileDialog(request);
    if (chosen && !chosen->empty())
        OpenDocumentFile(*chosen);
}

void CKEVOApp::OnFilePrintSetup() {
    CPrintSupport::Instance().PrintSetup(m_pMainWnd.get());
}

void CKEVOApp::OnAppExit() {
    m_pMainWnd->close();
}

void CKEVOApp::OnOpenRecentFile(unsigned nID) {
    const int index = int(nID - ID_FILE_MRU_FILE1);
    if (index >= m_recentFiles.Count())
        return;
    const std::string path = m_recentFiles[index];
    // Only an entry whose file failed to open goes; a Cancel at the save question keeps it.
    if (OpenDocumentFileEx(path) == OpenResult::Failed)
        m_recentFiles.Remove(m_recentFiles.Find(path));
}

} // namespace kevo
