#include "KEVOView.h"
#include "KEVOViewUndo.h"

#include "CommandIds.h"
#include "Document.h"
#include "Printing.h"
#include "SoftBlocks.h"

#include <algorithm>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#include <utility>
#endif

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace kevo {

namespace {

// A megabyte of text passes through several whole copies on each load and repair (bytes, the
// view's characters, Qt's own buffers). Freed, such blocks would go back to the kernel and every
// page of the next copy would fault in again, which costs more than the copying; kept in the heap
// they are reused.
void KeepLargeBlocks() {
#ifdef __GLIBC__
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
        return true;
    }();
    (void)done;
#endif
}

} // namespace

CKEVOView::CKEVOView(QWidget* parent) : QPlainTextEdit(parent) {
    KeepLargeBlocks();
    setObjectName(QStringLiteral("CKEVOView"));
    // Long lines wrap at the window's edge instead of scrolling sideways.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    // Keep the selection visible when the focus goes elsewhere.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);

    UpdateTabStops();
    CreateByteMarkHighlighter();
    m_revision = document()->revision();
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &CKEVOView::OnClipboardChanged);
    OnClipboardChanged();
    connect(document(), &QTextDocument::contentsChange, this, &CKEVOView::OnContentsChange);
}

std::string CKEVOView::GetWindowText() const {
    if (const std::string* bytes = LoadedBytes(TextEncoding::ShiftJis))
        return *bytes;
    return DisplayToSjis(ShownText(), m_state.style);
}

CKEVOView::TextState CKEVOView::StateFor(const QString& shown, LineBreakStyle style,
                                         TextEncoding encoding, qsizetype* longestLine) {
    const bool marks = std::any_of(shown.cbegin(), shown.cend(), IsByteMark);
    const qsizetype longest = LongestLine(shown);
    if (longestLine)
        *longestLine = longest;
    // Qt's search for a word boundary makes laying out a very long line take time that grows with
    // the square of its length (a megabyte of base64 without line breaks would freeze the window
    // for half a minute); such lines wrap at any character instead.
    return {style, longest > kLongLine, encoding, marks};
}

void CKEVOView::ApplyState(const TextState& state) {
    const bool encodingChanged = state.encoding != m_state.encoding;
    m_state = state;
    const auto mode =
        state.wrapAnywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode)
        setWordWrapMode(mode);
    ShowByteMarks(state.byteMarks);
    if (encodingChanged && onEncodingChanged)
        onEncodingChanged();
}

QString CKEVOView::ToDisplay(std::string_view bytes, TextEncoding encoding, LineBreakStyle* style,
                             bool* exact) const {
    if (encoding == TextEncoding::Utf8)
        return Utf8ToDisplay(bytes, style, exact);
    // Shift-JIS bytes always come back as they were: the view codec is made for it.
    if (exact)
        *exact = true;
    return SjisToDisplay(bytes, style);
}

void CKEVOView::KeepLoadedBytes(std::string_view bytes, TextEncoding encoding, bool exact) {
    m_loadedAt = exact ? document()->revision() : -1;
    m_loadedEncoding = encoding;
    if (exact)
        m_loadedBytes.assign(bytes);
    else
        std::string().swap(m_loadedBytes);
}

const std::string* CKEVOView::LoadedBytes(TextEncoding encoding) const {
    return m_loadedAt >= 0 && m_loadedAt == document()->revision() && encoding == m_loadedEncoding
               ? &m_loadedBytes
               : nullptr;
}

bool CKEVOView::PutShown(const QString& shown, qsizetype longestLine, bool inUndo) {
    QTextDocument* doc = document();
    // Long lines go in already split: Qt lays out a document's last blocks as it takes them, and
    // one of a megabyte costs a third of a second.
    std::vector<int> softStarts;
    const QString text = longestLine > m_splitAbove ? SplitLongLines(shown, softStarts) : shown;
    if (inUndo) {
        // An undo or redo records nothing.
        QTextCursor all(doc);
        all.select(QTextCursor::Document);
        all.insertText(text);
    } else {
        // The document's own setPlainText (which empties the undo history): the widget's adds a
        // pass giving every character the default format it has already, a fifth of the time a
        // megabyte takes.
        doc->setPlainText(text);
    }
    if (softStarts.empty())
        return false;
    // Part of putting the text in, not an edit Undo could take back.
    if (!inUndo)
        doc->setUndoRedoEnabled(false);
    QTextBlockFormat soft = doc->firstBlock().blockFormat();
    soft.setProperty(kSoftBlockProperty, true);
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (int start : softStarts) {
        edit.setPosition(start);
        edit.setBlockFormat(soft);
    }
    edit.endEditBlock();
    if (!inUndo)
        doc->setUndoRedoEnabled(true);
    return true;
}

