#include "KEVOView.h"

#include "CommandIds.h"
#include "CommandTable.h"
#include "Document.h"
#include "Printing.h"
#include "SoftBlocks.h"
#include "Strings.h"

#include <algorithm>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#include <utility>
#endif

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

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

// The length of the longest line of `text` (lines end at LF).
qsizetype LongestLine(QStringView text) {
    qsizetype longest = 0;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

// Gives each byte mark room for its label: the view paints the label over the mark's place.
class CByteMarkHighlighter : public QSyntaxHighlighter {
public:
    // Not attached to the document yet: the view attaches it only while the text holds a mark,
    // since going over every block on each load costs as much as the load itself.
    explicit CByteMarkHighlighter(QPlainTextEdit* view)
        : QSyntaxHighlighter(static_cast<QObject*>(view)), m_pView(view) {}

protected:
    void highlightBlock(const QString& text) override {
        QTextCharFormat format;
        bool made = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!IsByteMark(text[i]))
                continue;
            if (!made) {
                // The missing glyph's own box is drawn over; what counts is the width.
                format.setForeground(Qt::transparent);
                format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                format.setFontLetterSpacing(m_pView->fontMetrics().averageCharWidth() * 2.0);
                made = true;
            }
            setFormat(int(i), 1, format);
        }
    }

private:
    QPlainTextEdit* m_pView;
};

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
    m_pHighlighter = new CByteMarkHighlighter(this);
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

