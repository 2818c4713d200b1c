#pragma once
// The frame's two bars. The toolbar is a dockable window holding a flow of buttons, so that it can
// be docked on any side, float, and be resized into several rows while floating; the status bar
// has a message pane and the four lock-key panes.

#include "KeyIndicators.h"

#include <QDockWidget>
#include <QLabel>
#include <QList>
#include <QStatusBar>
#include <QToolButton>

namespace kevo {

class CFlowLayout;

class CToolBar : public QDockWidget {
    Q_OBJECT
public:
    explicit CToolBar(QWidget* parent = nullptr);

    // Adds a button for `action`, or a separator when it is null.
    void AddButton(QAction* action, QSize buttonSize);
    // The items in order: the command's action, or null for a separator.
    const QList<QAction*>& Items() const { return m_items; }
    QList<QToolButton*> Buttons() const;
    // True while the buttons stand in one column (docked left or right).
    bool IsVertical() const;

protected:
    bool event(QEvent* e) override;

private:
    void Relayout();

    QWidget* m_pContents;
    CFlowLayout* m_pFlow;
    QList<QAction*> m_items;
    Qt::DockWidgetArea m_area = Qt::TopDockWidgetArea;
};

class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusBar(QWidget* parent = nullptr);

    // Pane 0 shows the idle text when no prompt or message is shown.
    void SetIdleText(const QString& text);
    // What a command did, shown in pane 0 until the next command clears it: elided to the pane,
    // whole in its tooltip.
    void ShowNote(const QString& text);
    void ClearNote() { ShowNote(QString()); }
    QString Note() const { return m_note; }
    // Texts of the lock-key panes 1 to 4, shown while their key is on.
    void SetIndicators(const QStringList& texts);
    void UpdateIndicators(const LockKeyState& state);
    // What pane `index` shows now (blank for a lock whose key is off).
    QString PaneText(int index) const;
    int PaneCount() const { return 1 + int(m_panes.size()); }
    // The pane that names the document's encoding, left of the lock-key panes.
    void SetEncodingText(const QString& text);
    QString EncodingText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ShowPane0();

    QLabel* m_pIdle;
    QString m_idle;
    QString m_note;
    QLabel* m_pEncoding;
    QList<QLabel*> m_panes;
    QStringList m_texts;
};

} // namespace kevo
