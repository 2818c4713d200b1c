#pragma once
// The edit view: a plain-text editor that wraps at the window's edge and holds the document's
// Shift-JIS bytes, shown through the view codec so that they come back unchanged.

#include "CmdUI.h"
#include "EditView.h"
#include "ViewCodec.h"
#include "ViewCodecUtf8.h"

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kevo {

class CDocument;

class CKEVOView : public QPlainTextEdit, public CEditViewBase {
    Q_OBJECT
public:
    // What the user may bring the text to by typing or pasting: 0xFFFFF bytes.
    static constexpr std::size_t kTextLimit = 0xFFFFF;
    // Lines longer than this (in characters) wrap at any character rather than between words.
    static constexpr qsizetype kLongLine = 16 * 1024;
    // Lines longer than kLongLine are held as blocks of about this many characters, so that a
    // key typed into one lays out only its block.
    static constexpr qsizetype kSoftBlockChars = 8192;

    explicit CKEVOView(QWidget* parent = nullptr);

    void SetDocument(CDocument* doc) { m_pDocument = doc; }
    CDocument* GetDocument() const { return m_pDocument; }

    // CEditViewBase
    std::string GetWindowText() const override;
    void SetWindowText(std::string_view text) override;
    void ReplaceWindowText(std::string_view text) override;
    void SerializeRaw(CArchive& ar) override;
    TextEncoding GetEncoding() const override { return m_state.encoding; }
    void SetWindowTextAs(std::string_view bytes, TextEncoding encoding) override;
    std::string GetWindowTextAs(TextEncoding encoding,
                                EncodeReport* report = nullptr) const override;
    void ReplaceWindowTextAs(std::string_view bytes, TextEncoding bytesEncoding,
                             std::optional<TextEncoding> textEncoding = std::nullopt) override;
    // The text is written in `encoding` from now on (after a save in another encoding).
    void SetEncoding(TextEncoding encoding) override;
    bool GetSelectionAs(TextEncoding encoding, std::string& bytes) const override;
    void SetUndoHook(std::function<void(bool redo)> hook) override { m_undoHook = std::move(hook); }
    void ApplyRepair(std::string_view utf8, bool selectionOnly,
                     const std::vector<std::pair<std::size_t, std::size_t>>& spans) override;
    // The spans marked as repaired, as character ranges of the view's text.
    QList<QPair<int, int>> RepairMarks() const;
    // Test seam: lines longer than `longLine` are held as blocks of about `blockChars`.
    void SetLineSplit(qsizetype longLine, qsizetype blockChars) {
        m_splitAbove = longLine;
        m_softBlockChars = blockChars;
    }


    // Command handlers, named by the command table.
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

    LineBreakStyle GetLineBreakStyle() const { return m_state.style; }
    // The number of bytes the text would have now, in its encoding.
    std::size_t TextBytes() const;

    // Tells the frame a short message for its status bar (the text turned to UTF-8).
    std::function<void(const QString&)> onStatusMessage;
    // Called when the text's encoding changes (the status bar's encoding pane).
    std::function<void()> onEncodingChanged;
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
    QMimeData* createMimeDataFromSelection() const override;

private:
    // What the view keeps beside its characters; an undoable replacement restores it on undo.
    struct TextState {
        LineBreakStyle style = LineBreakStyle::CrLf;
        bool wrapAnywhere = false;
        TextEncoding encoding = TextEncoding::ShiftJis;
        // The text holds byte marks, which need the highlighter's room.
        bool byteMarks = false;
        // Some block may be soft (SoftBlocks.h); until then the text is the document's as it
        // stands, read without looking at its blocks.
        bool softBlocks = false;
    };
    class CStateUndoItem;
    class CTextUndoItem;
    // `longestLine`, when given, gets the length of the text's longest line.
    static TextState StateFor(const QString& shown, LineBreakStyle style, TextEncoding encoding,
                              qsizetype* longestLine = nullptr);
    void ApplyState(const TextState& state);
    // The highlighter that gives byte marks their room, not yet attached (ShowByteMarks).
    void CreateByteMarkHighlighter();
    void ShowByteMarks(bool on);
    // Turns the byte marks' drawing on when `text`, about to be inserted, holds one.
    void NoteByteMarks(const QString& text);
    void LoadShown(const QString& shown, const TextState& state, qsizetype longestLine);
    // Makes `shown` the document's text, its long lines split; by setPlainText, which empties the
    // undo history, or (`inUndo`) by a cursor inside an undo or redo, which records nothing. True
    // when it made soft blocks.
    bool PutShown(const QString& shown, qsizetype longestLine, bool inUndo);
    // What an undo or redo of a replacement put in as a load brings back.
    void PutBack(const QString& shown, const TextState& state);
    // `exact`: whether the text gives `bytes` back (always so for Shift-JIS).
    QString ToDisplay(std::string_view bytes, TextEncoding encoding, LineBreakStyle* style,
                      bool* exact = nullptr) const;
    // Keeps the bytes the text now shows exactly (none when `exact` is false), until it changes.
    void KeepLoadedBytes(std::string_view bytes, TextEncoding encoding, bool exact);
    // Those bytes while the text is still what they show, in `encoding`; else null.
    const std::string* LoadedBytes(TextEncoding encoding) const;
    std::size_t SizeOf(QStringView text) const;
    // Inserts typed or pasted text at the cursor; a Shift-JIS text that cannot hold it becomes
    // UTF-8 in the same undo step.
    void InsertUserText(const QString& text);
    // True when `text` would turn the text into UTF-8, and says so on the status bar.
    bool NeedsUtf8(const QString& text);

    // Soft blocks (see SoftBlocks.h): the text's characters are the document's less the
    // separators in front of soft blocks; positions in that text are "text positions".
    // The separators of soft blocks in [from, to), ascending.
    std::vector<int> SoftSeparators(int from = 0, int to = -1) const;
    // The characters of document positions [from, to) (to < 0: the end), paragraph separators
    // for line breaks.
    QString ShownText(int from = 0, int to = -1) const;
    int TextPosition(int documentPosition) const;
    // Splits the blocks touching [from, to] longer than m_splitAbove, and drops the empty soft
    // blocks there (an empty line on screen that is no line of the text). True when it split one.
    bool TidyBlocks(QTextCursor& edit, int from, int to);
    // Where a line longer than m_splitAbove is cut into blocks (ascending; none for a shorter).
    std::vector<qsizetype> SplitPoints(QStringView line) const;
    // `text` with its long lines cut by LF; `softStarts` gets where each soft block starts.
    QString SplitLongLines(const QString& text, std::vector<int>& softStarts) const;
    // Moves `position` off a soft boundary: onto the end of the block before it (`back`) or the
    // start of the soft block after it, so that what a key does acts on a character.
    int OffSoftBoundary(int position, bool back) const;
    // Inserts `text` at `cursor`, inside the caller's edit block: line breaks become real ones, and
    // long lines are split.
    void InsertText(QTextCursor& cursor, const QString& text);
    // Brings the cursor off a soft boundary the way key `e` moves or deletes.
    void PrepareKeyAtSoftBoundary(QKeyEvent* e);

    void OnContentsChange(int position, int charsRemoved, int charsAdded);
    void OnClipboardChanged();
    void UpdateTabStops();
    // True when replacing the selection by `text` keeps the text within kTextLimit.
    bool Fits(const QString& text) const;
    void Print(bool direct);

    CDocument* m_pDocument = nullptr;
    QSyntaxHighlighter* m_pHighlighter = nullptr;
    TextState m_state;
    // A repair right after a load or another repair reads the whole text back as bytes: these
    // spare it the conversion of a megabyte. Valid while the document's revision is m_loadedAt.
    std::string m_loadedBytes;
    TextEncoding m_loadedEncoding = TextEncoding::ShiftJis;
    int m_loadedAt = -1;
    // The size in UTF-16 units of the text the last whole replacement showed: where its marks end.
    qsizetype m_replacedSize = 0;
    bool m_settingText = false;
    int m_revision = 0;
    bool m_lastPrintOk = true;
    bool m_clipboardHasText = false;
    QString m_directPrinter;
    // Taken into the next undoable replacement's step (SetUndoHook).
    std::function<void(bool)> m_undoHook;
    qsizetype m_splitAbove = kLongLine;
    qsizetype m_softBlockChars = kSoftBlockChars;
};

} // namespace kevo