void CKEVOView::LoadShown(const QString& shown, const TextState& state, qsizetype longestLine) {
    // The marks belong to the text being replaced; cleared first, so that no cursor of theirs
    // follows the replacement.
    setExtraSelections({});
    ApplyState(state);
    m_settingText = true;
    QTextDocument* doc = document();
    m_state.softBlocks = PutShown(shown, longestLine, false);
    doc->setModified(false);
    setTextCursor(QTextCursor(doc));
    ensureCursorVisible();
    m_revision = doc->revision();
    m_settingText = false;
}

void CKEVOView::PutBack(const QString& shown, const TextState& state) {
    ApplyState(state);
    if (PutShown(shown, LongestLine(shown), true))
        m_state.softBlocks = true;
}

void CKEVOView::SetWindowText(std::string_view text) {
    SetWindowTextAs(text, TextEncoding::ShiftJis);
}

void CKEVOView::SetWindowTextAs(std::string_view bytes, TextEncoding encoding) {
    LineBreakStyle style = LineBreakStyle::CrLf;
    bool exact = false;
    const QString shown = ToDisplay(bytes, encoding, &style, &exact);
    qsizetype longest = 0;
    const TextState state = StateFor(shown, style, encoding, &longest);
    LoadShown(shown, state, longest);
    KeepLoadedBytes(bytes, encoding, exact);
}

std::string CKEVOView::GetWindowTextAs(TextEncoding encoding, EncodeReport* report) const {
    if (report)
        *report = {};
    // The bytes the text was made from hold nothing unmappable: they are what the text shows.
    if (const std::string* bytes = LoadedBytes(encoding))
        return *bytes;
    const QString text = ShownText();
    if (encoding == TextEncoding::Utf8)
        return DisplayToUtf8(text, m_state.style);
    int unmappable = 0;
    std::string bytes = DisplayToSjis(text, m_state.style, &unmappable);
    if (unmappable == 0 || !report)
        return bytes;
    report->unmappable = std::size_t(unmappable);
    // Only now look for the first one, line by line; a soft block goes on with its line.
    std::size_t lineNumber = 0;
    qsizetype column = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block.position() == 0 || !IsSoftBlock(block)) {
            ++lineNumber;
            column = 0;
        }
        const QString line = block.text();
        if (!HasUnmappable(line)) {
            column += line.size() - std::count_if(line.cbegin(), line.cend(),
                                                  [](QChar c) { return c.isLowSurrogate(); });
            continue;
        }
        for (qsizetype i = 0; i < line.size(); ++column) {
            const qsizetype width =
                line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()
                    ? 2
                    : 1;
            if (HasUnmappable(QStringView(line).mid(i, width))) {
                report->line = lineNumber;
                report->column = std::size_t(column) + 1;
                return bytes;
            }
            i += width;
        }
    }
    return bytes;
}

void CKEVOView::ReplaceWindowText(std::string_view text) {
    ReplaceWindowTextAs(text, TextEncoding::ShiftJis);
}

void CKEVOView::ReplaceWindowTextAs(std::string_view bytes, TextEncoding bytesEncoding,
                                    std::optional<TextEncoding> textEncoding) {
    LineBreakStyle style = LineBreakStyle::CrLf;
    bool exact = false;
    const QString shown = ToDisplay(bytes, bytesEncoding, &style, &exact);
    m_replacedSize = shown.size();
    TextEncoding encoding = m_state.encoding;
    if (textEncoding)
        encoding = *textEncoding;
    else if (encoding == TextEncoding::ShiftJis && bytesEncoding == TextEncoding::Utf8 &&
             HasUnmappable(shown))
        encoding = TextEncoding::Utf8;
    const TextState before = m_state;
    qsizetype longest = 0;
    TextState after = StateFor(shown, style, encoding, &longest);
    setExtraSelections({});
    if (after.byteMarks)
        ShowByteMarks(true);
    m_settingText = true;
    if (!document()->isUndoAvailable()) {
        // Nothing to undo before it (a text just loaded): put in as a load puts it, since Qt's
        // undoable removal and insertion of every line costs more than the rest of a repair, with
        // one undo item that puts the text before back.
        QString old = ShownText();
        old.replace(QChar::ParagraphSeparator, u'\n');
        after.softBlocks = PutShown(shown, longest, false);
        document()->appendUndoItem(new CTextUndoItem(this, std::move(old), before, shown, after,
                                                     std::exchange(m_undoHook, {})));
    } else {
        // One edit block: a single Undo brings back the text as it was, byte for byte.
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(shown);
        if (longest > m_splitAbove)
            after.softBlocks = TidyBlocks(cursor, 0, document()->characterCount() - 1);
        document()->appendUndoItem(
            new CStateUndoItem(this, before, after, std::exchange(m_undoHook, {})));
        cursor.endEditBlock();
    }
    ApplyState(after);
    m_revision = document()->revision();
    KeepLoadedBytes(bytes, encoding, exact && encoding == bytesEncoding);
    m_settingText = false;
    // The cursor goes to the start, as after loading a text.
    setTextCursor(QTextCursor(document()));
}

