// Cut, copy and paste: the clipboard holds the text's own characters, and a paste goes in as typed.
#include "KEVOView.h"

#include "CmdUI.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextCursor>

namespace kevo {

void CKEVOView::OnEditCut() {
    cut();
}

void CKEVOView::OnEditCopy() {
    copy();
}

void CKEVOView::OnUpdateNeedSel(CCmdUI* pCmdUI) {
    pCmdUI->Enable(textCursor().hasSelection());
}

void CKEVOView::OnEditPaste() {
    paste();
}

void CKEVOView::OnUpdateEditPaste(CCmdUI* pCmdUI) {
    pCmdUI->Enable(m_clipboardHasText);
}

void CKEVOView::OnClipboardChanged() {
    // Asked once per change: with another program owning the clipboard each question is a
    // round trip to it, too slow to ask at every update.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    m_clipboardHasText = data && data->hasText();
}

bool CKEVOView::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void CKEVOView::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly())
        return;
    const QString text = source->text();
    if (!Fits(text)) {
        // Refused whole: a paste cut short would lose its end without a word.
        QApplication::beep();
        return;
    }
    InsertUserText(text);
}

QMimeData* CKEVOView::createMimeDataFromSelection() const {
    // Plain text with the text's own characters: soft separators are none, and a no-break space
    // stays one (Qt's own copy turns it into a space).
    const QTextCursor cursor = textCursor();
    QString text = ShownText(cursor.selectionStart(), cursor.selectionEnd());
    text.replace(QChar::ParagraphSeparator, u'\n');
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

} // namespace kevo
