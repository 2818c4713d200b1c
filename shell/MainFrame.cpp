#include "MainFrame.h"

#include "CommandIds.h"
#include "CommandTable.h"
#include "Document.h"
#include "KEVOApp.h"
#include "KEVOView.h"
#include "PrintPreview.h"
#include "Strings.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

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

CMainFrame::CMainFrame(CKEVOApp* app) : m_pApp(app) {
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
    // A file dragged over the text opens rather than being pasted in as its name.
    setAcceptDrops(true);
    m_pView->viewport()->installEventFilter(this);
    // What is enabled changes only with these: the selection (Cut, Copy), the undo stack, the
    // modified flag (Revert) and the clipboard (Paste). Commands and opening a file update too.
    connect(m_pView, &QPlainTextEdit::copyAvailable, this, &CMainFrame::UpdateCommandUI);
    connect(m_pView, &QPlainTextEdit::selectionChanged, this, &CMainFrame::UpdateCommandUI);
    connect(m_pView, &QPlainTextEdit::undoAvailable, this, &CMainFrame::UpdateCommandUI);
    connect(m_pView, &QPlainTextEdit::redoAvailable, this, &CMainFrame::UpdateCommandUI);
    connect(m_pView->document(), &QTextDocument::modificationChanged, this,
            &CMainFrame::UpdateCommandUI);
    // Paste follows the clipboard at once: a Ctrl+V queued behind the change would otherwise
    // meet a disabled command. The view's own slot runs first.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &CMainFrame::UpdateCommandUI);

    if (!CreateMenu() || !CreateToolBar())
        return false;
    CreateStatusBar();
    UpdateEncodingPane();

    // The check marks of View follow the bars however they were shown or hidden.
    m_pToolBar->installEventFilter(this);
    m_pStatusBar->installEventFilter(this);
    UpdateCommandUI();
    OnUpdateFrameTitle();
    return true;
}

void CMainFrame::SetActiveDocument(CDocument* doc) {
    m_pDocument = doc;
    if (doc)
        doc->onModifiedChanged = [this] { UpdateCommandUI(); };
    if (m_pView)
        m_pView->SetDocument(doc);
}

QAction* CMainFrame::MakeAction(unsigned nID) {
    if (QAction* existing = m_actions.value(nID))
        return existing;
    auto* action = new QAction(this);
    action->setData(nID);
    action->setObjectName(QStringLiteral("action_%1").arg(nID));
    action->setText(Str(CommandPrompt(nID)));
    action->setStatusTip(Str(CommandPrompt(nID)));
    action->setToolTip(Str(CommandTooltip(nID)));
    action->setIconVisibleInMenu(false);
    QList<QKeySequence> keys;
    if (const CommandInfo* command = FindCommand(nID))
        for (std::string_view k : command->keys)
            if (!k.empty())
                keys.append(QKeySequence(Str(k)));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
    // Every command is reachable by its keys, whether or not a menu shows it.
    addAction(action);
    m_actions.insert(nID, action);
    return action;
}

