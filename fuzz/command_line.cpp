// kevo's command-line parser against a plain reading of its rules. The input is cut at zero bytes
// into arguments, as the system would pass them.

#include "CommandLine.h"
#include "Pieces.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Info = kevo::CCommandLineInfo;
using Action = Info::Action;

// Folds only ASCII A to Z, so the result does not depend on the locale. Different lengths never
// match.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

// Reads the arguments once, left to right, so a flag affects only the names after it, and a later
// action flag replaces an earlier one.
Info Reference(const std::vector<std::string>& args) {
    static const std::vector<std::string> kWords = {"pt",         "p",         "dde",
                                                    "Unregister", "Embedding", "Automation"};
    Info info;
    bool flagsEnded = false;
    for (const std::string& arg : args) {
        bool flag = false;
        std::string word;
        // Only the first "--" is dropped. After it every argument is a name, even "-p" or another
        // "--".
        if (!flagsEnded && !arg.empty() && arg[0] == '-') {
            if (arg == "--") {
                flagsEnded = true;
                continue;
            }
            flag = true;
            word = arg.substr(1);
        } else if (!flagsEnded && !arg.empty() && arg[0] == '/') {
            // A slash makes a flag only before a known word, in any letter case, so "/home/a"
            // stays a file name.
            for (const std::string& w : kWords)
                if (EqualsIgnoringCase(arg.substr(1), w))
                    flag = true;
            // The word keeps its letter case and the comparisons below are exact: "/P" counts as a
            // flag and is skipped, but sets nothing, while "/p" sets FilePrint.
            word = arg.substr(1);
        }
        if (flag) {
            if (arg == "--help")
                info.m_bHelp = true;
            else if (arg == "--version")
                info.m_bVersion = true;
            else if (word == "pt")
                info.m_nShellCommand = Action::FilePrintTo;
            else if (word == "p")
                info.m_nShellCommand = Action::FilePrint;
            else if (word == "dde")
                info.m_nShellCommand = Action::FileDDE;
            else if (word == "Unregister")
                info.m_nShellCommand = Action::AppUnregister;
            else if (word == "Embedding")
                info.m_bRunEmbedded = true;
            else if (word == "Automation")
                info.m_bRunAutomated = true;
            continue;
        }
        // The last three names are filled only if FilePrintTo is already set: "-pt a b" makes b
        // the printer, "a b -pt" drops b. An empty argument leaves its slot open for the next one.
        if (info.m_strFileName.empty())
            info.m_strFileName = arg;
        else if (info.m_nShellCommand == Action::FilePrintTo && info.m_strPrinterName.empty())
            info.m_strPrinterName = arg;
        else if (info.m_nShellCommand == Action::FilePrintTo && info.m_strDriverName.empty())
            info.m_strDriverName = arg;
        else if (info.m_nShellCommand == Action::FilePrintTo && info.m_strPortName.empty())
            info.m_strPortName = arg;
    }
    // An action set by a flag stays: "-p a" remains FilePrint.
    if (info.m_nShellCommand == Action::FileNew && !info.m_strFileName.empty())
        info.m_nShellCommand = Action::FileOpen;
    return info;
}

// Puts the whole result in one string, so one comparison covers every field and a mismatch shows
// them all.
std::string Describe(const Info& i) {
    return "action " + std::to_string(static_cast<int>(i.m_nShellCommand)) + " embedded " +
           std::to_string(i.m_bRunEmbedded) + " automated " + std::to_string(i.m_bRunAutomated) +
           " help " + std::to_string(i.m_bHelp) + " version " + std::to_string(i.m_bVersion) +
           " file [" + i.m_strFileName + "] printer [" + i.m_strPrinterName + "] driver [" +
           i.m_strDriverName + "] port [" + i.m_strPortName + "]";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    std::size_t pos = 0;
    // With <=, a trailing zero byte yields a last empty argument: "a\0" gives "a" and "". Input
    // past sixteen arguments is ignored.
    while (pos <= raw.size() && args.size() < 16) {
        auto end = raw.find('\0', pos);
        if (end == std::string::npos)
            end = raw.size();
        args.push_back(raw.substr(pos, end - pos));
        pos = end + 1;
    }
    // The loop makes one empty argument from empty input; clearing it tests a call with no
    // arguments.
    if (size == 0)
        args.clear();
    kevo::fuzz::ExpectEqual(Describe(kevo::ParseCommandLine(args)), Describe(Reference(args)),
                            "command line", raw);
    return 0;
}
