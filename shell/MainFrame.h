#pragma once
// The main frame: menu, accelerators, toolbar and status bar around the edit view. Every command
// goes through the command table, which names the part that carries it out.

#include "CmdUI.h"
#include "ControlBars.h"

#include <QHash>
#include <QList>
#include <QMainWindow>

#include <functional>
#include <string>

class QMenu;

namespace kevo {

class CDocument;
class CKEVOView;

class CKEVOApp;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // `app` carries out the application's commands (none when null).
    explicit CMainFrame(CKEVOApp* app);
    ~CMainFrame() override;

    // Builds the view, the menu, the toolbar and the status bar. False when a part could not be
    // made (the toolbar's images missing).
    bool OnCreate();

    CKEVOView* GetActiveView() const { return m_pView; }
    void SetActiveDocument(CDocument* doc);

    // Runs `nID` when some target handles it and its update handler allows it; a disabled
    // command does nothing, however it was sent.
    void OnCommand(unsigned nID);
    // Runs the command (or, with pCmdUI, decides its state) through the command table.
    bool RouteCmdMsg(unsigned nID, CCmdUI* pCmdUI);
    // Enables and checks every item as the update handlers decide; called on every change they
    // depend on, and before a menu opens.
    void UpdateCommandUI();

    // The caption: the document's title, " - ", "KEVO".
    void OnUpdateFrameTitle();

    QAction* Action(unsigned nID) const { return m_actions.value(nID); }
    QMenu* FileMenu() const { return m_pFileMenu; }
    // The recent-file entries now shown in the File menu.
    const QList<QAction*>& RecentFileActions() const { return m_mruActions; }
    CToolBar* ToolBar() const { return m_pToolBar; }
    CStatusBar* StatusBar() const { return m_pStatusBar; }
    QString PaneText(int index) const { return m_pStatusBar->PaneText(index); }
    void UpdateIndicators();
    // The encoding pane follows the view's text.
    void UpdateEncodingPane();

    // The recent-file list the File menu shows; set by the application.
    std::function<QStringList()> recentFileTexts;
    // Asked before the frame closes: false keeps it open.
    std::function<bool()> canClose;
    // A file dropped on the window, to be opened as Open would (file-system bytes).
    std::function<void(const std::string&)> onFileDropped;

    void OnViewToolBar();
    void OnUpdateViewToolBar(CCmdUI* pCmdUI);
    void OnViewStatusBar();
    void OnUpdateViewStatusBar(CCmdUI* pCmdUI);

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void childEvent(QChildEvent* e) override;

private:
    QAction* MakeAction(unsigned nID);
    bool CreateMenu();
    bool CreateToolBar();
    void CreateStatusBar();
    void UpdateRecentFileMenu();
    // A drag that brings a file: taken by the frame wherever it is dropped, the text included.
    bool HandleFileDrag(QEvent* e);

    CKEVOApp* m_pApp;
    CDocument* m_pDocument = nullptr;
    CKEVOView* m_pView = nullptr;
    CToolBar* m_pToolBar = nullptr;
    CStatusBar* m_pStatusBar = nullptr;
    QMenu* m_pFileMenu = nullptr;
    QAction* m_pMruPlaceholder = nullptr;
    QList<QAction*> m_mruActions;
    QStringList m_mruTexts;
    bool m_mruBuilt = false;
    QHash<unsigned, QAction*> m_actions;
    bool m_updating = false;
};

} // namespace kevo
