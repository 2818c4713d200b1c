// The codec's contract through the widget that shows the text: QTextDocument rewrites some
// characters on the way (no-break space, separators), so bytes -> view -> bytes is checked here
// through a real QPlainTextEdit, not only through the QString.
#include "ViewCodec.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace kevo;

namespace {

std::string ThroughView(QPlainTextEdit& view, const std::string& bytes) {
    LineBreakStyle style;
    view.setPlainText(SjisToDisplay(bytes, &style));
    return DisplayToSjis(view.toPlainText(), style);
}

} // namespace

TEST(ViewCodecWidget, BytesComeBackThroughTheView) {
    QPlainTextEdit view;
    std::string all;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
            if (lead < 0xA0 || lead > 0xDF) {
                all += char(lead);
                all += char(trail);
            }
    EXPECT_TRUE(ThroughView(view, all) == all);

    std::string singles;
    for (int b = 0; b < 256; ++b)
        singles += std::string{'a', char(b), '\r', '\n'};
    EXPECT_TRUE(ThroughView(view, singles) == singles);

    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        std::string bytes(4000, '\0');
        for (char& b : bytes)
            b = char(rng());
        ASSERT_TRUE(ThroughView(view, bytes) == bytes) << "round " << round;
    }
}

TEST(ViewCodecWidget, TypingKeepsTheRest) {
    QPlainTextEdit view;
    // A duplicate's second code, a byte mark and a stray CR before the spot; the other codes of
    // the same character after it.
    const std::string before = "\n\xED\x40\x80\r";
    const std::string after = "x\xFA\x54\xEE\xF9";
    LineBreakStyle style;
    view.setPlainText(SjisToDisplay(before + after, &style));
    ASSERT_EQ(style, LineBreakStyle::Lf);
    QTextCursor cursor(view.document());
    cursor.setPosition(5); // line break, character and selector, two marks
    view.setTextCursor(cursor);
    view.insertPlainText(QStringLiteral("\u3042"));
    view.textCursor().insertBlock(); // Enter
    EXPECT_EQ(DisplayToSjis(view.toPlainText(), style), before + "\x82\xA0\n" + after);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
