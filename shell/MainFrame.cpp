#include "MainFrame.h"

#include "CommandIds.h"
#include "Document.h"
#include "KEVOView.h"
#include "PrintPreview.h"
#include "Strings.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

// The images live in the shell library's resources, which a static library does not register on
// its own. Outside the namespace, as the macro requires.
static void InitKevoResources() {
    Q_INIT_RESOURCE(kevo);
}

namespace kevo {

namespace {

QString Str(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

constexpr MessageMapEntry<CMainFrame> kFrameMap[] = {
    {ID_VIEW_TOOLBAR, &CMainFrame::OnViewToolBar, nullptr},
    {ID_VIEW_TOOLBAR, nullptr, &CMainFrame::OnUpdateViewToolBar},
    {ID_VIEW_STATUS_BAR, &CMainFrame::OnViewStatusBar, nullptr},
    {ID_VIEW_STATUS_BAR, nullptr, &CMainFrame::OnUpdateViewStatusBar},
};

// The twelve button images, cut from the one strip. The strip's light gray is the button face,
// so it becomes transparent and the style's own face shows through.
QList<QPixmap> LoadButtonImages() {
    QImage strip(QStringLiteral(":/kevo/toolbar.xpm"));
    QList<QPixmap> images;
    if (strip.isNull())
        return images;
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb face = qRgb(0xC0, 0xC0, 0xC0);
    for (int y = 0; y < strip.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (face & 0xFFFFFF))
                line[x] = 0;
    }
    for (int x = 0; x + res::kButtonImageWidth <= strip.width(); x += res::kButtonImageWidth)
        images.append(
            QPixmap::fromImage(strip.copy(x, 0, res::kButtonImageWidth, res::kButtonImageHeight)));
    return images;
}

bool DebugStatus() {
    static const bool on = qEnvironmentVariableIsSet("KEVO_DEBUG_STATUS");
    return on;
}

} // namespace

CMainFrame::CMainFrame(CCmdTarget* appTarget) : m_pAppTarget(appTarget) {
    InitKevoResources();
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowIcon(QIcon(QStringLiteral(":/kevo/kevo.xpm")));
    setDockOptions(QMainWindow::AnimatedDocks);
}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::OnCreate() {
    m_pView = new CKEVOView(this);
    setCentralWidget(m_pView);
    m_pView->onStatusMessage = [this](const QString& text) {
        m_pStatusBar->showMessage(text, 5000);
    };
    m_pView->onEncodingChanged = [this] { UpdateEncodingPane(); };
    connect(m_pView, &QPlainTextEdit::selectionChanged, this, &CMainFrame::UpdateCommandUI);
    connect(m_pView, &QPlainTextEdit::undoAvailable, this, &CMainFrame::UpdateCommandUI);
    connect(m_pView, &QPlainTextEdit::textChanged, this, &CMainFrame::UpdateCommandUI);

    if (!CreateMenu() || !CreateToolBar())
        return false;
    CreateStatusBar();
    UpdateEncodingPane();

    // The platform's idle time: enabling follows the state of things before the program waits.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &CMainFrame::UpdateCommandUI);
    UpdateCommandUI();
    OnUpdateFrameTitle();
    return true;
}

void CMainFrame::SetActiveDocument(CDocument* doc) {
    m_pDocument = doc;
    if (m_pView)
        m_pView->SetDocument(doc);
}

QAction* CMainFrame::MakeAction(unsigned nID) {
    if (QAction* existing = m_actions.value(nID))
        return existing;
    auto* action = new QAction(this);
    action->setData(nID);
    action->setObjectName(QStringLiteral("action_%1").arg(nID));
    action->setText(Str(res::Prompt(nID)));
    action->setStatusTip(Str(res::Prompt(nID)));
    action->setToolTip(Str(res::Tooltip(nID)));
    action->setIconVisibleInMenu(false);
    QList<QKeySequence> keys;
    for (const auto& a : res::kAccelerators)
        if (a.id == nID)
            keys.append(QKeySequence(Str(a.keys)));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
    // Every command is reachable by its keys, whether or not a menu shows it.
    addAction(action);
    m_actions.insert(nID, action);
    return action;
}

bool CMainFrame::CreateMenu() {
    QMenu* popup = nullptr;
    for (const auto& item : res::kMenu) {
        if (item.popup) {
            popup = menuBar()->addMenu(Str(item.text));
            if (!m_pFileMenu) {
                m_pFileMenu = popup;
                connect(popup, &QMenu::aboutToShow, this, &CMainFrame::UpdateRecentFileMenu);
            }
            connect(popup, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
            continue;
        }
        if (!popup)
            return false;
        if (item.id == 0) {
            popup->addSeparator();
            continue;
        }
        QAction* action = MakeAction(item.id);
        action->setText(Str(item.text));
        if (item.id == ID_VIEW_TOOLBAR || item.id == ID_VIEW_STATUS_BAR)
            action->setCheckable(true);
        if (item.id == ID_FILE_MRU_FILE1)
            m_pMruPlaceholder = action;
        popup->addAction(action);
    }
    for (const auto& a : res::kAccelerators)
        MakeAction(a.id);
    return m_pFileMenu && m_pMruPlaceholder;
}

bool CMainFrame::CreateToolBar() {
    const QList<QPixmap> images = LoadButtonImages();
    int buttons = 0;
    for (unsigned id : res::kToolbar)
        buttons += id != 0;
    if (images.size() < buttons)
        return false;

    m_pToolBar = new CToolBar(this);
    m_pToolBar->setObjectName(QStringLiteral("m_wndToolBar"));
    const QSize buttonSize(res::kButtonImageWidth + res::kButtonPadding,
                           res::kButtonImageHeight + res::kButtonPadding);
    int image = 0;
    for (unsigned id : res::kToolbar) {
        if (id == 0) {
            m_pToolBar->AddButton(nullptr, buttonSize);
            continue;
        }
        QAction* action = MakeAction(id);
        action->setIcon(QIcon(images[image++]));
        m_pToolBar->AddButton(action, buttonSize);
    }
    // Nothing of the bars is remembered: every start has the toolbar docked at the top.
    addDockWidget(Qt::TopDockWidgetArea, m_pToolBar);
    return true;
}

void CMainFrame::CreateStatusBar() {
    m_pStatusBar = new CStatusBar(this);
    m_pStatusBar->setObjectName(QStringLiteral("m_wndStatusBar"));
    setStatusBar(m_pStatusBar);
    m_pStatusBar->SetIdleText(Str(res::kIdleMessage));
    QStringList texts;
    for (const auto& ind : res::kIndicators)
        texts.append(Str(ind.text));
    m_pStatusBar->SetIndicators(texts);
    UpdateIndicators();

    if (DebugStatus())
        connect(m_pStatusBar, &QStatusBar::messageChanged, this, [this] { UpdateIndicators(); });
    if (ReadLockKeyState().known) {
        // The lock keys can change while another window has the keyboard: poll, as cheaply as
        // the X server answers.
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
        timer->start(200);
    }
}

void CMainFrame::UpdateEncodingPane() {
    if (!m_pStatusBar || !m_pView)
        return;
    m_pStatusBar->SetEncodingText(Str(m_pView->GetEncoding() == TextEncoding::Utf8
                                          ? res::kEncodingUtf8
                                          : res::kEncodingShiftJis));
}

void CMainFrame::UpdateIndicators() {
    m_pStatusBar->UpdateIndicators(ReadLockKeyState());
    if (!DebugStatus())
        return;
    // For tests that watch a real window from outside: every change of the panes, on stderr.
    QStringList panes;
    for (int i = 0; i < m_pStatusBar->PaneCount(); ++i)
        panes.append(m_pStatusBar->PaneText(i));
    static QString last;
    const QString line = panes.join(u'|');
    if (line != last) {
        last = line;
        std::fprintf(stderr, "kevo-status: %s\n", line.toUtf8().constData());
        std::fflush(stderr);
    }
}

void CMainFrame::UpdateRecentFileMenu() {
    const QStringList texts = recentFileTexts ? recentFileTexts() : QStringList();
    // Runs whenever the program is idle: rebuild only when the list changed, so that an open
    // menu keeps its items.
    if (m_mruBuilt && texts == m_mruTexts)
        return;
    m_mruBuilt = true;
    m_mruTexts = texts;
    for (QAction* a : m_mruActions) {
        m_pFileMenu->removeAction(a);
        a->deleteLater();
    }
    m_mruActions.clear();
    // The grayed placeholder stands in for an empty list.
    m_pMruPlaceholder->setVisible(texts.isEmpty());
    m_pMruPlaceholder->setEnabled(false);
    for (int i = 0; i < texts.size() && i < 16; ++i) {
        const unsigned id = ID_FILE_MRU_FILE1 + unsigned(i);
        auto* action = new QAction(texts[i], this);
        action->setData(id);
        action->setStatusTip(Str(res::Prompt(id)));
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_pFileMenu->insertAction(m_pMruPlaceholder, action);
        m_mruActions.append(action);
    }
}

bool CMainFrame::RouteCmdMsg(unsigned nID, CCmdUI* pCmdUI) {
    // While the preview holds the frame, its own bar is the only way in: the editor's keys would
    // otherwise change or replace a text that is not on screen.
    if (CPrintPreview::Find(this))
        return false;
    if (m_pView && m_pView->OnCmdMsg(nID, pCmdUI))
        return true;
    if (m_pDocument && m_pDocument->OnCmdMsg(nID, pCmdUI))
        return true;
    if (OnCmdMsg(nID, pCmdUI))
        return true;
    return m_pAppTarget && m_pAppTarget->OnCmdMsg(nID, pCmdUI);
}

void CMainFrame::OnCommand(unsigned nID) {
    CCmdUI state(nID);
    if (!RouteCmdMsg(nID, &state) || !state.m_bEnabled)
        return;
    RouteCmdMsg(nID, nullptr);
    UpdateCommandUI();
}

void CMainFrame::UpdateCommandUI() {
    // Setting an item's state can post events that bring the loop back here.
    if (m_updating)
        return;
    m_updating = true;
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        if (it.key() == ID_FILE_MRU_FILE1)
            continue; // the placeholder: grayed, or hidden behind the list
        CCmdUI state(it.key());
        const bool handled = RouteCmdMsg(it.key(), &state);
        it.value()->setEnabled(handled && state.m_bEnabled);
        if (it.value()->isCheckable())
            it.value()->setChecked(state.m_bChecked);
    }
    UpdateRecentFileMenu();
    m_updating = false;
}

void CMainFrame::OnUpdateFrameTitle() {
    QString title = m_pDocument
                        ? QFile::decodeName(QByteArray::fromStdString(m_pDocument->GetTitle()))
                        : Str(res::kUntitled);
    // "[*]" in a window title is Qt's placeholder for the modified mark; doubled it shows as
    // itself.
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(title + Str(res::kCaptionSeparator) + Str(res::kAppTitle));
}

bool CMainFrame::OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) {
    return DispatchMessageMap(*this, kFrameMap, nID, pCmdUI);
}

void CMainFrame::OnViewToolBar() {
    m_pToolBar->setVisible(m_pToolBar->isHidden());
}

void CMainFrame::OnUpdateViewToolBar(CCmdUI* pCmdUI) {
    pCmdUI->Enable(true);
    pCmdUI->SetCheck(!m_pToolBar->isHidden());
}

void CMainFrame::OnViewStatusBar() {
    m_pStatusBar->setVisible(m_pStatusBar->isHidden());
}

void CMainFrame::OnUpdateViewStatusBar(CCmdUI* pCmdUI) {
    pCmdUI->Enable(true);
    pCmdUI->SetCheck(!m_pStatusBar->isHidden());
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    if (canClose && !canClose()) {
        e->ignore();
        return;
    }
    e->accept();
}

} // namespace kevo
