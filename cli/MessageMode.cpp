/*
 * Repairs one mail message held in memory and passes the result to a sink, either as the repaired
 * message or as its reading form. RepairMessage does the work: attachments first, then the text,
 * then the list of repairs. StreamMessage wraps the sink to learn whether the output equals the
 * input, and ProcessMessage collects that stream in a string. RunMessageInput reads the rest of a
 * single input, then either prints the diagnose listing or writes straight to the output.
 */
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
namespace {

// The reading form as written: LF alone in UTF-8, or code page 932 with CR LF. A piece at a time,
// each the same as the whole would give: a CR at the end of a piece waits for what follows it,
// and the encoder holds a character cut between pieces.
class ReadingOutput {
public:
    // The sink is kept by reference, so it must outlive this object.
    ReadingOutput(bool utf8, const MailSink& sink) : m_utf8(utf8), m_sink(sink) {}

    void Feed(std::string_view piece) {
        m_lf.assign(piece);
        m_toLf.Convert(m_lf, 0);
        Lf(m_lf, false);
    }
    // Call once after the last piece: a held CR or a character cut short comes out only here.
    void Finish() {
        m_lf.clear();
        m_toLf.Finish(m_lf);
        Lf(m_lf, true);
    }
    // Stays zero for UTF-8 output, because Lf then returns before it feeds the encoder.
    std::size_t Unmappable() const { return m_encoder.Stats().unmappable; }

private:
    void Lf(std::string_view lf, bool last) {
        if (m_utf8) {
            if (!lf.empty())
                m_sink(lf);
            return;
        }
        m_encoded.clear();
        m_encoder.Feed(lf, m_encoded);
        if (last)
            m_encoder.Finish(m_encoded);
        m_out.clear();
        m_toCrLf.Feed(m_encoded, m_out);
        // The encoder may have held back all of a short piece. Skipping the empty result matters
        // to StreamMessage, which takes any call of its sink as output begun.
        if (!m_out.empty())
            m_sink(m_out);
    }

    bool m_utf8;
    const MailSink& m_sink;
    CrLfToLfConverter m_toLf;
    TextFileWriter m_toCrLf;
    Utf8ToCp932Encoder m_encoder;
    std::string m_lf, m_encoded, m_out;
};

// One message -> `sink`, attachments written first when asked.
bool RepairMessage(std::string_view bytes, const CMailOptions& options, const MailSink& sink,
                   CMessageResult& result, std::string& error) {
    const Message message(bytes);
    if (!options.attachmentsDir.empty()) {
        std::size_t number = 0;
        for (const Attachment& a : Attachments(message)) {
            const Part part = message.At(a.index);
            // The inner sink hides the outer one of the same name, so the decoded body goes to the
            // attachment's file and not into the message output.
            const std::string path = WriteAttachment(
                options.attachmentsDir, a.name, ++number,
                [&part](const MailSink& sink) { ReadDecodedBody(part, sink); }, error);
            // Returns before the outer sink has received anything, so the caller sees a failure
            // with no output begun. Attachments already written are not removed here.
            if (path.empty())
                return false;
            std::fprintf(stderr, "kevo-repair: attachment written: %s\n", path.c_str());
        }
    }
    std::vector<std::string> notes;
    if (options.message) {
        RewriteReport report;
        WriteMessage(message, sink, &report);
        notes = std::move(report.notes);
    } else {
        ReadingOutput reading(options.toUtf8, sink);
        WriteReadingForm(message, [&reading](std::string_view piece) { reading.Feed(piece); },
                         &notes);
        reading.Finish();
        result.unmappable = reading.Unmappable();
        // The reading form counts as a change without any comparison. For a repaired message,
        // StreamMessage decides instead.
        result.changed = true;
    }
    for (std::size_t i = 0; i < message.Size(); ++i) {
        for (const Defect& d : message.At(i).Defects())
            notes.push_back(d.Text());
    }
    result.repairs = std::move(notes);
    return true;
}

} // namespace