CKEVOView::TextState CKEVOView::StateFor(const QString& shown, LineBreakStyle style,
                                         TextEncoding encoding) {
    // Qt's search for a word boundary makes laying out a very long line take time that grows with
    // the square of its length (a megabyte of base64 without line breaks would freeze the window
    // for half a minute); such lines wrap at any character instead.
    const bool marks = std::any_of(shown.cbegin(), shown.cend(), IsByteMark);
    return {style, LongestLine(shown) > kLongLine, encoding, marks};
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

void CKEVOView::ShowByteMarks(bool on) {
    m_state.byteMarks = on;
    if (on != (m_pHighlighter->document() != nullptr))
        m_pHighlighter->setDocument(on ? document() : nullptr);
}

void CKEVOView::NoteByteMarks(const QString& text) {
    if (!m_state.byteMarks && std::any_of(text.cbegin(), text.cend(), IsByteMark))
        ShowByteMarks(true);
}

void CKEVOView::LoadShown(const QString& shown, const TextState& state) {
    // The marks belong to the text being replaced; cleared first, so that no cursor of theirs
    // follows the replacement.
    setExtraSelections({});
    ApplyState(state);
    m_settingText = true;
    // The document's own setPlainText (which empties the undo history, as a load should): the
    // widget's adds a pass giving every character the default format it has already, a fifth of
    // the time a megabyte takes.
    QTextDocument* doc = document();
    // Long lines go in already split: Qt lays out a document's last blocks as it takes them, and
    // one of a megabyte costs a third of a second.
    std::vector<int> softStarts;
    doc->setPlainText(SplitLongLines(shown, softStarts));
    m_state.softBlocks = !softStarts.empty();
    if (m_state.softBlocks) {
        // Part of the load, not an edit Undo could take back.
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
        doc->setUndoRedoEnabled(true);
    }
    doc->setModified(false);
    setTextCursor(QTextCursor(doc));
    ensureCursorVisible();
    m_revision = doc->revision();
    m_settingText = false;
}

void CKEVOView::SetWindowText(std::string_view text) {
    SetWindowTextAs(text, TextEncoding::ShiftJis);
}

void CKEVOView::SetWindowTextAs(std::string_view bytes, TextEncoding encoding) {
    LineBreakStyle style = LineBreakStyle::CrLf;
    bool exact = false;
    const QString shown = ToDisplay(bytes, encoding, &style, &exact);
    LoadShown(shown, StateFor(shown, style, encoding));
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
    TextState after = StateFor(shown, style, encoding);
    setExtraSelections({});
    if (after.byteMarks)
        ShowByteMarks(true);
    m_settingText = true;
    // One edit block: a single Undo brings back the text as it was, byte for byte.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(shown);
    if (LongestLine(shown) > m_splitAbove)
        after.softBlocks = TidyBlocks(cursor, 0, document()->characterCount() - 1);
    document()->appendUndoItem(
        new CStateUndoItem(this, before, after, std::exchange(m_undoHook, {})));
    cursor.endEditBlock();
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

void CKEVOView::ApplyRepair(std::string_view utf8, bool selectionOnly,
                            const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    int base = 0;
    qsizetype shownSize = -1;
    if (selectionOnly && textCursor().hasSelection()) {
        QTextCursor cursor = textCursor();
        base = TextPosition(cursor.selectionStart());
        // The selection takes the text's own line breaks.
        LineBreakStyle style = m_state.style;
        const QString shown = Utf8ToDisplay(utf8, &style);
        shownSize = shown.size();
        const TextState before = m_state;
        TextState after = m_state;
        if (after.encoding == TextEncoding::ShiftJis && HasUnmappable(shown))
            after.encoding = TextEncoding::Utf8;
        setExtraSelections({});
        NoteByteMarks(shown);
        after.byteMarks = m_state.byteMarks;
        m_settingText = true;
        cursor.beginEditBlock();
        InsertText(cursor, shown);
        after.softBlocks = m_state.softBlocks;
        document()->appendUndoItem(
        new CStateUndoItem(this, before, after, std::exchange(m_undoHook, {})));
        cursor.endEditBlock();
        ApplyState(after);
        m_revision = document()->revision();
        m_settingText = false;
    } else {
        ReplaceWindowTextAs(utf8, TextEncoding::Utf8);
        shownSize = m_replacedSize;
    }
    // Spans apart only by line breaks are marked as one: a repair of many lines gives one mark
    // rather than thousands, each a cursor the document would move on every edit.
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& [begin, end] : spans) {
        if (begin >= end || end > utf8.size())
            continue;
        if (!merged.empty() && begin >= merged.back().second &&
            utf8.substr(merged.back().second, begin - merged.back().second)
                    .find_first_not_of("\r\n") == std::string_view::npos) {
            merged.back().second = std::max(merged.back().second, end);
            continue;
        }
        merged.emplace_back(begin, end);
    }
    std::sort(merged.begin(), merged.end());
    std::vector<std::size_t> offsets;
    for (const auto& [begin, end] : merged) {
        offsets.push_back(begin);
        offsets.push_back(end);
    }
    std::vector<std::size_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<qsizetype> at = Utf8DisplayOffsets(utf8, sorted, shownSize);
    auto shownAt = [&](std::size_t offset) {
        return base + int(at[std::size_t(std::lower_bound(sorted.begin(), sorted.end(), offset) -
                                         sorted.begin())]);
    };
    // Text positions to the document's: each soft separator before a position moves it by one.
    // separators[i] - i does not fall, so the separators before text position p are the first k
    // with separators[k] - k >= p.
    const std::vector<int> separators = SoftSeparators();
    auto documentAt = [&](int position) {
        std::size_t lo = 0, hi = separators.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (separators[mid] - int(mid) >= position)
                hi = mid;
            else
                lo = mid + 1;
        }
        return position + int(lo);
    };
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat format;
    format.setBackground(QColor(0xFF, 0xF2, 0xA8));
    const int last = document()->characterCount() - 1;
    for (const auto& [begin, end] : merged) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(document());
        mark.cursor.setPosition(std::min(documentAt(shownAt(begin)), last));
        mark.cursor.setPosition(std::min(documentAt(shownAt(end)), last), QTextCursor::KeepAnchor);
        mark.format = format;
        marks.append(mark);
    }
    setExtraSelections(marks);
}

