#pragma once
// The undo item the view's replacements add to the document's undo step (KEVOView*.cpp only).

#include "KEVOView.h"

#include <QAbstractUndoItem>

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

} // namespace kevo
