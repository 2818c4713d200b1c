#pragma once
// kevo-repair auto on whole messages: the reading form, --message, --attachments, and many
// messages at once (files, folders, mbox, Maildir) with --output-dir or --in-place.

#include "Output.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

struct CMailOptions {
    std::vector<std::string> inputs; // files or folders; "-" is standard input
    std::string output;              // -o for a single input; empty is standard output
    std::string attachmentsDir;      // --attachments
    std::string outputDir;           // --output-dir
    bool message = false;            // --message: write the repaired message
    bool inPlace = false;            // --in-place
    bool toUtf8 = false;             // reading form in UTF-8 with LF
    bool verbose = false;
    bool followLinks = false;        // --follow-links: folder walks follow symbolic links
    unsigned jobs = 0; // 0: every core
};

struct CRepairOptions;
class CInput;
class COutput;

CMailOptions MailOptionsFrom(const CRepairOptions& options);

// Whether auto must read its inputs as messages whatever they look like: a message option,
// several inputs, or a folder.
bool MailOptionsGiven(const CMailOptions& options);

// auto on one input that turned out to begin as a message: `head` holds what was read of it so
// far (all of it when `eof`); the rest is read, and the result written to `output`.
bool RunMessageInput(const CRepairOptions& options, std::string& head, bool eof, CInput& input,
                     COutput& output, std::string& error);

// What one message became.
struct CMessageResult {
    std::vector<std::string> repairs; // one line per kind of damage undone
    bool changed = false;
    std::size_t unmappable = 0; // characters Shift-JIS output could not hold
};

// One message in memory -> the bytes `auto` writes for it; attachments written when asked.
// False with `error` set when an attachment could not be written.
bool ProcessMessage(std::string_view bytes, const CMailOptions& options, std::string& out,
                    CMessageResult& result, std::string& error);
// The same, passed to `sink` as it is made (a message of many parts is not held twice over).
// `begun`: whether any of it was passed, when it fails or throws part way.
bool StreamMessage(std::string_view bytes, const CMailOptions& options, const MailSink& sink,
                   CMessageResult& result, std::string& error, bool& begun);

// The whole run over options.inputs. Exit status: 0, or 1 when any input failed.
int RunMail(const CMailOptions& options);

} // namespace kevo
