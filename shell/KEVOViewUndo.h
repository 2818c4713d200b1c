#pragma once
// The undo item the view's replacements add to the document's undo step (KEVOView*.cpp only).

#include "KEVOView.h"

#include <QAbstractUndoItem>

#include <QString>

#include <functional>
#include <utility>

namespace kevo {

// Brings back the line-break convention, wrapping and encoding of the text on the other side of
// an undoable replacement, so that Undo gives back the very bytes the text had.
class CKEVOView::CStateUndoItem : public QAbstractUndoItem {
public:
    CStateUndoItem(CKEVOView* view, TextState before, TextState after,
                   std::function<void(bool)> hook = {})
        : m_pView(view), m_before(before), m_after(after), m_hook(std::move(hook)) {}
    void undo() override {
        m_pView->ApplyState(m_before);
        if (m_hook)
            m_hook(false);
    }
    void redo() override {
        m_pView->ApplyState(m_after);
        if (m_hook)
            m_hook(true);
    }

private:
    CKEVOView* m_pView;
    TextState m_before, m_after;
    std::function<void(bool)> m_hook;
};

// Undoes a replacement that went in as a load: puts the text before back, and redoes it. Qt runs
// it with its recording off, so the text it puts in makes no undo steps of its own.
class CKEVOView::CTextUndoItem : public QAbstractUndoItem {
public:
    CTextUndoItem(CKEVOView* view, QString before, TextState beforeState, QString after,
                  TextState afterState, std::function<void(bool)> hook = {})
        : m_pView(view), m_before(std::move(before)), m_after(std::move(after)),
          m_beforeState(beforeState), m_afterState(afterState), m_hook(std::move(hook)) {}
    void undo() override {
        m_pView->PutBack(m_before, m_beforeState);
        if (m_hook)
            m_hook(false);
    }
    void redo() override {
        m_pView->PutBack(m_after, m_afterState);
        if (m_hook)
            m_hook(true);
    }

private:
    CKEVOView* m_pView;
    QString m_before, m_after;
    TextState m_beforeState, m_afterState;
    std::function<void(bool)> m_hook;
};

} // namespace kevo
