// The view's soft blocks: how a very long line is cut into blocks and read back as one.
#include "KEVOView.h"
#include "KEVOViewUndo.h"
#include "SoftBlocks.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace kevo {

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

} // namespace kevo
