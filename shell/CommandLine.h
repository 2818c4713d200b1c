#pragma once
// The command line of kevo.
//
// An argument that begins with "-" is a flag; one that begins with "/" is a flag only when the
// rest is one of the flag words below compared without regard to case, since on this system
// "/home/x.txt" is a path. A flag's word is then compared case-sensitively with "pt", "p", "dde",
// "Unregister", "Embedding" and "Automation"; any other flag ("-P", "/P", "-x") is ignored.
// "--help" and "--version" are reported in their own fields; "--" makes every later argument a
// non-flag, so a file named "-p" can be opened. The first non-flag is the file; with "pt" the next
// three are the printer, driver and port; further arguments are ignored. A file and no action
// flag means Open.
//
// "dde", "Unregister", "Embedding" and "Automation" are recognised but this program registers no
// DDE service, shell file type or automation server: the caller treats them as a plain start
// (New, or Open when a file is named).

#include <string>
#include <vector>

namespace kevo {

struct CCommandLineInfo {
    enum class Action { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppUnregister };

    Action m_nShellCommand = Action::FileNew;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    bool m_bHelp = false;      // "--help"
    bool m_bVersion = false;   // "--version"
    std::string m_strFileName; // may be empty with FilePrint / FilePrintTo: nothing to print
    std::string m_strPrinterName;
    std::string m_strDriverName;
    std::string m_strPortName;
};

// `args` are the arguments after the program name, as the bytes the system passed.
CCommandLineInfo ParseCommandLine(const std::vector<std::string>& args);
CCommandLineInfo ParseCommandLine(int argc, char** argv); // skips argv[0]

} // namespace kevo
