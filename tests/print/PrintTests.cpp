// Printing for real: through the local print service's PDF queues when it runs (see
// scripts/check.d/05-cups.sh), else the same code path into a PDF file. The PDFs are read back with
// pdftotext.

#include "PrintLayout.h"
#include "PrintPreview.h"
#include "Printing.h"

#include <gtest/gtest.h>

#include <functional>

#include <unicode/ucnv.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QToolBar>

using kevo::CPrintLayout;
using kevo::CPrintPreview;
using kevo::CPrintSupport;
using kevo::PrintRequest;

namespace {

// Each queue writes its PDFs into a subfolder here that bears the queue's name.
const QString kSpool = QStringLiteral("/var/spool/kevo-pdf");
const QString kDefaultQueue = QStringLiteral("kevo-pdf");
const QString kNamedQueue = QStringLiteral("kevo-pdf-named");

// All of it is needed: tests that name no printer rely on the default queue being ours, and they
// clear and read its folder. On a machine with other printers this keeps them from sending paper
// jobs.
bool CupsQueuesReady() {
    const QStringList names = QPrinterInfo::availablePrinterNames();
    return names.contains(kDefaultQueue) && names.contains(kNamedQueue) &&
           QPrinterInfo::defaultPrinterName() == kDefaultQueue &&
           QFileInfo(kSpool + '/' + kDefaultQueue).isDir();
}

// The skip returns from the function it stands in, so this belongs in the body of a test, not in a
// helper. The do/while makes it one statement that takes a semicolon.
#define SKIP_WITHOUT_CUPS()                                                                        \
    do {                                                                                           \
        if (!CupsQueuesReady()) {                                                                  \
            GTEST_SKIP() << "the print service with the kevo-pdf queues is not running here; "     \
                            "the PDF-file tests cover the same path";                              \
        }                                                                                          \
    } while (false)

// Gives what the program wrote to standard output, or an empty string if it could not start, took
// over a minute or ended with an error.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString PdfText(const QString& path) {
    // The final "-" sends the text to standard output, where RunTool reads it as the UTF-8 asked
    // for here.
    return RunTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
}

// Without a "Pages:" line the result is -1, also when pdfinfo failed and its output is empty, so a
// missing or broken PDF cannot match an expected count.
int PdfPages(const QString& path) {
    const QString info = RunTool(QStringLiteral("pdfinfo"), {path});
    for (const QString& line : info.split('\n')) {
        // "Pages:" has 6 characters; the number follows after blanks, which are trimmed before it
        // is converted.
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

// Names only, without the folder, in alphabetical order.
QStringList PdfsIn(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

// Run this before a job is sent, or WaitForQueuePdf would take the PDF of an earlier job for the
// new one.
void ClearQueueFolder(const QString& queue) {
    QDir dir(kSpool + '/' + queue);
    for (const QString& name : PdfsIn(dir.path()))
        dir.remove(name);
}

// lpstat -o lists the jobs the queue has not finished, so no output means that nothing is pending.
bool QueueIdle(const QString& queue) {
    return RunTool(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}).trimmed().isEmpty();
}

// The PDF the queue wrote for the one job sent since its folder was cleared.
QString WaitForQueuePdf(const QString& queue) {
    const QString dir = kSpool + '/' + queue;
    QElapsedTimer clock;
    clock.start();
    // Looks five times a second for up to 90 seconds, then gives an empty string, which the tests
    // check for.
    while (clock.elapsed() < 90000) {
        const QStringList pdfs = PdfsIn(dir);
        // The file alone is not enough: it may be there while the queue is still writing it, so
        // the queue must have finished its jobs as well.
        if (!pdfs.isEmpty() && QueueIdle(queue))
            return dir + '/' + pdfs.first();
        QThread::msleep(200);
    }
    return {};
}

// Japanese and ASCII on every line, half-width katakana and an NEC special character included;
// as many lines as three pages of `printer` hold, so the third page is full.
QStringList ThreePageLines(QPlainTextEdit& view, QPrinter& printer) {
    auto lines = [](int count) {
        QStringList out;
        for (int n = 1; n <= count; ++n)
            out << QStringLiteral("%1 行目: 文字化けしたﾒｰﾙを復元 ｶﾀｶﾅ ① mail line %1")
                       .arg(n, 3, 10, QLatin1Char('0'));
        return out;
    };
    // The page count is measured by laying the text out for the given printer, so it follows that
    // printer's paper and margins and the view's font. Each call replaces the text of the view.
    auto pages = [&](int count) {
        view.setPlainText(lines(count).join('\n'));
        return CPrintLayout(view, printer).PageCount();
    };
    int low = 1; // fits in three pages
    int high = 64;
    // Doubling finds the bounds: low fits in three pages, high does not. If 150 lines fit, 64 and
    // 128 pass and 256 is too many, which leaves low = 128 and high = 256.
    while (pages(high) <= 3)
        low = high, high *= 2;
    // Halving keeps low fitting and high not, until they are neighbours. From 128 and 256 it tries
    // 192, 160, 144, 152, 148, 150 and 151, and ends with low = 150, the largest count that fits.
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        (pages(mid) <= 3 ? low : high) = mid;
    }
    // The last count tried may be another one, 151 in the example above, so the text is set once
    // more to the lines returned.
    view.setPlainText(lines(low).join('\n'));
    return lines(low);
}

// CJK fonts draw an ideograph and its Kangxi radical with one glyph, and the PDF maps that glyph
// back to the radical (U+2F8F for 行); fold radicals so the comparison is about what is printed.
QString FoldRadicals(const QString& text) {
    QString folded;
    for (QChar c : text) {
        // Only the blocks of radicals are normalized. Over the whole text, NFKC would also turn
        // half-width katakana into full-width and ① into 1, and the tests want to find those
        // exactly as printed.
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
    // Empty text means that nothing was printed or that pdftotext failed; said here, it is not
    // mistaken for a missing first line.
    ASSERT_FALSE(text.isEmpty());
    qsizetype from = 0;
    for (const QString& line : lines) {
        // The search goes on behind the line before, so a line that is there but too early fails
        // like one that is missing.
        const qsizetype at = text.indexOf(line, from);
        ASSERT_GE(at, 0) << "missing or out of order: " << line.toStdString();
        from = at + line.size();
    }
}

// Points the current printer at a PDF file for one test, as choosing "print to file" in the print
// dialog does, and back to what it was afterwards.
class CRedirectToFile {
public:
    // The printer is the shared one that Print uses, held by reference, so the change reaches the
    // code under test. Its name and format are read before anything is changed.
    explicit CRedirectToFile(const QString& pdf)
        : m_printer(CPrintSupport::Instance().CurrentPrinter()), m_name(m_printer.printerName()),
          m_format(m_printer.outputFormat()) {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        m_printer.setOutputFileName(pdf);
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early; otherwise the
    // tests after it would go on printing into a file of this one.
    ~CRedirectToFile() {
        m_printer.setOutputFileName({});
        // The format is put back after the file name, because in Qt setting a file name can change
        // the format by itself.
        m_printer.setOutputFormat(m_format);
        // Where there is no print service the name was empty from the start, and there is no
        // printer to go back to.
        if (!m_name.isEmpty())
            m_printer.setPrinterName(m_name);
    }
    QPrinter& Printer() { return m_printer; }

private:
    // Declared before the two fields below, which are initialized from it.
    QPrinter& m_printer;
    QString m_name;
    QPrinter::OutputFormat m_format;
};

// Answers the next modal dialog of type T once the event loop runs.
template <typename T> void WhenShown(std::function<void(T*)> answer) {
    // Call this before the code that opens the dialog: that code does not return until the dialog
    // is closed, and the timer fires from the event loop running meanwhile.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Qt also lists top-level widgets that are hidden, so a dialog counts only once it is
            // visible.
            if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible()) {
                // Stopped before the answer is given, since the answer may run events and the
                // timer would then answer the same dialog again. It is deleted later, not at once,
                // because this lambda and the answer it holds belong to the timer's connection.
                timer->stop();
                timer->deleteLater();
                answer(dialog);
                // The answer may have destroyed widgets that are still in the list, so the loop
                // must not go on.
                return;
            }
        }
    });
    timer->start();
}

