#pragma once
// Lays its items left to right and starts a new row when the width runs out: what lets the
// floating toolbar be resized into several rows. In vertical mode the items stand in one column.

#include <QLayout>
#include <QList>

namespace kevo {

class CFlowLayout : public QLayout {
public:
    explicit CFlowLayout(QWidget* parent = nullptr);
    ~CFlowLayout() override;

    void SetVertical(bool vertical);
    bool IsVertical() const { return m_vertical; }
    // Keep all items in one row (docked at the top or bottom) instead of wrapping.
    void SetSingleRow(bool single);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return !m_vertical && !m_singleRow; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (or only measures when `apply` is false); returns the height used.
    int DoLayout(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    bool m_vertical = false;
    bool m_singleRow = true;
};

} // namespace kevo
