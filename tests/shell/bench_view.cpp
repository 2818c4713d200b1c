// A megabyte of mail text in the real window: open, each repair, and painting the result.
#include "CommandIds.h"
#include "KEVOApp.h"
#include "KEVODoc.h"
#include "KEVOView.h"
#include "MainFrame.h"
#include "UiServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace {

using namespace kevo;

class SilentUi : public CUiServices {
public:
    void MessageBox(const std::string&) override {}
    std::optional<std::string> FileDialog(const FileDialogRequest&) override {
        return std::nullopt;
    }
    SaveChangesAnswer AskSaveChanges(const std::string&) override { return SaveChangesAnswer::No; }
};

std::string Fixture(const char* name) {
    QFile f(QStringLiteral(KEVO_FIXTURES_DIR "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// The fixture repeated to just under the view's limit.
std::string Megabyte(const char* name) {
    const std::string unit = Fixture(name);
    std::string text;
    while (!unit.empty() && text.size() + unit.size() < CKEVOView::kTextLimit)
        text += unit;
    return text;
}

struct Window {
    Window() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        app = std::make_unique<CKEVOApp>("kevo-bench");
        app->SetUiServices(&ui);
        app->InitInstance({});
        app->GetMainWnd()->resize(800, 600);
        QApplication::processEvents();
    }
    CKEVOView* View() const { return app->GetMainWnd()->GetActiveView(); }
    // What the user waits for: the visible part painted.
    void Show() const {
        View()->viewport()->repaint();
        QApplication::processEvents();
    }
    std::string Write(const std::string& bytes) const {
        const QString path = dir.filePath(QStringLiteral("mail.txt"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes.data(), qint64(bytes.size()));
        return QFile::encodeName(path).toStdString();
    }
    QTemporaryDir dir;
    SilentUi ui;
    std::unique_ptr<CKEVOApp> app;
};

// Made on first use, and gone before the application object (main resets it).
std::unique_ptr<Window> theWindow;

Window& TheWindow() {
    if (!theWindow)
        theWindow = std::make_unique<Window>();
    return *theWindow;
}

void BM_OpenMegabyte(benchmark::State& state) {
    Window& w = TheWindow();
    const std::string path = w.Write(Megabyte("letter.jis-escaped.txt"));
    for (auto _ : state) {
        w.app->GetDocument()->OnOpenDocument(path);
        w.Show();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.View()->TextBytes()));
}
BENCHMARK(BM_OpenMegabyte)->Unit(benchmark::kMillisecond);

void Repair(benchmark::State& state, const char* fixture, unsigned id) {
    Window& w = TheWindow();
    const std::string text = Megabyte(fixture);
    for (auto _ : state) {
        state.PauseTiming();
        w.View()->SetWindowText(text);
        // Revert is enabled only while the document is modified.
        w.app->GetDocument()->SetModifiedFlag(true);
        w.Show();
        state.ResumeTiming();
        w.app->GetMainWnd()->OnCommand(id);
        w.Show();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK_CAPTURE(Repair, jis, "letter.jis-escaped.txt", ID_CONVERT_JIS)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repair, base64_sjis, "letter.sjis.b64", ID_CONVERT_BASE64_SJIS)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repair, base64_jis, "letter.jis.b64", ID_CONVERT_BASE64_JIS)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repair, revert, "letter.jis-escaped.txt", ID_REVERT_TO_LOADED)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repair, auto_jis, "letter.jis-escaped.txt", ID_AUTO_REPAIR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repair, auto_base64_sjis, "letter.sjis.b64", ID_AUTO_REPAIR)
    ->Unit(benchmark::kMillisecond);

// Open, a repair and its display, one after the other: what a user does.
void OpenRepairShow(benchmark::State& state, unsigned id) {
    Window& w = TheWindow();
    const std::string path = w.Write(Megabyte("letter.jis-escaped.txt"));
    for (auto _ : state) {
        w.app->GetDocument()->SetModifiedFlag(false);
        w.app->GetDocument()->OnOpenDocument(path);
        w.Show();
        w.app->GetMainWnd()->OnCommand(id);
        w.Show();
    }
}
BENCHMARK_CAPTURE(OpenRepairShow, jis, ID_CONVERT_JIS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenRepairShow, auto, ID_AUTO_REPAIR)->Unit(benchmark::kMillisecond);

// A megabyte of base64 without line breaks, opened and shown: the long line is held as blocks.
void BM_OpenOneLine(benchmark::State& state) {
    Window& w = TheWindow();
    std::string line;
    for (std::size_t i = 0; line.size() < 1000 * 1000; ++i)
        line += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7 % 64];
    const std::string path = w.Write(line);
    for (auto _ : state) {
        w.app->GetDocument()->OnOpenDocument(path);
        w.Show();
    }
}
BENCHMARK(BM_OpenOneLine)->Unit(benchmark::kMillisecond);

// Typing one character at the end of a megabyte: the size check reads the whole text.
void BM_TypeIntoMegabyte(benchmark::State& state) {
    Window& w = TheWindow();
    w.View()->SetWindowText(Megabyte("letter.sjis.txt").substr(0, CKEVOView::kTextLimit / 2));
    QTextCursor c = w.View()->textCursor();
    c.movePosition(QTextCursor::End);
    w.View()->setTextCursor(c);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(w.View(), &press);
        w.Show();
    }
}
BENCHMARK(BM_TypeIntoMegabyte)->Unit(benchmark::kMillisecond);

// The same into a text of one long line (base64 without line breaks): the worst case of layout.
void BM_TypeIntoOneLine(benchmark::State& state) {
    Window& w = TheWindow();
    w.View()->SetWindowText(std::string(std::size_t(state.range(0)), 'A'));
    QTextCursor c = w.View()->textCursor();
    c.movePosition(QTextCursor::End);
    w.View()->setTextCursor(c);
    w.Show();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(w.View(), &press);
        w.Show();
    }
}
BENCHMARK(BM_TypeIntoOneLine)->Arg(256 * 1024)->Arg(1000 * 1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TheWindow().app->GetDocument()->SetModifiedFlag(false);
    theWindow.reset();
    benchmark::Shutdown();
    return 0;
}