// Every test gets a view without a window and a temporary folder of its own, which is removed with
// its PDFs at the end.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A named font that has the Japanese characters of the test texts, so the layout does not
        // depend on the desktop's default.
        m_view.setFont(QFont(QStringLiteral("Noto Sans Mono CJK JP"), 10));
        m_view.resize(600, 400);
    }
    QPlainTextEdit m_view;
    QTemporaryDir m_dir;
};

TEST_F(PrintTest, PrintToFileFindsEveryLineInOrder) {
    const QString pdf = m_dir.filePath(QStringLiteral("out.pdf"));
    // The redirect must stand before the lines are made, because they are counted for the page of
    // this very printer.
    CRedirectToFile redirect(pdf);
    const QStringList lines = ThreePageLines(m_view, redirect.Printer());

    QString error;
    // The request's false means no dialog, and its empty name means the current printer, here the
    // one that now writes to the file.
    ASSERT_TRUE(CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, {}}, &error))
        << error.toStdString();
    EXPECT_EQ(PdfPages(pdf), 3);
    ExpectLinesInOrder(PdfText(pdf), lines);
}

TEST_F(PrintTest, LongLinesWrapInsteadOfBeingCutOff) {
    const QString pdf = m_dir.filePath(QStringLiteral("wrap.pdf"));
    CRedirectToFile redirect(pdf);
    // A base64 line has no break opportunity; a Japanese line has no spaces.
    QString base64;
    for (int i = 0; i < 40; ++i)
        base64 += QStringLiteral("R0lGODlh6QEUAPcAAAAAAAAAMwAAZgAAmQAAzAAA");
    // Both lines are far wider than a page, so they must be broken inside the text where no blank
    // offers a place.
    QString japanese;
    for (int i = 0; i < 30; ++i)
        japanese += QStringLiteral("文字化けしたﾒｰﾙ");
    m_view.setPlainText(base64 + '\n' + japanese);

    QString error;
    ASSERT_TRUE(CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, {}}, &error))
        << error.toStdString();
    QString text = FoldRadicals(PdfText(pdf));
    // pdftotext writes a line break at each wrap and between the two lines. With all white space
    // gone, the two texts must stand joined, and a single character cut off at the margin would
    // break the match.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(text.contains(base64 + japanese));
}

