// Saves pictures of the main window, its toolbar and the About box, for checking by eye and for
// the documentation: kevo_screens OUTDIR [FILE]. With FILE, the window shows it after the JIS
// repair. Then the window after an automatic repair with its marks, the candidates dialog, the
// Save As dialog with its encoding choice and the attachments dialog.
#include "AboutDlg.h"
#include "CommandIds.h"
#include "KEVOApp.h"
#include "KEVODoc.h"
#include "MainFrame.h"

#include "KEVOView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// A forwarded mail whose body came as base64 of ISO-2022-JP, below two clean lines.
constexpr const char* kMixed = "件名: 見積の件（転送）\n"
                               "転送されたメールが読めない形で届きました:\n\n"
                               "GyRCOzNLXE1NGyhCCgobJEIkJCREJGIkKkAkT0MkSyRKJEMkRiQqJGokXiQ5\n"
                               "ISMbKEIKGyRCQGhGfCQqQXckaiQ3JD84K0BRPXEkSyREJCQkRiEiJCQkLyRE\n"
                               "JCszTkcnJDUkOyRGJC8kQCQ1JCQhIxsoQgoKMS4gGyRCRzxJSj5sPWokT0tc\n"
                               "PFIhSkVsNX5FVDlBNmghSyROOzAzLCRHJGgkbSQ3JCQkRyQ3JGckJiQrISMb\n"
                               "KEIKMi4gGyRCOm42SCRPRVpNS0Z8JE44YUEwQ2Ykck09RGokNyRGJCokaiRe\n"
                               "JDkhIxsoQgoKGyRCJGgkbSQ3JC8kKjRqJCQkJCQ/JDckXiQ5ISMbKEIK\n";
// Base64, escaped JIS and base64 on three lines: read whole as escaped JIS or as
// quoted-printable then ISO-2022-JP, two close readings with different results.
constexpr const char* kEscaped =
    "GyRCJDMkcyRLJEEkTxsoQg==\n=1B$B$3$s$K$A$O!#=1B(J\ngqCCooKkgqaCqA==\n";
// A message with a text part and two attachments.
constexpr const char* kMessage = "From: ito@example.jp\n"
                                 "Subject: =?ISO-2022-JP?B?GyRCOyFOQSQyQXckaiQ3JF4kORsoQg==?=\n"
                                 "MIME-Version: 1.0\n"
                                 "Content-Type: multipart/mixed; boundary=N\n\n"
                                 "--N\nContent-Type: text/plain; charset=utf-8\n\n"
                                 "資料を二つお送りします。\n"
                                 "--N\nContent-Type: application/pdf\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "Content-Disposition: attachment; filename*=utf-8''%E8%A6%8B%E7"
                                 "%A9%8D%E6%9B%B8.pdf\n\n"
                                 "JVBERi0xLjQgb25lIHR3byB0aHJlZSBmb3VyIGZpdmU=\n"
                                 "--N\nContent-Type: image/png; name=\"=?Shift_JIS?B?jsqQXi5wbmc=?=\"\n"
                                 "Content-Transfer-Encoding: base64\n\n"
                                 "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk\n"
                                 "--N--\n";

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kevo_screens OUTDIR [FILE]\n");
        return 2;
    }
    // Absolute: the pictures of the Save As dialog are taken from another current folder.
    const QDir out(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    std::vector<std::string> args;
    if (argc > 2)
        args.push_back(argv[2]);

    kevo::CKEVOApp theApp("kevo-screens");
    if (!theApp.InitInstance(args))
        return 1;
    kevo::CMainFrame* frame = theApp.GetMainWnd();
    frame->resize(760, 520);
    if (argc > 2)
        frame->OnCommand(kevo::ID_CONVERT_JIS);
    frame->activateWindow();
    QApplication::processEvents();

    bool ok = true;
    auto save = [&](QWidget* w, const char* name) {
        QApplication::processEvents();
        const QString path = out.filePath(QString::fromLatin1(name));
        if (!w->grab().save(path)) {
            std::fprintf(stderr, "kevo_screens: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    };
    // Takes the picture of the dialog a command is about to open, then closes it.
    auto saveNextDialog = [&](const char* name) {
        QTimer::singleShot(400, [&, name] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                std::fprintf(stderr, "kevo_screens: no dialog for %s\n", name);
                ok = false;
                return;
            }
            save(dialog, name);
            dialog->reject();
        });
    };
    // The Save As dialog shows the current folder: a few files of a mail user's.
    QTemporaryDir folder;
    for (const char* name : {"見積の件.txt", "mail.eml", "転送.txt"}) {
        QFile f(QDir(folder.path()).filePath(QString::fromUtf8(name)));
        f.open(QIODevice::WriteOnly);
    }
    QDir::setCurrent(folder.path());
    QTimer::singleShot(300, [&] {
        save(frame, "main-window.png");
        save(frame->ToolBar(), "toolbar.png");

        kevo::CKEVOView* view = frame->GetActiveView();
        view->SetWindowTextAs(kMixed, kevo::TextEncoding::Utf8);
        frame->OnCommand(kevo::ID_AUTO_REPAIR);
        save(frame, "auto-repair.png");

        view->SetWindowTextAs(kEscaped, kevo::TextEncoding::Utf8);
        saveNextDialog("candidates.png");
        frame->OnCommand(kevo::ID_AUTO_REPAIR);

        view->SetWindowTextAs(kMixed, kevo::TextEncoding::Utf8);
        saveNextDialog("save-as.png");
        frame->OnCommand(kevo::ID_FILE_SAVE_AS);

        view->SetWindowTextAs(kMessage, kevo::TextEncoding::Utf8);
        frame->OnCommand(kevo::ID_AUTO_REPAIR);
        saveNextDialog("attachments.png");
        frame->OnCommand(kevo::ID_CONVERT_BASE64_BINARY);

        kevo::CAboutDlg about(frame);
        about.show();
        QTimer::singleShot(300, [&] {
            save(&about, "about.png");
            about.close();
            // Leave without the save-changes question: these pictures change nothing.
            theApp.GetDocument()->SetModifiedFlag(false);
            QApplication::quit();
        });
        about.exec();
    });
    app.exec();
    return ok ? 0 : 1;
}
