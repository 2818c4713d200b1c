// Keys and the input method: what the user types, kept within the size limit and the encoding.
#include "KEVOView.h"
#include "KEVOViewUndo.h"

#include "CommandTable.h"
#include "SoftBlocks.h"
#include "Strings.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace kevo {

namespace {

// True when `e` is one of the accelerator table's keys: those belong to the frame's commands, so
// that a disabled command stays disabled from its keys too.
bool IsAccelerator(const QKeyEvent* e) {
    const QKeySequence pressed(e->keyCombination());
    for (const CommandInfo& command : Commands())
        for (std::string_view k : command.keys)
            if (!k.empty() &&
                QKeySequence(QString::fromUtf8(k.data(), qsizetype(k.size()))) == pressed)
                return true;
    return false;
}

// The text a key press would insert, or a null string when it inserts nothing.
QString InsertedText(const QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return QStringLiteral("\n");
    const QString text = e->text();
    if (text.isEmpty())
        return {};
    for (QChar c : text)
        if (c != u'\t' && !c.isPrint() && !c.isSurrogate())
            return {};
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return {};
    return text;
}

} // namespace

bool CKEVOView::NeedsUtf8(const QString& text) {
    if (m_state.encoding == TextEncoding::Utf8 || !HasUnmappable(text))
        return false;
    if (onStatusMessage)
        onStatusMessage(QString::fromUtf8(res::kBecameUtf8Message.data(),
                                          qsizetype(res::kBecameUtf8Message.size())));
    return true;
}

void CKEVOView::InsertUserText(const QString& text) {
    NoteByteMarks(text);
    QTextCursor cursor = textCursor();
    // A pasted line that makes a long one (base64 without line breaks) wraps at any character
    // from the start: laid out with Qt's search for word boundaries it would freeze the window.
    if (LongestLine(text) + cursor.block().length() > kLongLine && !m_state.wrapAnywhere) {
        TextState state = m_state;
        state.wrapAnywhere = true;
        ApplyState(state);
    }
    cursor.beginEditBlock();
    if (NeedsUtf8(text)) {
        TextState after = m_state;
        after.encoding = TextEncoding::Utf8;
        document()->appendUndoItem(new CStateUndoItem(this, m_state, after));
        ApplyState(after);
    }
    InsertText(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool CKEVOView::Fits(const QString& text) const {
    const std::size_t added = SizeOf(text);
    if (added == 0)
        return true;
    const std::size_t now = TextBytes();
    const QTextCursor cursor = textCursor();
    const std::size_t selected = SizeOf(ShownText(cursor.selectionStart(), cursor.selectionEnd()));
    return now - std::min(now, selected) + added <= kTextLimit;
}

bool CKEVOView::event(QEvent* e) {
    // Accelerators go to the frame's commands rather than to the editor's own key handling.
    if (e->type() == QEvent::ShortcutOverride && IsAccelerator(static_cast<QKeyEvent*>(e))) {
        e->ignore();
        return false;
    }
    return QPlainTextEdit::event(e);
}

void CKEVOView::keyPressEvent(QKeyEvent* e) {
    if (IsAccelerator(e)) {
        // Reaches here only when the command is disabled: then the key does nothing.
        e->accept();
        return;
    }
    const QString text = InsertedText(e);
    if (text.isNull() || isReadOnly()) {
        PrepareKeyAtSoftBoundary(e);
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    if (!Fits(text)) {
        QApplication::beep();
        e->accept();
        return;
    }
    if ((m_state.softBlocks && text.contains(u'\n')) ||
        textCursor().block().length() + text.size() > m_splitAbove + 1) {
        // Qt's own Enter would give the new block the soft mark of the one it splits; a key that
        // makes its block too long splits it in the same undo step.
        InsertUserText(text);
        e->accept();
        return;
    }
    if (m_state.encoding == TextEncoding::Utf8 || !HasUnmappable(text)) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    InsertUserText(text);
    e->accept();
}

void CKEVOView::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = e->commitString();
    if (commit.isEmpty() || isReadOnly()) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    if (!Fits(commit)) {
        QApplication::beep();
        QInputMethodEvent fixed(e->preeditString(), e->attributes());
        fixed.setCommitString(QString(), e->replacementStart(), e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&fixed);
        e->accept();
        return;
    }
    NoteByteMarks(commit);
    if (NeedsUtf8(commit)) {
        // The input method's own edit follows as a step of its own.
        TextState after = m_state;
        after.encoding = TextEncoding::Utf8;
        document()->appendUndoItem(new CStateUndoItem(this, m_state, after));
        ApplyState(after);
    }
    QPlainTextEdit::inputMethodEvent(e);
}

} // namespace kevo