TEST_F(PrintTest, PageRangeAndSelectionPrintOnlyWhatWasChosen) {
    const QString pdf = m_dir.filePath(QStringLiteral("range.pdf"));
    // A printer of its own, because the ranges set below would otherwise stay on the shared one
    // for later tests.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    const QStringList lines = ThreePageLines(m_view, printer);
    const CPrintLayout layout(m_view, printer);
    ASSERT_EQ(layout.PageCount(), 3);

    // `present` must be in the PDF and `absent` must not; an empty `absent` means there is nothing
    // to rule out.
    struct Row {
        const char* what;
        QPrinter::PrintRange range;
        int from, to;
        int pages;
        QString present, absent;
    };
    // The first line is on page 1 and the last on page 3, so the two tell which pages came out. A
    // range from 2 to 9 in a document of three pages prints two: its end is cut back to the last
    // page.
    const Row rows[] = {
        {"all pages", QPrinter::AllPages, 0, 0, 3, lines.last(), {}},
        {"pages 3 to 3", QPrinter::PageRange, 3, 3, 1, lines.last(), lines.first()},
        {"pages 2 to 9", QPrinter::PageRange, 2, 9, 2, lines.last(), lines.first()},
        {"selection", QPrinter::Selection, 0, 0, 1, lines[1], lines.first()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new cursor selects nothing, so setting it on the view clears the selection of an
        // earlier row.
        QTextCursor cursor(m_view.document());
        if (row.range == QPrinter::Selection) {
            // Selects exactly the second line: the first line's length plus 1 for its line break
            // is where it starts. A break takes one position in the document, and lengths and
            // positions both count UTF-16 units.
            cursor.setPosition(lines.first().size() + 1);
            cursor.setPosition(lines.first().size() + 1 + lines[1].size(), QTextCursor::KeepAnchor);
        }
        m_view.setTextCursor(cursor);
        printer.setPrintRange(row.range);
        printer.setFromTo(row.from, row.to);

        QString error;
        // Each row prints over the same file, so the PDF is read back before the next row starts.
        ASSERT_TRUE(kevo::PrintView(printer, m_view, {}, &error)) << error.toStdString();
        EXPECT_EQ(PdfPages(pdf), row.pages);
        const QString text = FoldRadicals(PdfText(pdf));
        EXPECT_TRUE(text.contains(row.present));
        // Every string contains the empty one, so the check below would fail for a row that rules
        // nothing out.
        if (!row.absent.isEmpty()) {
            EXPECT_FALSE(text.contains(row.absent));
        }
    }
}

TEST_F(PrintTest, CancelDuringPagesLeavesNothingPrinted) {
    // Straight through the layer: a job stopped at its second page leaves the file it would have
    // replaced as it was, and no stray file beside it.
    const QString direct = m_dir.filePath(QStringLiteral("direct.pdf"));
    {
        // The braces end the life of the file object, so its text is on disk before the print
        // starts.
        QFile old(direct);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous print");
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(direct);
    ThreePageLines(m_view, printer);
    // A cancelled print and a failed one both give false. Only the error text tells them apart, so
    // a cancel must clear what an earlier call left in it.
    QString error = QStringLiteral("stale");
    int asked = 0;
    // The callback gets the number of the page and stops the job by giving false. Page 1 is
    // allowed and page 2 refused, so it is asked exactly twice and never for page 3.
    EXPECT_FALSE(kevo::PrintView(
        printer, m_view, [&asked](int page, int) { return ++asked, page < 2; }, &error));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(error.isEmpty());
    QFile old(direct);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the previous print"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("direct.pdf")});
    // Whatever the job wrote to on its way, the printer must name the same target afterwards, or a
    // second print would go elsewhere.
    EXPECT_EQ(printer.outputFileName(), direct);

    // Through the progress dialog's Cancel button.
    const QString pdf = m_dir.filePath(QStringLiteral("cancelled.pdf"));
    CRedirectToFile redirect(pdf);
    // Cancel can be pressed here only because Print lets events run between pages. This file did
    // not exist before, so nothing at all may be left at its path.
    WhenShown<QProgressDialog>([](QProgressDialog* progress) { progress->cancel(); });
    EXPECT_FALSE(
        CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, {}}, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST_F(PrintTest, CancelSendsNoJobToTheQueue) {
    SKIP_WITHOUT_CUPS();
    // "-W all" lists finished jobs too, so one that was sent and completed before the second count
    // would still show. Each job takes one line.
    auto jobs = [] {
        return RunTool(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"),
                                                  QStringLiteral("-o"), kDefaultQueue})
            .count('\n');
    };
    QPrinter printer(QPrinterInfo::printerInfo(kDefaultQueue), QPrinter::HighResolution);
    ThreePageLines(m_view, printer);
    const int before = jobs();
    QString error;
    // Stops at the third page, when two are already drawn: these must not reach the queue either.
    EXPECT_FALSE(kevo::PrintView(
        printer, m_view, [](int page, int) { return page < 3; }, &error));
    EXPECT_EQ(jobs(), before);
}

TEST_F(PrintTest, UnwritableFileFailsNamingIt) {
    // A path through a regular file cannot be created, not even by root.
    const QString blocker = m_dir.filePath(QStringLiteral("file"));
    // Creates an empty regular file under the name that the path below uses as a folder.
    QFile(blocker).open(QIODevice::WriteOnly);
    const QString pdf = blocker + QStringLiteral("/out.pdf");
    CRedirectToFile redirect(pdf);
    m_view.setPlainText(QStringLiteral("text"));
    QString error;
    EXPECT_FALSE(
        CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, {}}, &error));
    // The whole path must be in the message, so the user sees which file could not be written.
    EXPECT_TRUE(error.contains(pdf)) << error.toStdString();
}

TEST_F(PrintTest, PrintDialogCancelPrintsNothingAndOkPrints) {
    const QString pdf = m_dir.filePath(QStringLiteral("dialog.pdf"));
    CRedirectToFile redirect(pdf);
    m_view.setPlainText(QStringLiteral("ﾀﾞｲｱﾛｸﾞ dialog"));

    QString error = QStringLiteral("stale");
    WhenShown<QPrintDialog>([](QPrintDialog* dialog) { dialog->reject(); });
    // The default request shows the dialog, unlike the {false, ...} used in most tests here.
    // Rejecting it is a cancel: false, with the stale text cleared and no file made.
    EXPECT_FALSE(CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{}, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pdf));

    // As a user would: choose printing to a file, keep the file name offered, press Print.
    WhenShown<QPrintDialog>([](QPrintDialog* dialog) {
        // "printers" is the object name of the box in Qt's own print dialog for Unix, so this step
        // depends on that dialog and would not work with a native one.
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        ASSERT_NE(printers, nullptr);
        // The entry for printing to a file is found by the "(PDF)" in its text, not by its place
        // in the list, which depends on the printers installed.
        printers->setCurrentIndex(printers->findText(QStringLiteral("(PDF)"), Qt::MatchContains));
        dialog->accept();
    });
    EXPECT_TRUE(CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{}, &error))
        << error.toStdString();
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("ﾀﾞｲｱﾛｸﾞ dialog")));
}

