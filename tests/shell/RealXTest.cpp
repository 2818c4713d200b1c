// The window on a real X server (run under with_xvfb.sh): what only a real server shows, the
// clipboard owned by another program, the pointer resting on the status bar and the toolbar, and
// the preview's pages as the server draws them.
#include "Charsets.h"
#include "PrintPreview.h"
#include "QtUiServices.h"
#include "ShellTestSupport.h"

#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <cstdio>
#include <functional>

namespace kevo::test {
namespace {

// Runs events until `done` holds, up to five seconds.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 5000)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Another program holding `text` on the clipboard, as an editor or a browser the user copied
// from: this test binary again, started with --own-clipboard.
class ClipboardOwner {
public:
    ClipboardOwner(const QString& folder, const std::string& text) {
        QFile file(folder + QStringLiteral("/clip.txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.data(), qint64(text.size()));
        file.close();
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--own-clipboard"), file.fileName()});
        m_ready = m_process.waitForReadyRead(20000) &&
                  m_process.readAllStandardOutput().startsWith("ready");
    }
    ~ClipboardOwner() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    bool Ready() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

class RealXTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (tests/shell/with_xvfb.sh)";
    }
    // The application with the window's own dialogs and status bar, not the scripted ones.
    bool StartWithQtUi(const std::vector<std::string>& args) {
        m_app = std::make_unique<CKEVOApp>("kevo");
        m_app->SetUiServices(&m_qtUi);
        return m_app->InitInstance(args);
    }
    bool ShowFrame(int width, int height) {
        Frame()->resize(width, height);
        Frame()->show();
        // No window manager gives it the keyboard: it takes it itself, so that its shortcuts
        // (which work only in the active window) answer keys.
        Frame()->activateWindow();
        return QTest::qWaitForWindowActive(Frame());
    }
    // The real pointer, moved by the server: it sends the enter, leave and hover events.
    static void PointAt(QWidget* widget) {
        QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
    }

    CQtUiServices m_qtUi{[this]() -> QWidget* { return m_app ? Frame() : nullptr; }};
};

// Mojibake copied in another program: Paste is enabled as soon as the clipboard changes, so a
// Ctrl+V right after it is not swallowed, the characters arrive as they were copied, and F5
// repairs what the user sees, although the document's bytes (Shift-JIS) would read clean.
TEST_F(RealXTest, MojibakeCopiedInAnotherProgramIsPastedAtOnceAndRepaired) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(ShowFrame(640, 480));
    const std::string japanese = "こんにちは、世界。今日はいい天気ですね。明日も晴れるでしょう。";
    std::string sjis;
    ASSERT_TRUE(EncodeFromUtf8(Charset::Cp932, japanese, sjis));
    const struct {
        const char* kind;
        std::string copied;
        std::string repaired;
    } rows[] = {
        {"utf-8 as code page 932", "縺薙ｓ縺ｫ縺｡縺ｯ縲∽ｸ也阜", "こんにちは、世界"},
        {"utf-8 as windows-1252", DecodeToUtf8(Charset::Windows1252, japanese), japanese},
        {"utf-8 as latin-1", DecodeToUtf8(Charset::Latin1, japanese), japanese},
        {"shift-jis as windows-1252", DecodeToUtf8(Charset::Windows1252, sjis), japanese},
        {"shift-jis as latin-1", DecodeToUtf8(Charset::Latin1, sjis), japanese},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        Frame()->OnCommand(ID_FILE_NEW);
        ASSERT_EQ(View()->GetEncoding(), TextEncoding::ShiftJis);
        QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        ClipboardOwner owner(m_dir.path(), row.copied);
        ASSERT_TRUE(owner.Ready());
        ASSERT_TRUE(changed.wait(10000));
        // Read as the clipboard changed, before the window had a moment to itself.
        EXPECT_TRUE(Enabled(ID_EDIT_PASTE));
        QTest::keyClick(View(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), row.copied);
        m_ui.repairChoices.clear();
        QTest::keyClick(View(), Qt::Key_F5);
        EXPECT_EQ(View()->GetWindowTextAs(TextEncoding::Utf8), row.repaired);
        EXPECT_TRUE(m_ui.repairChoices.empty());
        Doc()->SetModifiedFlag(false);
    }
}

// What a repair did stays in a narrow window's status bar, cut to the pane, with the whole text
// in the tooltip the pointer brings up; a button's hint shown meanwhile does not take it away,
// and the next command does.
TEST_F(RealXTest, TheRepairMessageIsKeptWholeInItsTooltipUntilTheNextCommand) {
    const std::string garbled = ReadFile(KEVO_FIXTURES_DIR "/letter.jis.b64");
    ASSERT_TRUE(StartWithQtUi({WriteFile("garbled.txt", garbled)}));
    ASSERT_TRUE(ShowFrame(300, 300));
    // Large letters, as a user who needs them has: the note no longer fits the narrowest window.
    QFont large = Frame()->StatusBar()->font();
    large.setPixelSize(32);
    Frame()->StatusBar()->setFont(large);
    Frame()->OnCommand(ID_AUTO_REPAIR);
    const QString note = Frame()->StatusBar()->Note();
    ASSERT_FALSE(note.isEmpty());
    auto* pane = Frame()->StatusBar()->findChild<QLabel*>(QStringLiteral("pane0"));
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->text(), note) << "the window is too wide to show a cut: " << Frame()->width()
                                  << " " << pane->width();