// The mode and the explain flag are not carried over; RunMessageInput reads them from the original
// options.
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
    // stat follows links, so a link to a folder counts as a folder. A path that cannot be examined
    // gives false here and no error.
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
        // Checked before appending, so the loop never grows head past the limit.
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
            // The reading form is asked for in UTF-8 whatever the user chose, because the listing
            // is put together in UTF-8 and converted as a whole at the end.
            mail.message = false;
            mail.toUtf8 = true;
            if (!ProcessMessage(head, mail, out, result, error))
                return false;
            std::string_view reading = out;
            // Finds the first line that is not blank: "\n\nSubject: x\nBody" gives "Subject: x". A
            // reading with nothing but line breaks gives an empty string.
            const std::size_t start = reading.find_first_not_of('\n');
            reading = start == std::string_view::npos ? std::string_view() : reading.substr(start);
            std::string listing = "message  read as a message: its headers and parts by their labels  " +
                                  std::string(reading.substr(0, reading.find('\n'))) + "\n";
            for (const std::string& r : result.repairs)
                listing += "  " + r + "\n";
            // Tests the user's own choice, since mail.toUtf8 was forced to true above.
            if (!options.toUtf8)
                listing = WriteTextFile(EncodeUtf8ToCp932(listing));
            return output.Write(listing, error);
        }
        if (options.explain)
            std::fprintf(stderr, "kevo-repair: read as a message: its headers and parts by their labels\n");
        // Written as it is made: a message of many parts is not held twice over.
        bool written = true;
        // The sink returns nothing, so a failed write is remembered in written. The && then skips
        // later writes, which keeps the first error, though RepairMessage itself runs on to its
        // end.
        const MailSink sink = [&](std::string_view piece) {
            written = written && output.Write(piece, error);
        };
        if (!RepairMessage(head, mail, sink, result, error) || !written)
            return false;
    } catch (const std::bad_alloc&) {
        error = input.Name() + ": too large to repair in the memory there is";
        return false;
    }
    // Only the reading form in Shift-JIS can get here with a count above zero.
    if (result.unmappable > 0) {
        std::fprintf(stderr, "kevo-repair: %zu %s that Shift-JIS cannot hold written as \"?\"\n",
                     result.unmappable, result.unmappable == 1 ? "character" : "characters");
    }
    if (options.verbose) {
        for (const std::string& r : result.repairs)
            std::fprintf(stderr, "kevo-repair: %s\n", r.c_str());
    }
    return true;
}

bool StreamMessage(std::string_view bytes, const CMailOptions& options, const MailSink& sink,
                   CMessageResult& result, std::string& error, bool& begun) {
    begun = false;
    // Whether the message came out as it went in, found as it goes out.
    std::size_t at = 0;
    bool same = true;
    const MailSink compared = [&](std::string_view piece) {
        begun = true;
        // The size test comes before substr, which throws when at lies past the end. For input
        // "abcd", the pieces "ab" and "cd" keep same true.
        same = same && at + piece.size() <= bytes.size() && bytes.substr(at, piece.size()) == piece;
        at += piece.size();
        sink(piece);
    };
    if (!RepairMessage(bytes, options, compared, result, error))
        return false;
    // Output that stops early matches as far as it goes, so the lengths must agree too: "ab" from
    // "abcd" leaves same true but at is 2, not 4.
    if (options.message)
        result.changed = !same || at != bytes.size();
    return true;
}

bool ProcessMessage(std::string_view bytes, const CMailOptions& options, std::string& out,
                    CMessageResult& result, std::string& error) {
    // What out held before is dropped. On failure it may hold the part made so far, because begun
    // is not handed on to the caller.
    out.clear();
    bool begun = false;
    return StreamMessage(bytes, options, [&out](std::string_view piece) { out += piece; }, result,
                         error, begun);
}

} // namespace kevo