TEST_F(PrintTest, UnknownPrinterFailsNamingIt) {
    m_view.setPlainText(QStringLiteral("text"));
    // The second name has kanji and half-width katakana, to show that it reaches the message
    // unharmed.
    for (const QString& name :
         {QStringLiteral("no-such-printer"), QStringLiteral("存在しない ﾌﾟﾘﾝﾀ")}) {
        QString error;
        // An unknown name must fail; the job may not go to the default printer instead.
        EXPECT_FALSE(
            CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, name}, &error));
        EXPECT_TRUE(error.contains('"' + name + '"')) << error.toStdString();
    }
}

TEST_F(PrintTest, PrinterChosenInSetupIsUsedForPrinting) {
    SKIP_WITHOUT_CUPS();
    // Both folders are emptied, because the test looks for a PDF in one and for none in the other.
    ClearQueueFolder(kDefaultQueue);
    ClearQueueFolder(kNamedQueue);
    m_view.setPlainText(QStringLiteral("setup"));
    // Setup shows the print dialog as well, but accepting it prints nothing; it only changes the
    // current printer.
    WhenShown<QPrintDialog>([](QPrintDialog* dialog) {
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        ASSERT_NE(printers, nullptr);
        printers->setCurrentIndex(printers->findText(kNamedQueue));
        dialog->accept();
    });
    CPrintSupport::Instance().PrintSetup(nullptr);
    QPrinter& printer = CPrintSupport::Instance().CurrentPrinter();
    EXPECT_EQ(printer.printerName(), kNamedQueue);

    QString error;
    const bool printed =
        CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, {}}, &error);
    // The shared printer goes back to the default queue before the ASSERT, which may leave the
    // test. That is why the result was kept in a variable and not checked at once.
    printer.setPrinterName(kDefaultQueue);
    ASSERT_TRUE(printed) << error.toStdString();
    EXPECT_FALSE(WaitForQueuePdf(kNamedQueue).isEmpty());
    EXPECT_TRUE(PdfsIn(kSpool + '/' + kDefaultQueue).isEmpty());
}

// Run in a child whose print service cannot be reached, so that no printer exists at all.
TEST(PrintNoPrinter, PrintingWithoutAnyPrinterFailsNamingTheDefault) {
    // The program starts itself again with this variable set. The first process only judges how
    // the second one ended, and the variable keeps the second from starting a third. The
    // environment of the tests that follow stays as it was.
    if (!qEnvironmentVariableIsSet("KEVO_PRINT_CHILD")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KEVO_PRINT_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("/nonexistent/cups.sock"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=PrintNoPrinter.*")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // The exit status alone proves little, since a filter that matches no test also ends with
        // 0. This line shows that the one test ran and passed.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }
    // Makes sure the setting took effect; with a printer at hand the print below would fail for
    // another reason or not at all.
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty());
    QPlainTextEdit view(QStringLiteral("text"));
    QString error;
    EXPECT_FALSE(CPrintSupport::Instance().Print(nullptr, &view, PrintRequest{false, {}}, &error));
    // No name was asked for, so the message can only speak of the default printer.
    EXPECT_TRUE(error.contains(QStringLiteral("既定のﾌﾟﾘﾝﾀ"))) << error.toStdString();
}

TEST_F(PrintTest, DefaultQueueGetsEveryLineInOrder) {
    SKIP_WITHOUT_CUPS();
    ClearQueueFolder(kDefaultQueue);
    // Counted for the current printer, the same one the job goes to, so that three pages here are
    // three pages on the queue.
    const QStringList lines = ThreePageLines(m_view, CPrintSupport::Instance().CurrentPrinter());

    QString error;
    ASSERT_TRUE(CPrintSupport::Instance().Print(nullptr, &m_view, PrintRequest{false, {}}, &error))
        << error.toStdString();

    const QString pdf = WaitForQueuePdf(kDefaultQueue);
    // With no PDF after the wait the checks below would only fail with less telling messages.
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the default queue";
    EXPECT_EQ(PdfPages(pdf), 3);
    ExpectLinesInOrder(PdfText(pdf), lines);
}

TEST_F(PrintTest, NamedQueueIsReached) {
    SKIP_WITHOUT_CUPS();
    // The default folder is emptied too, so that a PDF found there could only come from this job
    // going the wrong way.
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
    // The number of pages is still readable and shows that the file is a complete one-page print.
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_TRUE(PdfsIn(kSpool + '/' + kDefaultQueue).isEmpty());
    // The name was for that job only.
    EXPECT_EQ(CPrintSupport::Instance().CurrentPrinter().printerName(), kDefaultQueue);
}

// A frame like the editor's: menu, toolbar, status bar, the view in the middle.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The count lives in the shared print object and would carry over from test to test. 0
        // means the user has made no choice yet.
        CPrintSupport::Instance().m_nPreviewPages = 0;
        m_frame.menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"))->addAction(QStringLiteral("x"));
        m_toolbar = m_frame.addToolBar(QStringLiteral("tools"));
        m_toolbar->addAction(QStringLiteral("JIS"));
        m_frame.statusBar()->showMessage(QStringLiteral("ﾚﾃﾞｨ"));
        // Made without a parent; the frame owns it from setCentralWidget on, as it owns the
        // toolbar.
        m_view = new QPlainTextEdit;
        m_view->setFont(QFont(QStringLiteral("Noto Sans Mono CJK JP"), 10));
        m_frame.setCentralWidget(m_view);
        m_frame.resize(800, 600);
        m_lines = ThreePageLines(*m_view, CPrintSupport::Instance().CurrentPrinter());
        // The selection from 5 to 42 is there to be found again after the preview. It is set after
        // the lines are made, because replacing the text resets the cursor.
        QTextCursor cursor(m_view->document());
        cursor.setPosition(5);
        cursor.setPosition(42, QTextCursor::KeepAnchor);
        m_view->setTextCursor(cursor);
        // The frame must be shown: until then Qt reports every widget inside it as not visible,
        // and the checks on hidden bars would mean nothing.
        m_frame.show();
    }

    // Gives the preview standing in the frame, or null if none opened, so tests assert on it
    // before use.
    CPrintPreview* OpenPreview() {
        QString error;
        EXPECT_TRUE(CPrintSupport::Instance().Preview(&m_frame, m_view, &error))
            << error.toStdString();
        return CPrintPreview::Find(&m_frame);
    }

    QMainWindow m_frame;
    // Plain pointers to widgets that the frame owns and destroys.
    QToolBar* m_toolbar = nullptr;
    QPlainTextEdit* m_view = nullptr;
    QStringList m_lines;
};

