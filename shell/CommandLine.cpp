/*
 * Turns the argument list into one CCommandLineInfo in a single pass from left to right. Each
 * argument is sorted as a flag or a non-flag; ParseFlag sets the action or a marker, and
 * ParseNonFlag fills the names in order. What a non-flag means can depend on a flag before it, so
 * "pt" has to precede the printer's name.
 */
#include "CommandLine.h"

#include "AsciiCase.h"

#include <array>
#include <string_view>

namespace kevo {

namespace {

constexpr std::array<std::string_view, 6> kFlagWords = {"pt",         "p",         "dde",
                                                        "Unregister", "Embedding", "Automation"};

bool IsFlagWordIgnoringCase(std::string_view word) {
    for (std::string_view w : kFlagWords)
        if (EqualsIgnoringAsciiCase(word, w))
            return true;
    return false;
}

void ParseFlag(CCommandLineInfo& info, std::string_view word) {
    using Action = CCommandLineInfo::Action;
    // The last action flag wins, while the two markers add up beside it. An unknown or empty word,
    // as from a lone "-", changes nothing.
    if (word == "pt")
        info.m_nShellCommand = Action::FilePrintTo;
    else if (word == "p")
        info.m_nShellCommand = Action::FilePrint;
    else if (word == "Unregister")
        info.m_nShellCommand = Action::AppUnregister;
    else if (word == "dde")
        info.m_nShellCommand = Action::FileDDE;
    else if (word == "Embedding")
        info.m_bRunEmbedded = true;
    else if (word == "Automation")
        info.m_bRunAutomated = true;
}

void ParseNonFlag(CCommandLineInfo& info, const std::string& arg) {
    // An empty field counts as not yet filled, so an empty argument takes no place. "-pt a.txt P D
    // L" gives file a.txt, printer P, driver D and port L; without "-pt" only a.txt is kept.
    if (info.m_strFileName.empty())
        info.m_strFileName = arg;
    else if (info.m_nShellCommand != CCommandLineInfo::Action::FilePrintTo)
        return;
    else if (info.m_strPrinterName.empty())
        info.m_strPrinterName = arg;
    else if (info.m_strDriverName.empty())
        info.m_strDriverName = arg;
    else if (info.m_strPortName.empty())
        info.m_strPortName = arg;
}

} // namespace

CCommandLineInfo ParseCommandLine(const std::vector<std::string>& args) {
    CCommandLineInfo info;
    bool flagsEnded = false;
    for (const std::string& arg : args) {
        const std::string_view view(arg);
        // The exact words are tested before the general "-" case, which would swallow them. Once
        // flags have ended, a second "--" is itself a non-flag.
        if (!flagsEnded && view == "--") {
            flagsEnded = true;
        } else if (!flagsEnded && view == "--help") {
            info.m_bHelp = true;
        } else if (!flagsEnded && view == "--version") {
            info.m_bVersion = true;
        } else if (!flagsEnded && view.starts_with('-')) {
            ParseFlag(info, view.substr(1));
        } else if (!flagsEnded && view.starts_with('/') && IsFlagWordIgnoringCase(view.substr(1))) {
            ParseFlag(info, view.substr(1));
        } else {
            ParseNonFlag(info, arg);
        }
    }
    // Decided after the loop because an action flag may follow the file: "a.txt -p" stays
    // FilePrint, while "a.txt" alone becomes FileOpen.
    if (info.m_nShellCommand == CCommandLineInfo::Action::FileNew && !info.m_strFileName.empty())
        info.m_nShellCommand = CCommandLineInfo::Action::FileOpen;
    return info;
}

CCommandLineInfo ParseCommandLine(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    return ParseCommandLine(args);
}

} // namespace kevo
