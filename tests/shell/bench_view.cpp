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

#include <algorithm>
#include <cstdint>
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

// The fixture repeated and written as one base64 body in lines of 76, as a mail program writes a
// long text: one block, where the megabyte of repeated small files above is many.
std::string Base64Body(const char* name) {
    const std::string unit = Fixture(name);
    std::string raw;
    while (!unit.empty() && (raw.size() + unit.size()) * 4 / 3 * 78 / 76 < CKEVOView::kTextLimit - 1024)
        raw += unit;
    const QByteArray encoded = QByteArray(raw.data(), qsizetype(raw.size())).toBase64();
    std::string text;
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        text.append(encoded.constData() + at, std::size_t(std::min<qsizetype>(76, encoded.size() - at)));
        text += "\r\n";
    }
    return text;
}

// The fixture repeated with about one byte in `every` garbled (line breaks kept): text the diagnosis
// is unsure of and leaves alone, with readings close behind.
std::string Garbled(const char* name, unsigned every) {
    std::string text = Megabyte(name);
    std::uint32_t x = 1;
    for (char& c : text) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % every == 0 && c != '\n' && c != '\r')
            c = char((x >> 8) & 0xFF);
    }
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

void RepairText(benchmark::State& state, const std::string& text, unsigned id) {
    Window& w = TheWindow();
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

void Repair(benchmark::State& state, const char* fixture, unsigned id) {
    RepairText(state, Megabyte(fixture), id);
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
// Clean Japanese: nothing to repair, and the readings close to it are not worth writing out.
BENCHMARK_CAPTURE(Repair, auto_clean_sjis, "letter.sjis.txt", ID_AUTO_REPAIR)
    ->Unit(benchmark::kMillisecond);

void RepairGarbled(benchmark::State& state, const char* fixture, unsigned id) {
    RepairText(state, Garbled(fixture, 9), id);
}
BENCHMARK_CAPTURE(RepairGarbled, auto_left_alone, "letter.utf8.txt", ID_AUTO_REPAIR)
    ->Unit(benchmark::kMillisecond);

void RepairBody(benchmark::State& state, const char* fixture, unsigned id) {
    RepairText(state, Base64Body(fixture), id);
}
BENCHMARK_CAPTURE(RepairBody, base64_sjis, "letter.sjis.txt", ID_CONVERT_BASE64_SJIS)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RepairBody, auto_base64_sjis, "letter.sjis.txt", ID_AUTO_REPAIR)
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
