#pragma once
// The edit view: a plain-text editor that wraps at the window's edge and holds the document's
// Shift-JIS bytes, shown through the view codec so that they come back unchanged.

#include "CmdTarget.h"
#include "EditView.h"
#include "ViewCodec.h"

#include <QPlainTextEdit>

#include <cstddef>
#include <functional>
#include <string>

namespace kevo {

class CDocument;

class CKEVOView : public QPlainTextEdit, public CEditViewBase, public CCmdTarget {
    Q_OBJECT
public:
    // What the user may bring the text to by typing or pasting: 0xFFFFF bytes.
    static constexpr std::size_t kTextLimit = 0xFFFFF;
    // Lines longer than this (in characters) wrap at any character rather than between words.
    static constexpr qsizetype kLongLine = 16 * 1024;

    explicit CKEVOView(QWidget* parent = nullptr);

    void SetDocument(CDocument* doc) { m_pDocument = doc; }
    CDocument* GetDocument() const { return m_pDocument; }

    // CEditViewBase
    std::string GetWindowText() const override;
    void SetWindowText(std::string_view text) override;
    void ReplaceWindowText(std::string_view text) override;
    void SerializeRaw(CArchive& ar) override;

    bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) override;

    // Message map handlers.
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    void OnEditUndo();
    void OnUpdateEditUndo(CCmdUI* pCmdUI);
    void OnEditRedo();
    void OnUpdateEditRedo(CCmdUI* pCmdUI);
    void OnEditCut();
    void OnEditCopy();
    void OnUpdateNeedSel(CCmdUI* pCmdUI);
    void OnEditPaste();
    void OnUpdateEditPaste(CCmdUI* pCmdUI);
    void OnNextPaneCmd();
    void OnUpdateNextPaneMenu(CCmdUI* pCmdUI);

    // The printer for the command-line print (57608); empty for the current one.
    void SetDirectPrinter(const QString& name) { m_directPrinter = name; }
    // False once a print command failed; the command-line print reports it in the exit status.
    bool LastPrintSucceeded() const { return m_lastPrintOk; }

    LineBreakStyle GetLineBreakStyle() const { return m_style; }
    // The number of bytes the text would have now.
    std::size_t TextBytes() const;

    // Tells the frame a short message for its status bar (unmappable characters).
    std::function<void(const QString&)> onStatusMessage;
    // Reports an error of a print command to the user.
    std::function<void(const QString&)> onError;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // What the view keeps beside its characters; an undoable replacement restores it on undo.
    struct TextState {
        LineBreakStyle style = LineBreakStyle::CrLf;
        bool wrapAnywhere = false;
    };
    class CStateUndoItem;
    static TextState StateFor(const QString& shown, LineBreakStyle style);
    void ApplyState(const TextState& state);
    TextState CurrentState() const;

    void OnContentsChange(int position, int charsRemoved, int charsAdded);
    void OnClipboardChanged();
    void UpdateTabStops();
    // `text` with every character code page 932 cannot write replaced by "?".
    QString MakeWritable(const QString& text);
    // True when replacing the selection by `text` keeps the text within kTextLimit.
    bool Fits(const QString& text) const;
    void Print(bool direct);

    CDocument* m_pDocument = nullptr;
    LineBreakStyle m_style = LineBreakStyle::CrLf;
    bool m_settingText = false;
    int m_revision = 0;
    bool m_lastPrintOk = true;
    bool m_clipboardHasText = false;
    QString m_directPrinter;
};

} // namespace kevo
