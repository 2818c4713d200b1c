#include "ControlBars.h"

#include "FlowLayout.h"

#include <QAction>
#include <QEvent>
#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace kevo {

namespace {

// The handle by which the toolbar is dragged: the etched lines of a toolbar's gripper.
class CGripper : public QWidget {
public:
    explicit CGripper(QDockWidget* bar) : QWidget(bar), m_pBar(bar) {}
    QSize sizeHint() const override { return {8, 8}; }
    QSize minimumSizeHint() const override { return {8, 8}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool vertical = m_pBar->features() & QDockWidget::DockWidgetVerticalTitleBar;
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        for (int i = 0; i < 2; ++i) {
            const int at = 2 + i * 3;
            if (vertical) {
                p.setPen(light);
                p.drawLine(at, 2, at, height() - 3);
                p.setPen(dark);
                p.drawLine(at + 1, 2, at + 1, height() - 3);
            } else {
                p.setPen(light);
                p.drawLine(2, at, width() - 3, at);
                p.setPen(dark);
                p.drawLine(2, at + 1, width() - 3, at + 1);
            }
        }
    }

private:
    QDockWidget* m_pBar;
};

// A separator that turns with the toolbar.
class CBarSeparator : public QWidget {
public:
    explicit CBarSeparator(CToolBar* bar) : QWidget(bar), m_pBar(bar) {}
    QSize sizeHint() const override {
        return m_pBar->IsVertical() ? QSize(m_extent, 8) : QSize(8, m_extent);
    }
    void SetExtent(int extent) { m_extent = extent; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOption opt;
        opt.initFrom(this);
        if (!m_pBar->IsVertical())
            opt.state |= QStyle::State_Horizontal;
        style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &opt, &p, this);
    }

private:
    CToolBar* m_pBar;
    int m_extent = 38;
};

} // namespace

CToolBar::CToolBar(QWidget* parent) : QDockWidget(parent) {
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetVerticalTitleBar);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setTitleBarWidget(new CGripper(this));
    m_pContents = new QWidget(this);
    m_pFlow = new CFlowLayout(m_pContents);
    m_pFlow->setContentsMargins(1, 1, 1, 1);
    setWidget(m_pContents);

    connect(this, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea area) {
        m_area = area;
        Relayout();
    });
    connect(this, &QDockWidget::topLevelChanged, this, [this] { Relayout(); });
    Relayout();
}

void CToolBar::AddButton(QAction* action, QSize buttonSize) {
    m_items.append(action);
    if (!action) {
        auto* sep = new CBarSeparator(this);
        sep->SetExtent(buttonSize.height());
        sep->setParent(m_pContents);
        m_pFlow->addWidget(sep);
        return;
    }
    auto* button = new QToolButton(m_pContents);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setIconSize(buttonSize - QSize(7, 7));
    button->setFixedSize(buttonSize);
    button->setFocusPolicy(Qt::NoFocus);
    button->setObjectName(QStringLiteral("button_%1").arg(action->data().toUInt()));
    m_pFlow->addWidget(button);
    Relayout();
}

QList<QToolButton*> CToolBar::Buttons() const {
    QList<QToolButton*> out;
    for (int i = 0; i < m_pFlow->count(); ++i)
        if (auto* b = qobject_cast<QToolButton*>(m_pFlow->itemAt(i)->widget()))
            out.append(b);
    return out;
}

bool CToolBar::IsVertical() const {
    return !isFloating() && (m_area == Qt::LeftDockWidgetArea || m_area == Qt::RightDockWidgetArea);
}

void CToolBar::Relayout() {
    const bool vertical = IsVertical();
    const bool floating = isFloating();
    // Docked at the top or bottom the gripper stands at the left end, as on a toolbar; on the
    // sides and floating it lies along the top.
    QDockWidget::DockWidgetFeatures f = features();
    f.setFlag(QDockWidget::DockWidgetVerticalTitleBar, !vertical && !floating);
    setFeatures(f);
    m_pFlow->SetVertical(vertical);
    m_pFlow->SetSingleRow(!floating);
    for (int i = 0; i < m_pFlow->count(); ++i)
        if (QWidget* w = m_pFlow->itemAt(i)->widget())
            w->updateGeometry();
    m_pFlow->invalidate();

    // Docked, the bar is exactly as deep as its buttons; floating, the user may size it freely.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_pContents->setMinimumSize(m_pFlow->minimumSize());
    if (!floating) {
        const QSize hint = sizeHint();
        if (vertical)
            setFixedWidth(hint.width());
        else
            setFixedHeight(hint.height());
    }
    update();
}

