#include "KEVOView.h"
#include "KEVOViewUndo.h"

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

void CKEVOView::ShowByteMarks(bool on) {
    m_state.byteMarks = on;
    if (on != (m_pHighlighter->document() != nullptr))
        m_pHighlighter->setDocument(on ? document() : nullptr);
}

void CKEVOView::NoteByteMarks(const QString& text) {
    if (!m_state.byteMarks && std::any_of(text.cbegin(), text.cend(), IsByteMark))
        ShowByteMarks(true);
}

void CKEVOView::LoadShown(const QString& shown, const TextState& state, qsizetype longestLine) {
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
    doc->setPlainText(longestLine > m_splitAbove ? SplitLongLines(shown, softStarts) : shown);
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
