/*
 * Pins down how ParseCommandLine turns an argument list into a CCommandLineInfo: which action is
 * chosen, which argument becomes the file and which arguments are dropped. A table gives one
 * argument list per row, and two further tests cover the names that follow the file when printing
 * to a printer and the flags that set a boolean without touching the action. The vector form takes
 * the arguments without the program name, while the argc/argv form receives it first and has to
 * skip it.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kevo;
using Action = CCommandLineInfo::Action;

TEST(CommandLine, Forms) {
    struct Case {
        const char* description;
        std::vector<std::string> args;
        Action action;
        std::string file;
    };
    // Flag words match by exact case after either prefix, so "/p" prints while "/P" is dropped and
    // the file is opened. A dash argument counts as a flag even when unknown, until "--" ends the
    // flags; a slash argument such as "/pt/x.txt" or "/" stays a path, since absolute paths begin
    // the same way.
    const std::vector<Case> cases = {
        {"nothing", {}, Action::FileNew, ""},
        {"a file", {"/home/a/mail.txt"}, Action::FileOpen, "/home/a/mail.txt"},
        {"a relative file", {"mail.txt"}, Action::FileOpen, "mail.txt"},
        {"two files: the second ignored", {"a.txt", "b.txt"}, Action::FileOpen, "a.txt"},
        {"-p file", {"-p", "a.txt"}, Action::FilePrint, "a.txt"},
        {"/p file", {"/p", "a.txt"}, Action::FilePrint, "a.txt"},
        {"file then -p", {"a.txt", "-p"}, Action::FilePrint, "a.txt"},
        {"-P is an ignored flag", {"-P", "a.txt"}, Action::FileOpen, "a.txt"},
        {"/P is a flag, ignored for its case", {"/P", "a.txt"}, Action::FileOpen, "a.txt"},
        {"/PT likewise", {"/PT", "a.txt"}, Action::FileOpen, "a.txt"},
        {"unknown dash flag ignored", {"-x", "a.txt"}, Action::FileOpen, "a.txt"},
        {"a path that begins with a flag word", {"/pt/x.txt"}, Action::FileOpen, "/pt/x.txt"},
        {"slash alone is a path", {"/"}, Action::FileOpen, "/"},
        {"dash alone is a flag", {"-", "a.txt"}, Action::FileOpen, "a.txt"},
        {"-p without a file", {"-p"}, Action::FilePrint, ""},
        {"-dde", {"-dde"}, Action::FileDDE, ""},
        {"/dde with a file", {"/dde", "a.txt"}, Action::FileDDE, "a.txt"},
        {"-Unregister", {"-Unregister"}, Action::AppUnregister, ""},
        {"-unregister is ignored", {"-unregister"}, Action::FileNew, ""},
        {"-- makes a dash name a file", {"--", "-p"}, Action::FileOpen, "-p"},
        {"-- then a slash flag word is a file", {"--", "/p", "x"}, Action::FileOpen, "/p"},
        {"--help is no path", {"--help"}, Action::FileNew, ""},
        {"file with spaces, Japanese and &",
         {"/tmp/a b/\xE3\x81\x82&.txt"},
         Action::FileOpen,
         "/tmp/a b/\xE3\x81\x82&.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const CCommandLineInfo info = ParseCommandLine(c.args);
        EXPECT_EQ(info.m_nShellCommand, c.action);
        EXPECT_EQ(info.m_strFileName, c.file);
        // No row prints to a named printer, so a name here would mean that an argument after the
        // file, such as "b.txt", had leaked into it.
        EXPECT_EQ(info.m_strPrinterName, "");
    }
}

TEST(CommandLine, PrintToTakesPrinterDriverPort) {
    // The names are taken by position: file, printer, driver, port. "extra" comes fifth and has no
    // field to go to.
    CCommandLineInfo info = ParseCommandLine({"-pt", "a.txt", "Laser 1", "drv", "lpt1", "extra"});
    EXPECT_EQ(info.m_nShellCommand, Action::FilePrintTo);
    EXPECT_EQ(info.m_strFileName, "a.txt");
    EXPECT_EQ(info.m_strPrinterName, "Laser 1");
    EXPECT_EQ(info.m_strDriverName, "drv");
    EXPECT_EQ(info.m_strPortName, "lpt1");

    info = ParseCommandLine({"/pt", "a.txt", "Laser"});
    EXPECT_EQ(info.m_nShellCommand, Action::FilePrintTo);
    EXPECT_EQ(info.m_strPrinterName, "Laser");
    // Names left off the end stay empty and do not change the action.
    EXPECT_EQ(info.m_strDriverName, "");

    // Only print-to takes names after the file.
    info = ParseCommandLine({"-p", "a.txt", "Laser"});
    EXPECT_EQ(info.m_strPrinterName, "");
}

TEST(CommandLine, FlagsOfTheirOwn) {
    CCommandLineInfo info = ParseCommandLine({"-Embedding", "/Automation", "a.txt"});
    EXPECT_TRUE(info.m_bRunEmbedded);
    EXPECT_TRUE(info.m_bRunAutomated);
    // Neither flag claims the action, so the file alone decides it.
    EXPECT_EQ(info.m_nShellCommand, Action::FileOpen);

    info = ParseCommandLine({"--version", "a.txt", "--help"});
    EXPECT_TRUE(info.m_bVersion);
    EXPECT_TRUE(info.m_bHelp);
    EXPECT_EQ(info.m_strFileName, "a.txt");

    char arg0[] = "kevo", arg1[] = "-p", arg2[] = "x y.txt";
    // The count passed below is 3, which leaves out the closing null pointer.
    char* argv[] = {arg0, arg1, arg2, nullptr};
    info = ParseCommandLine(3, argv);
    EXPECT_EQ(info.m_nShellCommand, Action::FilePrint);
    EXPECT_EQ(info.m_strFileName, "x y.txt");
}