bool CMainFrame::CreateMenu() {
    for (std::size_t m = 1; m < kMenuTitles.size(); ++m) {
        QMenu* popup = menuBar()->addMenu(Str(kMenuTitles[m]));
        if (!m_pFileMenu) {
            m_pFileMenu = popup;
            connect(popup, &QMenu::aboutToShow, this, &CMainFrame::UpdateRecentFileMenu);
        }
        connect(popup, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        for (const CommandInfo& command : Commands()) {
            if (command.menu != Menu(m) || command.menuText.empty())
                continue;
            if (command.menuSeparator)
                popup->addSeparator();
            QAction* action = MakeAction(command.id);
            action->setText(Str(command.menuText));
            action->setCheckable(command.checkable);
            if (command.id == ID_FILE_MRU_FILE1)
                m_pMruPlaceholder = action;
            popup->addAction(action);
        }
    }
    for (const CommandInfo& command : Commands())
        if (!command.keys[0].empty())
            MakeAction(command.id);
    return m_pFileMenu && m_pMruPlaceholder;
}

bool CMainFrame::CreateToolBar() {
    QList<const CommandInfo*> buttons;
    for (const CommandInfo& command : Commands())
        if (command.button > 0)
            buttons.append(&command);
    std::sort(buttons.begin(), buttons.end(),
              [](const CommandInfo* a, const CommandInfo* b) { return a->button < b->button; });
    const QList<QPixmap> images = LoadButtonImages();
    if (images.size() < buttons.size())
        return false;

    m_pToolBar = new CToolBar(this);
    m_pToolBar->setObjectName(QStringLiteral("m_wndToolBar"));
    const QSize buttonSize(res::kButtonImageWidth + res::kButtonPadding,
                           res::kButtonImageHeight + res::kButtonPadding);
    for (const CommandInfo* command : buttons) {
        if (command->buttonSeparator)
            m_pToolBar->AddButton(nullptr, buttonSize);
        QAction* action = MakeAction(command->id);
        // The strip holds the images in the buttons' order.
        action->setIcon(QIcon(images[command->button - 1]));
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
    // And where the toolbar's buttons are in the window, so that such a test can press one with
    // the mouse: a window without a window manager never gets the keyboard focus.
    QStringList buttons;
    for (const QToolButton* b : ToolBar()->findChildren<QToolButton*>()) {
        if (!b->isVisible() || !b->objectName().startsWith(QStringLiteral("button_")))
            continue;
        const QPoint c = b->mapTo(this, b->rect().center());
        buttons.append(QStringLiteral("%1@%2,%3").arg(b->objectName()).arg(c.x()).arg(c.y()));
    }
    static QString lastButtons;
    const QString buttonLine = buttons.join(u' ');
    if (buttonLine != lastButtons) {
        lastButtons = buttonLine;
        std::fprintf(stderr, "kevo-buttons: %s\n", buttonLine.toUtf8().constData());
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
        action->setStatusTip(Str(CommandPrompt(id)));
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
    // The command table names the one target of each command.
    return DispatchCommand({m_pView, m_pDocument, this, m_pApp}, nID, pCmdUI);
}

void CMainFrame::OnCommand(unsigned nID) {
    CCmdUI state(nID);
    if (!RouteCmdMsg(nID, &state) || !state.m_bEnabled)
        return;
    // What the last command said stays until this one.
    m_pStatusBar->ClearNote();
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

namespace {

// The first local file a drag brings, or an empty string.
QString DraggedFile(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

} // namespace

bool CMainFrame::HandleFileDrag(QEvent* e) {
    // The preview shows a text that an opened file would replace unseen, as with Open's keys.
    if (CPrintPreview::Find(this))
        return false;
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(e);
        if (DraggedFile(drag->mimeData()).isEmpty())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(e);
        const QString file = DraggedFile(drop->mimeData());
        if (file.isEmpty())
            return false;
        drop->acceptProposedAction();
        // Opened once the drag has ended: the save question must not run inside the drop.
        const std::string path = QFile::encodeName(file).toStdString();
        QTimer::singleShot(0, this, [this, path] {
            if (onFileDropped)
                onFileDropped(path);
        });
        return true;
    }
    default:
        return false;
    }
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
    if (!HandleFileDrag(e))
        QMainWindow::dragEnterEvent(e);
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* e) {
    if (!HandleFileDrag(e))
        QMainWindow::dragMoveEvent(e);
}

void CMainFrame::dropEvent(QDropEvent* e) {
    if (!HandleFileDrag(e))
        QMainWindow::dropEvent(e);
}

void CMainFrame::childEvent(QChildEvent* e) {
    QMainWindow::childEvent(e);
    // A preview holds every command while it is open; once it has let go they are back. The
    // update waits until the preview has put the editor and the bars back as they were.
    if (e->removed() && qobject_cast<CPrintPreview*>(e->child()))
        QMetaObject::invokeMethod(this, &CMainFrame::UpdateCommandUI, Qt::QueuedConnection);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
    if (m_pView && watched == m_pView->viewport() && HandleFileDrag(e))
        return true;
    if ((watched == m_pStatusBar || watched == m_pToolBar) &&
        (e->type() == QEvent::Show || e->type() == QEvent::Hide))
        UpdateCommandUI();
    return QMainWindow::eventFilter(watched, e);
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    if (canClose && !canClose()) {
        e->ignore();
        return;
    }
    e->accept();
}

} // namespace kevo
