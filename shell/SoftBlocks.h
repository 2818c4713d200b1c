#pragma once
// Qt lays out and shapes a whole block again on every key typed into it, so a very long line is
// held as several blocks. Each block after the first of such a line is "soft": it continues the
// line before it, and the separator in front of it is no character of the text.

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>

#include <QStringView>

#include <algorithm>
#include <vector>

namespace kevo {

// The length of the longest line of `text` (lines end at LF).
inline qsizetype LongestLine(QStringView text) {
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

inline constexpr int kSoftBlockProperty = QTextFormat::UserProperty + 1;

inline bool IsSoftBlock(const QTextBlock& block) {
    return block.isValid() && block.blockFormat().boolProperty(kSoftBlockProperty);
}

// The document positions of the separators in front of soft blocks, from `from` up to `to`
// (the document's end when negative), ascending.
inline std::vector<int> SoftSeparators(const QTextDocument& doc, int from = 0, int to = -1) {
    std::vector<int> separators;
    if (to < 0)
        to = doc.characterCount();
    for (QTextBlock block = doc.findBlock(from); block.isValid(); block = block.next()) {
        const int separator = block.position() - 1;
        if (separator >= to)
            break;
        if (separator >= from && IsSoftBlock(block))
            separators.push_back(separator);
    }
    return separators;
}

} // namespace kevo