bool CToolBar::event(QEvent* e) {
    // A floating bar is a window of its own; its buttons' prompts still belong in the frame's
    // status bar.
    if (e->type() == QEvent::StatusTip && isFloating() && parentWidget()) {
        QCoreApplication::sendEvent(parentWidget(), e);
        return true;
    }
    return QDockWidget::event(e);
}

CStatusBar::CStatusBar(QWidget* parent) : QStatusBar(parent) {
    m_pIdle = new QLabel(this);
    m_pIdle->setObjectName(QStringLiteral("pane0"));
    // Its text is cut to the room it gets, so a long note never widens the window.
    m_pIdle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pIdle->installEventFilter(this);
    addWidget(m_pIdle, 1);
    m_pEncoding = new QLabel(this);
    m_pEncoding->setObjectName(QStringLiteral("encodingPane"));
    m_pEncoding->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pEncoding->setAlignment(Qt::AlignCenter);
    addPermanentWidget(m_pEncoding);
}

void CStatusBar::SetEncodingText(const QString& text) {
    if (m_pEncoding->text() != text)
        m_pEncoding->setText(text);
}

QString CStatusBar::EncodingText() const {
    return m_pEncoding->text();
}

void CStatusBar::SetIdleText(const QString& text) {
    m_idle = text;
    ShowPane0();
}

void CStatusBar::ShowNote(const QString& text) {
    m_note = text;
    // A command's result is what the user waits for: it goes in front of the hint of the button
    // that was clicked, which the pointer still rests on.
    if (!text.isEmpty())
        clearMessage();
    ShowPane0();
}

void CStatusBar::ShowPane0() {
    if (m_note.isEmpty()) {
        m_pIdle->setText(m_idle);
        m_pIdle->setToolTip(QString());
        return;
    }
    // The label's width follows the window; the note is cut to it, never the window to the note.
    const int width = std::max(m_pIdle->width(), 40);
    const QString shown = m_pIdle->fontMetrics().elidedText(m_note, Qt::ElideRight, width);
    m_pIdle->setText(shown);
    m_pIdle->setToolTip(shown == m_note ? QString() : m_note);
}

bool CStatusBar::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_pIdle && e->type() == QEvent::Resize && !m_note.isEmpty())
        ShowPane0();
    return QStatusBar::eventFilter(watched, e);
}

void CStatusBar::SetIndicators(const QStringList& texts) {
    m_texts = texts;
    for (int i = 0; i < texts.size(); ++i) {
        auto* pane = new QLabel(this);
        pane->setObjectName(QStringLiteral("pane%1").arg(i + 1));
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        // As wide as the text, whether or not it is shown.
        pane->setFixedWidth(pane->fontMetrics().horizontalAdvance(texts[i]) + 8);
        pane->setAccessibleName(QString());
        addPermanentWidget(pane);
        m_panes.append(pane);
    }
}

void CStatusBar::UpdateIndicators(const LockKeyState& state) {
    const bool on[] = {state.kana, state.caps, state.num, state.scroll};
    for (int i = 0; i < m_panes.size() && i < 4; ++i) {
        const QString text = state.known && on[i] ? m_texts[i] : QString();
        if (m_panes[i]->text() != text) {
            m_panes[i]->setText(text);
            m_panes[i]->setAccessibleName(text);
        }
    }
}

QString CStatusBar::PaneText(int index) const {
    if (index == 0)
        return !currentMessage().isEmpty() ? currentMessage() : !m_note.isEmpty() ? m_note : m_idle;
    return index - 1 < m_panes.size() ? m_panes[index - 1]->text() : QString();
}

} // namespace kevo