TEST_F(PreviewTest, ReplacesTheEditorAndCloseBringsItBackUnchanged) {
    m_frame.statusBar()->hide(); // a bar the user had hidden stays hidden
    const QString text = m_view->toPlainText();

    // The preview takes the place of the editor in the same frame, and all bars go with it; pages
    // are counted from 1.
    CPrintPreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(m_frame.centralWidget(), preview);
    EXPECT_FALSE(m_view->isVisible());
    EXPECT_FALSE(m_toolbar->isVisible());
    EXPECT_FALSE(m_frame.menuBar()->isVisible());
    EXPECT_EQ(preview->PageCount(), 3);
    EXPECT_EQ(preview->CurrentPage(), 1);

    preview->Action("close")->trigger();
    // The preview must be out of the frame at once, though the object itself may still wait for
    // its deletion.
    EXPECT_EQ(CPrintPreview::Find(&m_frame), nullptr);
    // The very same widget has to return. A QMainWindow deletes its old central widget when it
    // gets a new one, unless the old one is taken out first, so the preview must have taken it out
    // and kept it.
    EXPECT_EQ(m_frame.centralWidget(), m_view);
    EXPECT_TRUE(m_view->isVisible());
    EXPECT_EQ(m_view->toPlainText(), text);
    // Anchor and position are checked apart, so a selection that came back reversed would fail.
    EXPECT_EQ(m_view->textCursor().anchor(), 5);
    EXPECT_EQ(m_view->textCursor().position(), 42);
    EXPECT_TRUE(m_toolbar->isVisible());
    EXPECT_TRUE(m_frame.menuBar()->isVisible());
    // Bars go back to how they were, which is not the same as showing them all.
    EXPECT_FALSE(m_frame.statusBar()->isVisible());
    // Only a choice of the user changes the page count kept in the profile.
    EXPECT_EQ(CPrintSupport::Instance().m_nPreviewPages, 0);

    // The preview is gone for good once events run; the editor still stands.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_frame.centralWidget(), m_view);
    EXPECT_EQ(m_view->toPlainText(), text);
}

TEST_F(PreviewTest, OneOrTwoPagesIsTheUsersChoiceAndIsKept) {
    CPrintPreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    // With nothing chosen the preview shows one page, but the kept value is still 0.
    EXPECT_EQ(preview->PagesSideBySide(), 1);

    preview->Action("pages")->trigger();
    EXPECT_EQ(preview->PagesSideBySide(), 2);
    EXPECT_EQ(CPrintSupport::Instance().m_nPreviewPages, 2);
    preview->Action("pages")->trigger();
    EXPECT_EQ(preview->PagesSideBySide(), 1);
    EXPECT_EQ(CPrintSupport::Instance().m_nPreviewPages, 1);
    // Leaves the choice at two, unlike the default, so the next preview can show whether it was
    // kept.
    preview->Action("pages")->trigger();
    preview->Action("close")->trigger();

    // The next preview starts as the user left it.
    preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->PagesSideBySide(), 2);
    preview->Action("close")->trigger();
    EXPECT_EQ(m_frame.centralWidget(), m_view);
}

