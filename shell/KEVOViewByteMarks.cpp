// Byte marks: bytes that are no characters, shown as small labelled boxes in the text.
#include "KEVOView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kevo {

namespace {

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

} // namespace

void CKEVOView::CreateByteMarkHighlighter() {
    m_pHighlighter = new CByteMarkHighlighter(this);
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

} // namespace kevo
