/*
 * Turns the command line into one run of the program: help and version print and end at once,
 * while other forms go on to a Qt application and the program object that does the work. The order
 * matters: the descriptors are settled before anything is opened, and the Qt platform is chosen
 * before QApplication is built, since its constructor reads that choice. The arguments are parsed
 * here for these early decisions and then handed on unparsed to InitInstance.
 */
#include "CommandLine.h"
#include "KEVOApp.h"
#include "StandardDescriptors.h"
#include "Strings.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintUsage() {
    std::printf(
        "Usage: kevo [FILE]\n"
        "       kevo /p FILE\n"
        "       kevo /pt FILE PRINTER [DRIVER PORT]\n"
        "\n"
        "Repairs Japanese mail text garbled by mismatched encodings.\n"
        "\n"
        "  FILE          open FILE (a second file name is ignored)\n"
        "  /p, -p        print FILE on the current printer without a dialog, then end\n"
        "  /pt, -pt      print FILE on PRINTER without a dialog, then end; DRIVER and PORT\n"
        "                are accepted for compatibility and mean nothing on this system\n"
        "  --            treat every later argument as a file name\n"
        "  --help        show this help and end\n"
        "  --version     show the version and end\n"
        "\n"
        "Flags are case-sensitive (\"-P\" is ignored). A name beginning with \"/\" is a path\n"
        "unless it is one of the flag words. The exit status is 1 when FILE cannot be opened\n"
        "or printed. Settings: $XDG_CONFIG_HOME/kevo.INI (default ~/.config).\n");
}

} // namespace

int main(int argc, char** argv) {
    // Before any file is opened: a closed descriptor must not become a file the editor writes.
    if (!kevo::EnsureStandardDescriptors())
        return 1;
    // With argc 0 both iterators equal argv and the list is empty. The copy is taken before
    // QApplication, which removes the options it recognises from argv.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const kevo::CCommandLineInfo info = kevo::ParseCommandLine(args);
    if (info.m_bHelp) {
        PrintUsage();
        return 0;
    }
    if (info.m_bVersion) {
        std::printf("kevo %.*s\n", int(kevo::res::kVersionDotted.size()),
                    kevo::res::kVersionDotted.data());
        return 0;
    }

    // A print from the command line needs no screen: without one it runs on Qt's offscreen
    // platform rather than abort for want of a display.
    using Action = kevo::CCommandLineInfo::Action;
    const bool printing = info.m_nShellCommand == Action::FilePrint ||
                          info.m_nShellCommand == Action::FilePrintTo;
    // A platform chosen by the user, or an X11 or Wayland display, stays in force; an empty
    // variable counts as unset.
    if (printing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KEVO"));
    QApplication::setApplicationVersion(QString::fromUtf8(
        kevo::res::kVersionDotted.data(), qsizetype(kevo::res::kVersionDotted.size())));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kevo/kevo.xpm")));

    // Declared after qapp, so it is destroyed first, while Qt is still up.
    kevo::CKEVOApp theApp(QApplication::applicationFilePath().toStdString());
    if (!theApp.InitInstance(args))
        return theApp.ExitInstance();
    const int loop = qapp.exec();
    const int status = theApp.ExitInstance();
    // With status 1 and loop 0 the process returns 1; the loop's value counts when status is 0.
    return status != 0 ? status : loop;
}