TEST_F(PreviewTest, PagingAndZoomStopAtTheirEnds) {
    CPrintPreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    QAction* next = preview->Action("next");
    QAction* prev = preview->Action("prev");
    QAction* zoomIn = preview->Action("zoomIn");
    QAction* zoomOut = preview->Action("zoomOut");

    // Page 1 of 3: there is nothing before it, and two steps lead to the end.
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    next->trigger();
    next->trigger();
    EXPECT_EQ(preview->CurrentPage(), 3);
    EXPECT_FALSE(next->isEnabled());
    // One step too many must leave the page at 3.
    next->trigger();
    EXPECT_EQ(preview->CurrentPage(), 3);
    prev->trigger();
    EXPECT_EQ(preview->CurrentPage(), 2);

    // Two pages side by side step a spread at a time: 1-2, then 3. The widget shows pages
    // two by two from the first, which it numbers after a blank one kept out of sight.
    preview->Action("pages")->trigger();
    // Page 2 lies in the first spread, so switching keeps it current, and there is no spread
    // before it to go to.
    EXPECT_EQ(preview->CurrentPage(), 2);
    EXPECT_FALSE(prev->isEnabled());
    auto* pages = preview->findChild<QPrintPreviewWidget*>(QStringLiteral("kevoPreviewPages"));
    ASSERT_NE(pages, nullptr);
    // Qt's facing view shows its first page alone and pairs the rest from the second on. With a
    // blank one in front, the widget has blank, then 1 and 2 together, then 3: four pages for a
    // document of three.
    EXPECT_EQ(pages->viewMode(), QPrintPreviewWidget::FacingPagesView);
    EXPECT_EQ(pages->pageCount(), preview->PageCount() + 1);
    next->trigger();
    EXPECT_EQ(preview->CurrentPage(), 3);
    EXPECT_FALSE(next->isEnabled());
    // A step lands on the first page of a spread, so going back from 3 gives 1 and not 2.
    prev->trigger();
    EXPECT_EQ(preview->CurrentPage(), 1);
    EXPECT_FALSE(prev->isEnabled());
    // Back to one page: the same page, and no blank one.
    preview->Action("pages")->trigger();
    EXPECT_EQ(preview->CurrentPage(), 1);
    EXPECT_EQ(pages->pageCount(), preview->PageCount());
    EXPECT_EQ(preview->PageCount(), 3);

    // Zoom starts at its smallest. Two steps reach the largest and two lead back, so there are
    // three sizes, and each button is off at its own end.
    EXPECT_FALSE(zoomOut->isEnabled());
    zoomIn->trigger();
    zoomIn->trigger();
    EXPECT_FALSE(zoomIn->isEnabled());
    EXPECT_TRUE(zoomOut->isEnabled());
    zoomOut->trigger();
    zoomOut->trigger();
    EXPECT_FALSE(zoomOut->isEnabled());
    preview->Action("close")->trigger();
}

