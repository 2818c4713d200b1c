// A repair put in place of the text or the selection, and the marks on what it changed.
#include "KEVOView.h"
#include "KEVOViewUndo.h"
#include "SoftBlocks.h"
#include "ViewCodecUtf8.h"

#include <QColor>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace kevo {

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

} // namespace kevo
