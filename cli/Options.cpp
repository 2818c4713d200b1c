/*
 * Turns the command line into a CRepairOptions, or into one line of error text. ParseRepairOptions
 * goes through the arguments once, setting options and collecting operands, and lets help or
 * version end the work early. It then reads the first operand as the mode and the others as
 * inputs, and last refuses combinations that do not fit together. Those checks come after the loop
 * because options and operands may stand in any order.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace kevo {

// The mode words and option names are repeated by hand in ParseMode and ParseRepairOptions, and
// the range and defaults follow the code there. A change in one place needs the other.
const char* const kRepairUsage =
    "Usage: kevo-repair [OPTIONS] MODE [FILE]\n"
    "       kevo-repair [OPTIONS] auto FILE|FOLDER...\n"
    "Repairs garbled Japanese mail text read from FILE, or from standard input when FILE is\n"
    "absent or \"-\", and writes the result to standard output.\n"
    "\n"
    "Modes:\n"
    "  jis          escaped JIS mail (\"=1B$B...\") to Shift-JIS text\n"
    "  base64-jis   base64 that hides JIS mail text to Shift-JIS text\n"
    "  base64-sjis  base64 that hides Shift-JIS text to that text\n"
    "  binary       base64 to the bytes it encodes (never written to a terminal)\n"
    "  auto         find out how the text was garbled and repair it; text that needs no\n"
    "               repair is written unchanged\n"
    "  diagnose     list the possible repairs, best first: score, steps, first line\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE  write to FILE (\"-\" is standard output); a regular file is\n"
    "                     replaced only once the whole result is written, anything else\n"
    "                     (a device, a FIFO) is written to directly\n"
    "  --raw              repair the input bytes exactly as given and write the result exactly\n"
    "                     as made (by default text is read and written as the editor opens\n"
    "                     and saves files: up to the first 0x1A, every line ending in CR LF)\n"
    "  --to=utf-8         write the repaired Shift-JIS text as UTF-8 with LF line breaks\n"
    "  --explain          auto: say on standard error which repair was chosen and which\n"
    "                     others were weighed, with their scores\n"
    "\n"
    "Whole messages (auto, when the input begins with a mail header: a blank line after fields\n"
    "that include two of From, To, Subject, Date, Message-ID, MIME-Version, Content-Type,\n"
    "Received; mbox files and Maildir folders are read message by message):\n"
    "  --message          write the repaired message itself: text parts as UTF-8, headers as\n"
    "                     UTF-8 encoded words, every other part as it came\n"
    "  --attachments=DIR  also write every attachment into DIR under its name, made safe,\n"
    "                     never over an existing file\n"
    "  --output-dir=DIR   each result in DIR under the relative path it was named by, or\n"
    "                     else its path below the folder that holds all the inputs\n"
    "  --in-place         with --message: replace each input file atomically; an mbox is\n"
    "                     locked as mail programs lock it, and one that changed meanwhile\n"
    "                     is left as it was for the next run\n"
    "  --follow-links     follow symbolic links in folders (by default they are left alone)\n"
    "  -j, --jobs=N       messages repaired at once (default: one per core)\n"
    "  -v, --verbose      one line per finished file on standard error\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written or was left as it\n"
    "was (not mail, a link, changed during the run), 2 on a usage error; 130 or 143 when\n"
    "ended by SIGINT or SIGTERM.\n";

namespace {

// Matches the whole word, case included. Without a match, mode keeps the value it had.
bool ParseMode(std::string_view word, RepairMode& mode) {
    struct Entry {
        std::string_view name;
        RepairMode mode;
    };
    static constexpr Entry kModes[] = {
        {"jis", RepairMode::Jis},
        {"base64-jis", RepairMode::Base64Jis},
        {"base64-sjis", RepairMode::Base64Sjis},
        {"binary", RepairMode::Binary},
        {"auto", RepairMode::Auto},
        {"diagnose", RepairMode::Diagnose},
    };
    for (const auto& e : kModes) {
        if (e.name == word) {
            mode = e.mode;
            return true;
        }
    }
    return false;
}

// Takes value by copy so that it can be lowered in place, while the caller keeps the user's
// spelling for its error message. "UTF-8" and "utf8" are both accepted; anything else sets toUtf8
// to false.
bool ParseEncoding(std::string value, bool& toUtf8) {
    // The unsigned char parameter matters: tolower has undefined behaviour for a negative char,
    // which a byte above 0x7F may be.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    toUtf8 = value == "utf-8" || value == "utf8";
    return toUtf8;
}

} // namespace

// On false, error says why and options may be partly filled. An option given twice keeps its last
// value.
bool ParseRepairOptions(int argc, char** argv, CRepairOptions& options, std::string& error) {
    std::vector<std::string_view> operands;
    bool onlyOperands = false;
    bool outputGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" is an operand, the name for standard input. The empty test must come before
        // arg[0], and after "--" even a word such as "-x" is an operand.
        if (onlyOperands || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyOperands = true;
            continue;
        }
        // The value of an option that takes one: attached ("-oFILE", "--output=FILE") or next.
        auto value = [&](std::string_view name, std::string_view attached,
                         std::string& out) -> bool {
            if (!attached.empty()) {
                out = attached;
                return true;
            }
            if (i + 1 >= argc) {
                error = "option " + std::string(name) + " needs a value";
                return false;
            }
            // Moves the index of the outer loop, so the word is used up and not parsed again. It
            // is taken whatever it looks like: "-o -v" names a file "-v".
            out = argv[++i];
            return true;
        };
        auto longValue = [&](std::string_view name, std::string& out) -> bool {
            // Relies on isLong having matched, so rest is either empty or begins with "=".
            // "--output=a" leaves "=a" and gives "a"; plain "--output" takes the next word.
            std::string_view rest = arg.substr(name.size());
            if (rest.empty())
                return value(name, {}, out);
            out = rest.substr(1); // after "="
            if (out.empty()) {
                error = "option " + std::string(name) + " needs a value";
                return false;
            }
            return true;
        };
        auto isLong = [&](std::string_view name) {
            // The name must end the word or be followed by "=". This keeps "--output-dir=x" from
            // matching "--output", since the character after the name is "-".
            return arg == name || (arg.substr(0, name.size()) == name && arg.size() > name.size() &&
                                   arg[name.size()] == '=');
        };

        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "-V" || arg == "--version") {
            options.version = true;
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "--explain") {
            options.explain = true;
        } else if (arg.substr(0, 2) == "-o") {
            // The short form has no "=" syntax: "-oa" names the file "a", while "-o=a" names "=a".
            if (!value("-o", arg.substr(2), options.output))
                return false;
            outputGiven = true;
        } else if (isLong("--output")) {
            if (!longValue("--output", options.output))
                return false;
            outputGiven = true;
        } else if (isLong("--to")) {
            std::string enc;
            if (!longValue("--to", enc))
                return false;
            if (!ParseEncoding(enc, options.toUtf8)) {
                error = "unknown output encoding '" + enc + "' (only utf-8 is offered)";
                return false;
            }
        } else if (arg == "--message") {
            options.message = true;
        } else if (arg == "--follow-links") {
            options.followLinks = true;
        } else if (arg == "--in-place") {
            options.inPlace = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
        } else if (isLong("--attachments")) {
            if (!longValue("--attachments", options.attachmentsDir))
                return false;
        } else if (isLong("--output-dir")) {
            if (!longValue("--output-dir", options.outputDir))
                return false;
        } else if (arg.substr(0, 2) == "-j" || isLong("--jobs")) {
            std::string n;
            // The same prefix test picks the right reader for each form: "-j8" and "-j 8" go
            // through value, "--jobs=8" and "--jobs 8" through longValue.
            if (arg.substr(0, 2) == "-j" ? !value("-j", arg.substr(2), n) : !longValue("--jobs", n))
                return false;
            char* end = nullptr;
            const unsigned long jobs = std::strtoul(n.c_str(), &end, 10);
            // A non-zero *end refuses trailing text such as "4x". strtoul turns "-1" and numbers
            // too large into huge values, which the upper limit catches. Zero is refused because a
            // jobs value of 0 stands for the option not being given.
            if (n.empty() || *end != '\0' || jobs == 0 || jobs > 1024) {
                error = "-j needs a number of jobs from 1 to 1024, not '" + n + "'";
                return false;
            }
            options.jobs = static_cast<unsigned>(jobs);
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    // Returns before the checks below, so help needs no MODE. An unknown option anywhere on the
    // line still fails, as the loop has already seen it.
    if (options.help || options.version)
        return true;
    // Catches an empty word given separately, which value passes on as it is. The attached form
    // "--output=" was already refused in longValue.
    if (outputGiven && options.output.empty()) {
        error = "the output file name is empty";
        return false;
    }

    if (operands.empty()) {
        error = "no MODE given";
        return false;
    }
    if (!ParseMode(operands[0], options.mode)) {
        error = "unknown mode '" + std::string(operands[0]) + "'";
        return false;
    }
    // Operand 0 is the mode, so more than two operands means more than one file, which only auto
    // accepts.
    if (operands.size() > 2 && options.mode != RepairMode::Auto) {
        error = "only one FILE may be given";
        return false;
    }
    if (operands.size() >= 2)
        options.input = operands[1];
    // inputs holds every file named, while input holds just the first. With none named, the
    // default of input is copied in, so inputs is never empty from here on.
    options.inputs.assign(operands.begin() + 1, operands.end());
    if (options.inputs.empty())
        options.inputs.push_back(options.input);
    // options.jobs works as a flag here because the parser refuses 0, so any other value means
    // that -j was given.
    const bool mail = options.message || options.inPlace || !options.attachmentsDir.empty() ||
                      !options.outputDir.empty() || options.jobs || options.verbose ||
                      options.followLinks;
    if (mail && options.mode != RepairMode::Auto) {
        error = "--message, --attachments, --output-dir, --in-place, --follow-links, -j and "
                "--verbose apply to auto";
        return false;
    }
    // Replacing a message by its reading form would lose the message.
    if (options.inPlace && !options.message) {
        error = "--in-place writes the repaired message and needs --message";
        return false;
    }
    // outputGiven is tested rather than the name, so "-o -" is refused as well.
    if (options.inPlace && (!options.outputDir.empty() || outputGiven)) {
        error = "--in-place writes over each input; it takes no -o or --output-dir";
        return false;
    }
    // Looks through all the inputs, as "-" may stand among real files. The default input is in the
    // list by now, so a command without a file is tested too.
    if (options.inPlace &&
        std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end()) {
        error = "--in-place needs files, not standard input";
        return false;
    }
    if (outputGiven && options.inputs.size() > 1) {
        error = "-o takes one input; with several, use --output-dir";
        return false;
    }
    if (options.toUtf8 && options.mode == RepairMode::Binary) {
        error = "--to utf-8 applies to the text modes, not to binary";
        return false;
    }
    return true;
}

} // namespace kevo