QList<QPair<int, int>> CKEVOView::RepairMarks() const {
    const std::vector<int> separators = SoftSeparators();
    auto textAt = [&](int position) {
        return position - int(std::lower_bound(separators.begin(), separators.end(), position) -
                              separators.begin());
    };
    QList<QPair<int, int>> spans;
    for (const auto& mark : extraSelections())
        spans.append({textAt(mark.cursor.selectionStart()), textAt(mark.cursor.selectionEnd())});
    return spans;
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

void CKEVOView::changeEvent(QEvent* e) {
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        UpdateTabStops();
}

void CKEVOView::paintEvent(QPaintEvent* e) {
    QPlainTextEdit::paintEvent(e);

    // Bytes that are not characters have no glyph: draw each as a small box with its label.
    QPainter painter(viewport());
    const QRect clip = e->rect();
    QFont small = font();
    small.setBold(true);
    const QColor ink = palette().color(QPalette::Text);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlpha(40);

    QTextBlock block = firstVisibleBlock();
    QPointF offset = contentOffset();
    while (block.isValid()) {
        const QRectF bounds = blockBoundingGeometry(block).translated(offset);
        if (bounds.top() > clip.bottom())
            break;
        if (block.isVisible() && bounds.bottom() >= clip.top()) {
            const QString text = block.text();
            const QTextLayout* layout = block.layout();
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (!IsByteMark(text[i]))
                    continue;
                const QTextLine line = layout->lineForTextPosition(int(i));
                if (!line.isValid())
                    continue;
                const qreal x1 = line.cursorToX(int(i));
                const qreal x2 = line.cursorToX(int(i + 1));
                QRectF box(bounds.left() + std::min(x1, x2), bounds.top() + line.y(),
                           std::max<qreal>(std::abs(x2 - x1), 4), line.height());
                box.adjust(0.5, 1.5, -1.5, -1.5);
                painter.fillRect(box, palette().color(QPalette::Base));
                painter.fillRect(box, fill);
                painter.setPen(ink);
                painter.drawRect(box);
                QString label = ByteMarkLabel(text[i]);
                if (label.startsWith(u'<'))
                    label = label.mid(1, label.size() - 2);
                // As large as fits the box.
                small.setPixelSize(std::max(4, int(box.height() * 0.8)));
                while (small.pixelSize() > 4 &&
                       QFontMetricsF(small).horizontalAdvance(label) > box.width() - 1)
                    small.setPixelSize(small.pixelSize() - 1);
                painter.setFont(small);
                painter.drawText(box, Qt::AlignCenter, label);
            }
        }
        block = block.next();
    }
}

// Very long lines, held as several blocks (SoftBlocks.h).

std::vector<int> CKEVOView::SoftSeparators(int from, int to) const {
    // Without soft blocks there is nothing to walk the blocks for.
    if (!m_state.softBlocks)
        return {};
    return kevo::SoftSeparators(*document(), from, to);
}

QString CKEVOView::ShownText(int from, int to) const {
    const QTextDocument* doc = document();
    const int end = doc->characterCount() - 1;
    if (to < 0 || to > end)
        to = end;
    from = std::clamp(from, 0, to);
    if (from == to)
        return {};
    QString text = doc->toRawText();
    if (from != 0 || to != end)
        text = text.mid(from, to - from);
    const std::vector<int> separators = SoftSeparators(from, to);
    if (separators.empty())
        return text;
    QString joined;
    joined.reserve(text.size());
    qsizetype start = 0;
    for (int separator : separators) {
        joined.append(QStringView(text).mid(start, separator - from - start));
        start = separator - from + 1;
    }
    joined.append(QStringView(text).mid(start));
    return joined;
}

int CKEVOView::TextPosition(int documentPosition) const {
    return documentPosition - int(SoftSeparators(0, documentPosition).size());
}

bool CKEVOView::TidyBlocks(QTextCursor& edit, int from, int to) {
    QTextDocument* doc = document();
    // Worked through from the last, so that what is done leaves the positions before it alone.
    bool split = false;
    std::vector<std::pair<int, int>> blocks; // position, characters
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next())
        blocks.emplace_back(block.position(), block.length() - 1);
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        const auto [position, length] = *it;
        const QTextBlock block = doc->findBlock(position);
        if (length == 0 && position > 0 && IsSoftBlock(block)) {
            edit.setPosition(position - 1);
            edit.setPosition(position, QTextCursor::KeepAnchor);
            edit.removeSelectedText();
            continue;
        }
        if (length <= m_splitAbove)
            continue;
        const std::vector<qsizetype> points = SplitPoints(block.text());
        QTextBlockFormat soft = block.blockFormat();
        soft.setProperty(kSoftBlockProperty, true);
        for (auto at = points.rbegin(); at != points.rend(); ++at) {
            edit.setPosition(position + int(*at));
            edit.insertBlock(soft);
            split = true;
        }
    }
    return split;
}