TEST_F(PreviewTest, AskingTwiceKeepsOnePreviewAndBadCallsChangeNothing) {
    CPrintPreview* preview = OpenPreview();
    // The second call succeeds too and finds the preview already there. A second one would take
    // the first for the editor and put that back on closing.
    EXPECT_EQ(OpenPreview(), preview);
    EXPECT_EQ(m_frame.findChildren<CPrintPreview*>().size(), 1);
    preview->Action("close")->trigger();

    QString error;
    // Without a view or without a frame the call gives false and leaves the frame as it was: no
    // bar hidden, no central widget changed.
    EXPECT_FALSE(CPrintSupport::Instance().Preview(&m_frame, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(CPrintSupport::Instance().Preview(nullptr, m_view, &error));
    EXPECT_EQ(m_frame.centralWidget(), m_view);
    EXPECT_TRUE(m_toolbar->isVisible());
}

TEST_F(PreviewTest, PrintFromThePreviewClosesItFirst) {
    CPrintPreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    // The flag shows that the button really led to the print dialog. Rejecting the dialog keeps
    // the test from printing, and the editor must be back all the same.
    bool dialogShown = false;
    WhenShown<QPrintDialog>([&dialogShown](QPrintDialog* dialog) {
        dialogShown = true;
        dialog->reject();
    });
    preview->Action("print")->trigger();
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(m_frame.centralWidget(), m_view);
    EXPECT_TRUE(m_toolbar->isVisible());

    // A picture of the preview, for the documentation: KEVO_PREVIEW_SHOT=file.png.
    if (const QString shot = qEnvironmentVariable("KEVO_PREVIEW_SHOT"); !shot.isEmpty()) {
        CPrintSupport::Instance().m_nPreviewPages = 2;
        preview = OpenPreview();
        preview->Action("next")->trigger();
        // Lets the preview lay out and paint itself before the picture is taken.
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_frame.grab().save(shot));
        preview->Action("close")->trigger();
    }
}

#ifdef KEVO_EXE
// Shift-JIS (code page 932) bytes with CR LF line breaks, as a mail file on disk is.
QByteArray Cp932File(const QStringList& lines) {
    // The last line gets its line break too, so an editor that opens the file sees one more, empty
    // line after it.
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cp932 = ucnv_open("windows-932", &status);
    // In this code page a UTF-16 unit takes at most two bytes; the few more leave room for the
    // terminator. The array is cut to the real length below.
    QByteArray bytes(text.size() * 2 + 16, '\0');
    const int32_t length = ucnv_fromUChars(cp932, bytes.data(), static_cast<int32_t>(bytes.size()),
                                           reinterpret_cast<const UChar*>(text.utf16()),
                                           static_cast<int32_t>(text.size()), &status);
    ucnv_close(cp932);
    // ICU calls do nothing when the status already holds an error, so this one check covers
    // opening the converter as well as the conversion.
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    bytes.resize(length);
    return bytes;
}

struct CRun {
    // -1 means the program did not end in time, -2 that it crashed; anything else is its own exit
    // status.
    int exitCode = -1;
    QString output;
};

CRun RunKevo(const QStringList& args, const QString& configDir) {
    QProcess kevo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No screen is needed, and the configuration goes to the test's folder, so neither the
    // settings of the person running the tests nor those of another test play a part.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    kevo.setProcessEnvironment(env);
    // Errors are read together with normal output, so a failing test can show both in order.
    kevo.setProcessChannelMode(QProcess::MergedChannels);
    kevo.start(QStringLiteral(KEVO_EXE), args);
    CRun run;
    if (kevo.waitForFinished(120000))
        run.exitCode = kevo.exitStatus() == QProcess::NormalExit ? kevo.exitCode() : -2;
    else
        kevo.kill();
    run.output = QString::fromLocal8Bit(kevo.readAll());
    return run;
}

class KevoPrintTest : public PrintTest {
protected:
    // The name is fixed, so a second call in one test replaces the first file.
    QString WriteMail(const QStringList& lines) {
        const QString path = m_dir.filePath(QStringLiteral("mail.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Cp932File(lines));
        return path;
    }
};

TEST_F(KevoPrintTest, DashPPrintsTheFileOnTheDefaultQueue) {
    SKIP_WITHOUT_CUPS();
    ClearQueueFolder(kDefaultQueue);
    // Three pages in the editor's own font, the application's default.
    QPlainTextEdit sample;
    QPrinter printer(QPrinterInfo::printerInfo(kDefaultQueue), QPrinter::HighResolution);
    // The program prints with the margins of the current printer, so the sample takes the same
    // ones. With others, the lines counted here would not fill three pages there.
    printer.setPageMargins(CPrintSupport::Instance().CurrentPrinter().pageLayout().margins(),
                           CPrintSupport::Instance().CurrentPrinter().pageLayout().units());
    // Less a few lines: the file's last line break starts one more, empty line.
    const QStringList lines = ThreePageLines(sample, printer).mid(3);
    const QString mail = WriteMail(lines);

    const CRun run = RunKevo({QStringLiteral("-p"), mail}, m_dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QString pdf = WaitForQueuePdf(kDefaultQueue);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(PdfPages(pdf), 3);
    ExpectLinesInOrder(PdfText(pdf), lines);
}

TEST_F(KevoPrintTest, DashPtReachesTheNamedQueue) {
    SKIP_WITHOUT_CUPS();
    ClearQueueFolder(kDefaultQueue);
    ClearQueueFolder(kNamedQueue);
    const QString mail = WriteMail({QStringLiteral("ﾌﾟﾘﾝﾀを指定 -pt")});

    // The slash form of the switch is used here and the dash form in the error test below. After
    // the file come printer, driver and port; the job must reach the queue given as the printer.
    const CRun run = RunKevo({QStringLiteral("/pt"), mail, kNamedQueue, QStringLiteral("driver"),
                              QStringLiteral("port")},
                             m_dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(WaitForQueuePdf(kNamedQueue).isEmpty());
    EXPECT_TRUE(PdfsIn(kSpool + '/' + kDefaultQueue).isEmpty());
}

// A private X server for driving the editor with keys as a user does; the offscreen platform has
// no keyboard to drive.
class CXServer {
public:
    // If a tool is missing or the server does not start, the display stays empty and Ready() is
    // false, so the tests skip and do not fail.
    CXServer() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return;
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        // With -displayfd the server picks a free display number itself and writes it to standard
        // output once it accepts clients. This read therefore waits for the start as well; "5"
        // becomes the display ":5".
        if (m_server.waitForReadyRead(20000))
            m_display = ':' + QString::fromLatin1(m_server.readLine()).trimmed();
        // Under the leak checker, the X platform's D-Bus client leaves a buffer behind at exit
        // that is not the editor's.
        if (m_suppressions.open()) {
            m_suppressions.write("leak:libdbus-1.so\n");
            // Another process reads this file by its name while it is open here, so the text must
            // leave the buffer now. The file stays until this object is destroyed.
            m_suppressions.flush();
        }
    }
    ~CXServer() {
        if (m_server.state() != QProcess::NotRunning) {
            // Asked to end first, so that it can remove its lock and socket, and killed only if it
            // has not gone after 5 seconds.
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
        }
    }
    // A lone ":" would mean that the server wrote no number.
    bool Ready() const { return m_display.size() > 1; }
    // The system's environment with the display, the configuration folder and the leak checker's
    // settings replaced, so that a program started with it draws on this server and nowhere else.
    QProcessEnvironment Environment(const QString& configDir) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=") + m_suppressions.fileName());
        return env;
    }
    // Waits until xdotool has ended, so calls take effect in the order they are made. The
    // configuration folder does not matter to it and is left empty.
    QString Tool(const QStringList& args) const {
        QProcess tool;
        tool.setProcessEnvironment(Environment({}));
        tool.start(QStringLiteral("xdotool"), args);
        tool.waitForFinished(20000);
        return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    }
    // Waits for a visible window whose title contains `title` and gives it the keyboard.
    bool Focus(const QString& title) const {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            // The search prints one window number to a line, and nothing while there is no such
            // window yet.
            const QString ids = Tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), title});
            if (!ids.isEmpty()) {
                // If several windows match, the last one listed gets the keyboard.
                Tool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                      ids.split('\n').last()});
                // Time for the program to take notice of the focus before the first key comes.
                QThread::msleep(300);
                return true;
            }
            QThread::msleep(100);
        }
        return false;
    }
    void Keys(const QStringList& keys) const {
        // One key at a time with a pause after it: a menu must be open before the letter that
        // picks its entry, or the letter would go into the text.
        for (const QString& key : keys) {
            Tool({QStringLiteral("key"), key});
            QThread::msleep(400);
        }
    }

private:
    QProcess m_server;
    QString m_display;
    QTemporaryFile m_suppressions;
};

// Takes the server, which the test must have created before; like the macro above, it returns from
// the test itself.
#define SKIP_WITHOUT_X(x)                                                                          \
    do {                                                                                           \
        if (!(x).Ready()) {                                                                        \
            GTEST_SKIP() << "Xvfb and xdotool are needed to drive the editor by its keys";         \
        }                                                                                          \
    } while (false)

