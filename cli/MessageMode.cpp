#include "MessageMode.h"

#include "AttachmentFile.h"
#include "Charsets.h"
#include "Decode.h"
#include "Message.h"
#include "Options.h"
#include "Reading.h"
#include "Rewrite.h"
#include "Streams.h"
#include "TextRules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kevo {

CMailOptions MailOptionsFrom(const CRepairOptions& options) {
    CMailOptions o;
    o.inputs = options.inputs;
    o.output = options.output;
    o.attachmentsDir = options.attachmentsDir;
    o.outputDir = options.outputDir;
    o.message = options.message;
    o.inPlace = options.inPlace;
    o.toUtf8 = options.toUtf8;
    o.verbose = options.verbose;
    o.followLinks = options.followLinks;
    o.jobs = options.jobs;
    return o;
}

bool MailOptionsGiven(const CMailOptions& o) {
    if (o.message || o.inPlace || !o.attachmentsDir.empty() || !o.outputDir.empty() ||
        o.inputs.size() > 1)
        return true;
    struct stat st {};
    return !o.inputs.empty() && o.inputs[0] != "-" && ::stat(o.inputs[0].c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

bool RunMessageInput(const CRepairOptions& options, std::string& head, bool eof, CInput& input,
                     COutput& output, std::string& error) {
    // A file's size known beforehand spares the copies of a growing string.
    struct stat st {};
    if (!eof && ::fstat(input.Descriptor(), &st) == 0 && S_ISREG(st.st_mode))
        head.reserve(static_cast<std::size_t>(st.st_size) + 1);
    std::unique_ptr<char[]> chunk(new char[256 * 1024]);
    while (!eof) {
        const ssize_t n = input.Read(chunk.get(), 256 * 1024, error);
        if (n < 0)
            return false;
        eof = n == 0;
        if (head.size() + static_cast<std::size_t>(n) > kMaxMessageBytes) {
            error = input.Name() + ": " + kMaxMessageText;
            return false;
        }
        head.append(chunk.get(), static_cast<std::size_t>(n));
    }
    CMailOptions mail = MailOptionsFrom(options);
    std::string out;
    CMessageResult result;
    try {
        if (options.mode == RepairMode::Diagnose) {
            // What auto would do, said the way diagnose says it: nothing written but the listing.
            mail.attachmentsDir.clear();
            mail.message = false;
            mail.toUtf8 = true;
            if (!ProcessMessage(head, mail, out, result, error))
                return false;
            std::string_view reading = out;
            const std::size_t start = reading.find_first_not_of('\n');
            reading = start == std::string_view::npos ? std::string_view() : reading.substr(start);
            std::string listing = "message  read as a message: its headers and parts by their labels  " +
                                  std::string(reading.substr(0, reading.find('\n'))) + "\n";
            for (const std::string& r : result.repairs)
                listing += "  " + r + "\n";
            if (!options.toUtf8)
                listing = WriteTextFile(EncodeUtf8ToCp932(listing));
            return output.Write(listing, error);
        }
        if (options.explain)
            std::fprintf(stderr, "kevo-repair: read as a message: its headers and parts by their labels\n");
        if (!ProcessMessage(head, mail, out, result, error))
            return false;
    } catch (const std::bad_alloc&) {
        error = input.Name() + ": too large to repair in the memory there is";
        return false;
    }
    if (result.unmappable > 0) {
        std::fprintf(stderr, "kevo-repair: %zu %s that Shift-JIS cannot hold written as \"?\"\n",
                     result.unmappable, result.unmappable == 1 ? "character" : "characters");
    }
    if (options.verbose) {
        for (const std::string& r : result.repairs)
            std::fprintf(stderr, "kevo-repair: %s\n", r.c_str());
    }
    return output.Write(out, error);
}

bool ProcessMessage(std::string_view bytes, const CMailOptions& options, std::string& out,
                    CMessageResult& result, std::string& error) {
    const Message message(bytes);
    std::vector<std::string> notes;
    if (options.message) {
        RewriteReport report;
        out = RewriteMessage(message, &report);
        notes = std::move(report.notes);
        result.changed = out != bytes;
    } else {
        const std::string text = ReadingForm(message, &notes);
        if (options.toUtf8) {
            out = CrLfToLf(text);
        } else {
            EncodeStats stats;
            out = WriteTextFile(EncodeUtf8ToCp932(CrLfToLf(text), &stats));
            result.unmappable = stats.unmappable;
        }
        result.changed = true;
    }
    for (std::size_t i = 0; i < message.Size(); ++i) {
        for (const Defect& d : message.At(i).defects)
            notes.push_back(d.Text());
    }
    result.repairs = std::move(notes);

    if (!options.attachmentsDir.empty()) {
        std::size_t number = 0;
        for (const Attachment& a : Attachments(message)) {
            const std::string path = WriteAttachment(options.attachmentsDir, a.name, ++number,
                                                     DecodedBody(message.At(a.index)), error);
            if (path.empty())
                return false;
            std::fprintf(stderr, "kevo-repair: attachment written: %s\n", path.c_str());
        }
    }
    return true;
}

} // namespace kevo
