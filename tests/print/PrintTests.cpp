// Printing for real: through the local print service's PDF queues when it runs (see
// scripts/check.d/05-cups.sh), else the same code path into a PDF file. The PDFs are read back with
// pdftotext.

#include "PrintLayout.h"
#include "PrintPreview.h"
#include "Printing.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>

using kevo::CPrintLayout;
using kevo::CPrintPreview;
using kevo::CPrintSupport;
using kevo::PrintRequest;

namespace {

const QString kSpool = QStringLiteral("/var/spool/kevo-pdf");
const QString kDefaultQueue = QStringLiteral("kevo-pdf");
const QString kNamedQueue = QStringLiteral("kevo-pdf-named");

bool CupsQueuesReady() {
    const QStringList names = QPrinterInfo::availablePrinterNames();
    return names.contains(kDefaultQueue) && names.contains(kNamedQueue) &&
           QPrinterInfo::defaultPrinterName() == kDefaultQueue &&
           QFileInfo(kSpool + '/' + kDefaultQueue).isDir();
}

#define SKIP_WITHOUT_CUPS()                                                                        \
    if (!CupsQueuesReady())                                                                        \
    GTEST_SKIP() << "the print service with the kevo-pdf queues is not running here; "             \
                    "PrintToFile covers the same path into a PDF file"

QString Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString PdfText(const QString& path) {
    return Run(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
}

int PdfPages(const QString& path) {
    const QString info = Run(QStringLiteral("pdfinfo"), {path});
    for (const QString& line : info.split('\n')) {
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

QStringList PdfsIn(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

void ClearQueueFolder(const QString& queue) {
    QDir dir(kSpool + '/' + queue);
    for (const QString& name : PdfsIn(dir.path()))
        dir.remove(name);
}

bool QueueIdle(const QString& queue) {
    return Run(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}).trimmed().isEmpty();
}

// The PDF the queue wrote for the one job sent since its folder was cleared.
QString WaitForQueuePdf(const QString& queue) {
    const QString dir = kSpool + '/' + queue;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 90000) {
        const QStringList pdfs = PdfsIn(dir);
        if (!pdfs.isEmpty() && QueueIdle(queue))
            return dir + '/' + pdfs.first();
        QThread::msleep(200);
    }
    return {};
}

// Japanese and ASCII on every line, half-width katakana and an NEC special character included;
// enough lines for three pages on `printer`.
QStringList ThreePageLines(QPlainTextEdit& view, QPrinter& printer) {
    QStringList lines;
    auto line = [](int n) {
        return QStringLiteral("%1 行目: 文字化けしたﾒｰﾙを復元 ｶﾀｶﾅ ① mail line %1")
            .arg(n, 3, 10, QLatin1Char('0'));
    };
    // Fill to three pages, then a few lines more so the last page is not nearly empty.
    for (int n = 1;; ++n) {
        lines << line(n);
        if (n % 10 == 0) {
            view.setPlainText(lines.join('\n'));
            if (CPrintLayout(view, printer).PageCount() >= 3)
                break;
        }
    }
    for (int n = lines.size() + 1; n <= lines.size() + 5; ++n) {
        QStringList more = lines;
        more << line(n);
        view.setPlainText(more.join('\n'));
        if (CPrintLayout(view, printer).PageCount() != 3)
            break;
        lines = more;
    }
    view.setPlainText(lines.join('\n'));
    return lines;
}

// CJK fonts draw an ideograph and its Kangxi radical with one glyph, and the PDF maps that glyph
// back to the radical (U+2F8F for 行); fold radicals so the comparison is about what is printed.
QString FoldRadicals(const QString& text) {
    QString folded;
    for (QChar c : text) {
        if (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF)
            folded += QString(c).normalized(QString::NormalizationForm_KC);
        else
            folded += c;
    }
    return folded;
}

// Every line, in order, in the text pdftotext found.
void ExpectLinesInOrder(const QString& pdfText, const QStringList& lines) {
    const QString text = FoldRadicals(pdfText);
    ASSERT_FALSE(text.isEmpty());
    qsizetype from = 0;
    for (const QString& line : lines) {
        const qsizetype at = text.indexOf(line, from);
        ASSERT_GE(at, 0) << "missing or out of order: " << line.toStdString();
        from = at + line.size();
    }
}

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_view.setFont(QFont(QStringLiteral("Noto Sans Mono CJK JP"), 10));
        m_view.resize(600, 400);
    }
    QPlainTextEdit m_view;
    QTemporaryDir m_dir;
};

TEST_F(PrintTest, PrintToFileFindsEveryLineInOrder) {
    QPrinter& printer = CPrintSupport::Instance().CurrentPrinter();
    const QString name = printer.printerName();
    const QPrinter::OutputFormat format = printer.outputFormat();
    const QString pdf = m_dir.filePath(QStringLiteral("out.pdf"));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    const QStringList lines = ThreePageLines(m_view, printer);

    QString error;
    const bool printed =
        CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, {}}, &error);
    printer.setOutputFileName({});
    printer.setOutputFormat(format);
    printer.setPrinterName(name);

    ASSERT_TRUE(printed) << error.toStdString();
    EXPECT_EQ(PdfPages(pdf), 3);
    ExpectLinesInOrder(PdfText(pdf), lines);
}

TEST_F(PrintTest, DefaultQueueGetsEveryLineInOrder) {
    SKIP_WITHOUT_CUPS();
    ClearQueueFolder(kDefaultQueue);
    const QStringList lines = ThreePageLines(m_view, CPrintSupport::Instance().CurrentPrinter());

    QString error;
    ASSERT_TRUE(CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, {}}, &error))
        << error.toStdString();

    const QString pdf = WaitForQueuePdf(kDefaultQueue);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the default queue";
    EXPECT_EQ(PdfPages(pdf), 3);
    ExpectLinesInOrder(PdfText(pdf), lines);
}

TEST_F(PrintTest, NamedQueueIsReached) {
    SKIP_WITHOUT_CUPS();
    ClearQueueFolder(kDefaultQueue);
    ClearQueueFolder(kNamedQueue);
    m_view.setPlainText(QStringLiteral("名前付きﾌﾟﾘﾝﾀ named queue"));

    QString error;
    ASSERT_TRUE(
        CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, kNamedQueue}, &error))
        << error.toStdString();

    // This queue goes through PostScript and Ghostscript, which leave no text to read back.
    const QString pdf = WaitForQueuePdf(kNamedQueue);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the named queue";
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_TRUE(PdfsIn(kSpool + '/' + kDefaultQueue).isEmpty());
    // The name was for that job only.
    EXPECT_EQ(CPrintSupport::Instance().CurrentPrinter().printerName(), kDefaultQueue);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!CupsQueuesReady())
        std::fprintf(stderr, "print tests: the kevo-pdf print queues are not available; printing "
                             "to PDF files instead\n");
    return RUN_ALL_TESTS();
}