void CKEVOView::SetEncoding(TextEncoding encoding) {
    TextState state = m_state;
    state.encoding = encoding;
    ApplyState(state);
}

bool CKEVOView::GetSelectionAs(TextEncoding encoding, std::string& bytes) const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return false;
    // The selection as plain text: its paragraph separators become the text's line breaks.
    const QString text = ShownText(cursor.selectionStart(), cursor.selectionEnd());
    bytes = encoding == TextEncoding::Utf8 ? DisplayToUtf8(text, m_state.style)
                                           : DisplayToSjis(text, m_state.style);
    return true;
}

void CKEVOView::SerializeRaw(CArchive& ar) {
    SetWindowText(ar.bytes);
}

std::size_t CKEVOView::SizeOf(QStringView text) const {
    return m_state.encoding == TextEncoding::Utf8 ? DisplayUtf8Size(text, m_state.style)
                                                  : DisplaySjisSize(text, m_state.style);
}

std::size_t CKEVOView::TextBytes() const {
    if (const std::string* bytes = LoadedBytes(m_state.encoding))
        return bytes->size();
    return SizeOf(ShownText());
}

void CKEVOView::OnFilePrint() {
    Print(false);
}

void CKEVOView::OnFilePrintDirect() {
    Print(true);
}

void CKEVOView::Print(bool direct) {
    PrintRequest request;
    request.showDialog = !direct;
    if (direct)
        request.printerName = m_directPrinter;
    QString error;
    m_lastPrintOk = CPrintSupport::Instance().Print(window(), this, request, &error);
    if (!m_lastPrintOk && !error.isEmpty()) {
        // The application says it: in a box, or on standard error for a print from the command line.
        if (onError)
            onError(error);
    }
}

void CKEVOView::OnFilePrintPreview() {
    QString error;
    auto* frame = qobject_cast<QMainWindow*>(window());
    if (!CPrintSupport::Instance().Preview(frame, this, &error) && !error.isEmpty() && onError)
        onError(error);
}

void CKEVOView::OnEditUndo() {
    undo();
}

void CKEVOView::OnUpdateEditUndo(CCmdUI* pCmdUI) {
    pCmdUI->Enable(document()->isUndoAvailable());
}

void CKEVOView::OnEditRedo() {
    redo();
}

void CKEVOView::OnUpdateEditRedo(CCmdUI* pCmdUI) {
    pCmdUI->Enable(document()->isRedoAvailable());
}

void CKEVOView::OnNextPaneCmd() {}

void CKEVOView::OnUpdateNextPaneMenu(CCmdUI* pCmdUI) {
    // The frame holds one pane: there is nothing to switch to.
    pCmdUI->Enable(false);
}

void CKEVOView::OnContentsChange(int, int charsRemoved, int charsAdded) {
    // Formatting the byte marks reports a change too, but leaves the revision alone.
    const int revision = document()->revision();
    if (revision == m_revision)
        return;
    m_revision = revision;
    // The text no longer is the bytes it was made from.
    if (m_loadedAt >= 0 && !m_settingText)
        KeepLoadedBytes({}, m_loadedEncoding, false);
    if (m_settingText || !m_pDocument || (charsRemoved == 0 && charsAdded == 0))
        return;
    // The marks of a repair last until the next edit.
    if (!extraSelections().isEmpty())
        setExtraSelections({});
    m_pDocument->SetModifiedFlag(true);
}

void CKEVOView::UpdateTabStops() {
    // Every eight average character widths.
    setTabStopDistance(8 * fontMetrics().averageCharWidth());
}

void CKEVOView::changeEvent(QEvent* e) {
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        UpdateTabStops();
}

} // namespace kevo