std::vector<qsizetype> CKEVOView::SplitPoints(QStringView line) const {
    std::vector<qsizetype> points;
    const qsizetype length = line.size();
    if (length <= m_splitAbove)
        return points;
    // Blocks of equal size, so that no line ends with a sliver.
    const qsizetype count = (length + m_softBlockChars - 1) / m_softBlockChars;
    const qsizetype size = (length + count - 1) / count;
    qsizetype previous = 0;
    for (qsizetype i = 1; i < count; ++i) {
        qsizetype at = i * size;
        // Never between the halves of a surrogate pair or before a combining mark.
        for (int tries = 0;
             tries < 8 && at - 1 > previous && (line[at].isLowSurrogate() || line[at].isMark());
             ++tries)
            --at;
        if (at > previous && at < length) {
            points.push_back(at);
            previous = at;
        }
    }
    return points;
}

QString CKEVOView::SplitLongLines(const QString& text, std::vector<int>& softStarts) const {
    softStarts.clear();
    if (LongestLine(text) <= m_splitAbove)
        return text;
    QString split;
    split.reserve(text.size() + text.size() / std::max<qsizetype>(1, m_softBlockChars) + 1);
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).mid(start, end - start);
        qsizetype done = 0;
        for (qsizetype at : SplitPoints(line)) {
            split.append(line.mid(done, at - done));
            split.append(u'\n');
            softStarts.push_back(int(split.size()));
            done = at;
        }
        split.append(line.mid(done));
        if (end < text.size())
            split.append(u'\n');
        start = end + 1;
    }
    return split;
}

int CKEVOView::OffSoftBoundary(int position, bool back) const {
    if (!m_state.softBlocks)
        return position;
    QTextBlock block = document()->findBlock(position);
    if (back) {
        while (position == block.position() && IsSoftBlock(block) && block.previous().isValid()) {
            block = block.previous();
            position = block.position() + block.length() - 1;
        }
    } else {
        while (position == block.position() + block.length() - 1 && IsSoftBlock(block.next())) {
            block = block.next();
            position = block.position();
        }
    }
    return position;
}

void CKEVOView::InsertText(QTextCursor& cursor, const QString& text) {
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    // A line break at a soft boundary goes after it: the block after the break then starts the
    // new line, and no empty block is left on either side.
    if (m_state.softBlocks && text.contains(u'\n'))
        cursor.setPosition(OffSoftBoundary(cursor.position(), false));
    const int start = cursor.position();
    cursor.insertText(text);
    const int end = cursor.position();
    if (m_state.softBlocks) {
        // Qt gives each new block the format of the block it split: a soft one here, but a block
        // after a line break starts a line.
        QTextCursor format(document());
        for (QTextBlock block = document()->findBlock(start).next();
             block.isValid() && block.position() <= end; block = block.next()) {
            if (!IsSoftBlock(block))
                continue;
            QTextBlockFormat hard = block.blockFormat();
            hard.clearProperty(kSoftBlockProperty);
            format.setPosition(block.position());
            format.setBlockFormat(hard);
        }
    }
    QTextCursor edit(document());
    if (TidyBlocks(edit, start, end) && !m_state.softBlocks) {
        // Undo of the edit takes the flag back with the blocks.
        TextState after = m_state;
        after.softBlocks = true;
        document()->appendUndoItem(new CStateUndoItem(this, m_state, after));
        ApplyState(after);
    }
}

void CKEVOView::PrepareKeyAtSoftBoundary(QKeyEvent* e) {
    if (!m_state.softBlocks)
        return;
    using K = QKeySequence;
    const bool back = e->key() == Qt::Key_Backspace || e->matches(K::MoveToPreviousChar) ||
                      e->matches(K::SelectPreviousChar) || e->matches(K::MoveToPreviousWord) ||
                      e->matches(K::SelectPreviousWord) || e->matches(K::DeleteStartOfWord);
    const bool forward = e->matches(K::Delete) || e->matches(K::MoveToNextChar) ||
                         e->matches(K::SelectNextChar) || e->matches(K::MoveToNextWord) ||
                         e->matches(K::SelectNextWord) || e->matches(K::DeleteEndOfWord);
    if (!back && !forward)
        return;
    const bool selecting = e->matches(K::SelectPreviousChar) || e->matches(K::SelectNextChar) ||
                           e->matches(K::SelectPreviousWord) || e->matches(K::SelectNextWord);
    QTextCursor cursor = textCursor();
    // A selection is what a move or delete then acts on; the boundary does not matter.
    if (cursor.hasSelection() && !selecting)
        return;
    const int position = OffSoftBoundary(cursor.position(), back);
    if (position == cursor.position())
        return;
    const int anchor = cursor.anchor();
    cursor.setPosition(selecting ? anchor : position);
    if (selecting)
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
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
