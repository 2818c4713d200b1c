/*
 * One routine, DoLayout, both measures and places the items, so the height reported by
 * heightForWidth matches what setGeometry later produces for the same width. Two flags choose
 * between a column, a single row and wrapping rows, and the column wins when both are set.
 * Changing either flag invalidates the layout so that Qt asks for its sizes again.
 */
#include "FlowLayout.h"

#include <QWidget>

namespace kevo {

CFlowLayout::CFlowLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

CFlowLayout::~CFlowLayout() {
    // The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CFlowLayout::SetVertical(bool vertical) {
    m_vertical = vertical;
    invalidate();
}

void CFlowLayout::SetSingleRow(bool single) {
    m_singleRow = single;
    invalidate();
}

void CFlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* CFlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* CFlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int CFlowLayout::heightForWidth(int width) const {
    return DoLayout(QRect(0, 0, width, 0), false);
}

QSize CFlowLayout::minimumSize() const {
    // These modes never wrap, so the full extent of the items is also the least they need.
    if (m_vertical || m_singleRow)
        return sizeHint();
    // The widest item: any narrower and an item would be cut.
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize CFlowLayout::sizeHint() const {
    // All items in one row (or one column when vertical).
    int along = 0, across = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        along += m_vertical ? s.height() : s.width();
        across = std::max(across, m_vertical ? s.width() : s.height());
    }
    const QMargins m = contentsMargins();
    const QSize extra(m.left() + m.right(), m.top() + m.bottom());
    return (m_vertical ? QSize(across, along) : QSize(along, across)) + extra;
}

void CFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    DoLayout(rect, true);
}

int CFlowLayout::DoLayout(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), rowExtent = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        if (m_vertical) {
            if (apply)
                item->setGeometry(QRect(QPoint(x, y), s));
            y += s.height();
            rowExtent = std::max(rowExtent, s.width());
            continue;
        }
        // QRect::right() is x + width - 1, hence the + 1. In an area 100 wide from 0, a third
        // 40-wide item at x = 80 would reach 120 and wraps, while a 20-wide one just fits. The
        // last test keeps an item wider than the area from leaving an empty row above it.
        if (!m_singleRow && x + s.width() > area.right() + 1 && x > area.x()) {
            x = area.x();
            y += rowExtent;
            rowExtent = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width();
        rowExtent = std::max(rowExtent, s.height());
    }
    const QMargins m = contentsMargins();
    // In a column y is already past the last item, and rowExtent holds a width, so it must not be
    // added.
    if (m_vertical)
        return y - rect.y() + m.bottom();
    return y + rowExtent - rect.y() + m.bottom();
}

} // namespace kevo