QString ProfileText(const QString& configDir) {
    QFile file(configDir + QStringLiteral("/kevo.INI"));
    // A missing profile gives an empty text, so a check that a key is absent also holds when no
    // profile was written.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Opens the preview from the File menu, optionally switches the pages side by side, closes the
// preview and the program. The exit status of the program.
int PreviewSession(const CXServer& x, const QString& mail, const QString& configDir,
                   bool switchPages) {
    QProcess kevo;
    kevo.setProcessEnvironment(x.Environment(configDir));
    kevo.start(QStringLiteral(KEVO_EXE), {mail});
    // Without its window no key can be sent, so the program is killed and waited for, as no
    // process may outlive its QProcess.
    if (!x.Focus(QStringLiteral("KEVO"))) {
        kevo.kill();
        kevo.waitForFinished();
        return -1;
    }
    // Alt+F and V open the preview from the File menu, Alt+T switches the pages, Alt+C closes the
    // preview, and Alt+F and X end the program. The order matters, since the File menu is out of
    // reach while the preview is open.
    QStringList keys = {QStringLiteral("alt+f"), QStringLiteral("v")};
    if (switchPages)
        keys << QStringLiteral("alt+t");
    keys << QStringLiteral("alt+c") << QStringLiteral("alt+f") << QStringLiteral("x");
    x.Keys(keys);
    if (!kevo.waitForFinished(30000)) {
        kevo.kill();
        kevo.waitForFinished();
        return -1;
    }
    return kevo.exitCode();
}

TEST_F(KevoPrintTest, PreviewPagesIsWrittenOnlyWhenTheUserChoseIt) {
    CXServer x;
    SKIP_WITHOUT_X(x);
    const QString mail = WriteMail({QStringLiteral("ﾌﾟﾚﾋﾞｭｰ preview")});
    // All three sessions share this folder, so each one finds what the session before wrote.
    const QString config = m_dir.filePath(QStringLiteral("config"));
    QDir().mkpath(config);

    // Opening and closing the preview is no choice, so the key must not be written at all, not
    // even with the default.
    ASSERT_EQ(PreviewSession(x, mail, config, false), 0);
    EXPECT_FALSE(ProfileText(config).contains(QStringLiteral("PreviewPages")))
        << ProfileText(config).toStdString();

    // One page is the default, so the first switch gives two, and that is written.
    ASSERT_EQ(PreviewSession(x, mail, config, true), 0);
    EXPECT_TRUE(ProfileText(config).contains(QStringLiteral("PreviewPages=2")))
        << ProfileText(config).toStdString();

    // Read back at the next start: two pages now, so switching gives one.
    ASSERT_EQ(PreviewSession(x, mail, config, true), 0);
    EXPECT_TRUE(ProfileText(config).contains(QStringLiteral("PreviewPages=1")))
        << ProfileText(config).toStdString();
}

// A print from the command line runs unattended: a printer that does not exist, a file that
// cannot be opened or is too large end it with a line on standard error and exit status 1, on a
// screen or without one, never with a box that waits for a key.
TEST_F(KevoPrintTest, CommandLinePrintErrorsGoToStandardErrorWithoutABox) {
    CXServer x;
    SKIP_WITHOUT_X(x);
    const QString mail = WriteMail({QStringLiteral("text")});
    const QString large = m_dir.filePath(QStringLiteral("large.txt"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 0xFFFFF + 1 is 1048576 bytes.
        file.write(QByteArray(0xFFFFF + 1, 'a')); // a byte over what a text file may hold
    }
    const struct {
        const char* name;
        QStringList args;
        // What the error line must contain, so that it names the printer or file at fault.
        const char* says;
    } rows[] = {
        {"no such printer",
         {QStringLiteral("-pt"), mail, QStringLiteral("no-such-printer"), QStringLiteral("driver"),
          QStringLiteral("port")},
         "no-such-printer"},
        {"missing file", {QStringLiteral("-p"), m_dir.filePath(QStringLiteral("missing.txt"))},
         "missing.txt"},
        {"too large", {QStringLiteral("-p"), large}, "large.txt"},
    };
    for (const auto& row : rows) {
        // Each error is tried twice, because with a screen a message box could open, while without
        // one the program must not fail merely for lack of a display.
        for (const bool display : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (display ? " on X" : " without a display"));
            QProcessEnvironment env = x.Environment(m_dir.path());
            if (!display) {
                // All three must go: with any of them left, Qt could still be pointed at a display
                // or a platform, and the run would not be one without a screen.
                env.remove(QStringLiteral("DISPLAY"));
                env.remove(QStringLiteral("WAYLAND_DISPLAY"));
                env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            }
            QProcess kevo;
            kevo.setProcessEnvironment(env);
            kevo.start(QStringLiteral(KEVO_EXE), row.args);
            // A box would wait here for ever; the process must end by itself.
            const bool ended = kevo.waitForFinished(60000);
            // Killed before the ASSERT, so that a program that hangs is not left running when the
            // test ends.
            if (!ended)
                kevo.kill();
            ASSERT_TRUE(ended);
            // Checked apart from the status, since a crash is not the orderly end that is asked
            // for.
            EXPECT_EQ(kevo.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(kevo.exitCode(), 1);
            // One line of ours, among whatever Qt itself says.
            const QString err = QString::fromLocal8Bit(kevo.readAllStandardError());
            // Only lines that begin with the program's own name count, and there must be exactly
            // one: neither silence nor the same error told twice.
            const QStringList ours =
                err.split(u'\n').filter(QRegularExpression(QStringLiteral("^kevo: ")));
            ASSERT_EQ(ours.size(), 1) << err.toStdString();
            EXPECT_TRUE(ours[0].contains(QString::fromLatin1(row.says))) << err.toStdString();
        }
    }
}
#endif

} // namespace

int main(int argc, char** argv) {
    // Set before the application is created, because Qt picks its platform then. A value already
    // given is kept, so the tests can also be run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets and printers need the application object, so it lives in main around all the tests.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Said once at the start, so that skipped tests in the output are not a surprise.
    if (!CupsQueuesReady())
        std::fprintf(stderr, "print tests: the kevo-pdf print queues are not available; printing "
                             "to PDF files instead\n");
    return RUN_ALL_TESTS();
}