    PointAt(pane);
    EXPECT_TRUE(WaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == note; }))
        << "tooltip: " << QToolTip::text().toStdString();

    // A button's hint while the pointer is on it, then the note again.
    auto* button = Frame()->ToolBar()->findChild<QToolButton*>(
        QStringLiteral("button_%1").arg(ID_AUTO_REPAIR));
    ASSERT_NE(button, nullptr);
    PointAt(button);
    EXPECT_TRUE(WaitFor([&] { return !Frame()->statusBar()->currentMessage().isEmpty(); }));
    PointAt(View());
    EXPECT_TRUE(WaitFor([&] { return Frame()->statusBar()->currentMessage().isEmpty(); }));
    EXPECT_EQ(Frame()->PaneText(0), note);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->toolTip(), note);

    Frame()->OnCommand(ID_EDIT_UNDO);
    EXPECT_TRUE(Frame()->StatusBar()->Note().isEmpty());
    EXPECT_TRUE(pane->toolTip().isEmpty());
    Doc()->SetModifiedFlag(false);
}

// The pages side by side at the top of the preview as the server shows it: the white columns of
// a band across the first pages in sight (a column of a page has some white in the band, the grey
// between pages none).
int PagesSideBySideOnScreen(const QImage& shot) {
    auto white = [&](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF; };
    int top = -1;
    for (int y = 0; y < shot.height() && top < 0; ++y)
        for (int x = 0, run = 0; x < shot.width(); ++x) {
            run = white(x, y) ? run + 1 : 0;
            if (run >= 20) {
                top = y;
                break;
            }
        }
    if (top < 0)
        return 0;
    const int bottom = std::min(shot.height(), top + 60);
    int pages = 0;
    for (int x = 0, run = 0; x <= shot.width(); ++x) {
        bool page = false;
        for (int y = top; x < shot.width() && y < bottom && !page; ++y)
            page = white(x, y);
        if (page) {
            ++run;
            continue;
        }
        pages += run >= 20;
        run = 0;
    }
    return pages;
}

// Two pages side by side are pages 1 and 2 next to each other, as the server draws them; one page
// is one.
TEST_F(RealXTest, TheTwoPagePreviewShowsTheFirstTwoPagesSideBySide) {
    std::string text;
    for (int n = 1; n <= 400; ++n)
        text += "line " + std::to_string(n) + " of the letter\r\n";
    ASSERT_TRUE(Start({WriteFile("pages.txt", text)}));
    ASSERT_TRUE(ShowFrame(900, 700));
    Frame()->OnCommand(ID_FILE_PRINT_PREVIEW);
    CPrintPreview* preview = CPrintPreview::Find(Frame());
    if (!preview)
        GTEST_SKIP() << "no printer to preview for: "
                     << (m_ui.messages.empty() ? "" : m_ui.messages[0]);
    ASSERT_GE(preview->PageCount(), 3);
    auto* pages = preview->findChild<QPrintPreviewWidget*>(QStringLiteral("kevoPreviewPages"));
    ASSERT_NE(pages, nullptr);
    auto onScreen = [&] {
        const QPoint at = pages->mapTo(Frame(), QPoint(0, 0));
        return Frame()
            ->screen()
            ->grabWindow(Frame()->winId(), at.x(), at.y(), pages->width(), pages->height())
            .toImage();
    };
    if (preview->PagesSideBySide() != 1)
        preview->Action("pages")->trigger();
    // Drawn by the server in its own time: looked at until it shows what is expected.
    EXPECT_TRUE(WaitFor([&] { return PagesSideBySideOnScreen(onScreen()) == 1; }))
        << PagesSideBySideOnScreen(onScreen());
    preview->Action("pages")->trigger();
    ASSERT_EQ(preview->PagesSideBySide(), 2);
    EXPECT_TRUE(WaitFor([&] { return PagesSideBySideOnScreen(onScreen()) == 2; }))
        << PagesSideBySideOnScreen(onScreen());
    preview->Action("pages")->trigger();
    preview->Action("close")->trigger();
}

} // namespace
} // namespace kevo::test

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--own-clipboard") {
        QGuiApplication app(argc, argv);
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QGuiApplication::clipboard()->setText(QString::fromUtf8(file.readAll()));
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
