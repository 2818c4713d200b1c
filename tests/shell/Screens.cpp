// Saves pictures of the main window, its toolbar and the About box, for checking by eye and for
// the documentation: kevo_screens OUTDIR [FILE]. With FILE, the window shows it after the JIS
// repair.
#include "AboutDlg.h"
#include "CommandIds.h"
#include "KEVOApp.h"
#include "KEVODoc.h"
#include "MainFrame.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kevo_screens OUTDIR [FILE]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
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
    QTimer::singleShot(300, [&] {
        save(frame, "main-window.png");
        save(frame->ToolBar(), "toolbar.png");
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
