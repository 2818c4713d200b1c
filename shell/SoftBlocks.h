#pragma once
// Qt lays out and shapes a whole block again on every key typed into it, so a very long line is
// held as several blocks. Each block after the first of such a line is "soft": it continues the
// line before it, and the separator in front of it is no character of the text.

#include <QTextBlock>
#include <QTextFormat>

namespace kevo {

inline constexpr int kSoftBlockProperty = QTextFormat::UserProperty + 1;

inline bool IsSoftBlock(const QTextBlock& block) {
    return block.isValid() && block.blockFormat().boolProperty(kSoftBlockProperty);
}

} // namespace kevo
