/*
 * Turns a parsed message into text for reading and lists its attachments. WriteReadingForm walks
 * the parts in index order, gathering its output in a BlockWriter over the caller's sink, then
 * walks them again for the attachment lines. IsAttachment decides both that listing and what
 * Attachments returns, so the two name the same parts. ReadingForm is the same run with a sink
 * that appends to a string.
 */
#include "Reading.h"

#include "Decode.h"

namespace kevo {
namespace {

// Report parts are text a reader wants in a bounce, though their type is not text/*.
bool IsReport(const Part& part) {
    return part.Kind() == PartKind::Leaf && IsReportType(part.Mime());
}

// The answer covers the whole message, enclosed ones included: a single text/plain part anywhere
// keeps text of other types out of the reading form.
bool HasPlainText(const Message& message) {
    for (std::size_t i = 0; i < message.Size(); ++i) {
        if (message.At(i).IsText() && message.At(i).Mime() == MimeType::TextPlain)
            return true;
    }
    return false;
}

// Lines come in the order of kShown, whatever order the message has them in; an absent field gives
// no line.
void AppendHeaders(const Part& part, std::string& out) {
    static constexpr std::string_view kShown[] = {"Date", "From", "To", "Cc", "Subject"};
    for (std::string_view name : kShown) {
        if (!part.Find(name))
            continue;
        out += name;
        out += ": ";
        out += DecodedHeader(part, name);
        out += '\n';
    }
}

// Neither text to show nor a container.
bool IsAttachment(const Part& part) {
    return part.Kind() == PartKind::Leaf && !part.IsText() && !IsReport(part);
}

std::string Size(std::size_t n, const ReadingLabels& labels) {
    std::string digits = std::to_string(n);
    // Going from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
    // then at 1, giving 1,234,567. Three digits or fewer start at 0 or below and stay as they are.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    std::string text = n == 1 ? labels.byteOne : labels.bytesMany;
    if (const std::size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, digits);
    return text;
}

} // namespace

std::vector<Attachment> Attachments(const Message& message) {
    std::vector<Attachment> out;
    for (std::size_t i = 0; i < message.Size(); ++i) {
        if (IsAttachment(message.At(i)))
            out.push_back({i, AttachmentName(message.At(i))});
    }
    return out;
}

void WriteReadingForm(const Message& message, const MailSink& sink,
                      std::vector<std::string>* notes, const ReadingLabels& labels) {
    // Its destructor flushes, so the last block reaches the sink only when this function returns.
    BlockWriter out(sink);
    std::string head;
    AppendHeaders(message.Root(), head);
    out += head;
    const bool plainOnly = HasPlainText(message);
    bool anyAttachment = false;
    for (std::size_t i = 0; i < message.Size(); ++i) {
        const Part part = message.At(i);
        // Part 0 is left out because its headers were written above. An enclosed message's own
        // headers sit on its first child, and its parts get their own turns in this loop.
        if (i > 0 && part.Kind() == PartKind::Message) {
            head = "\n--- " + labels.enclosedMessage + " ---\n";
            AppendHeaders(message.At(part.FirstChild()), head);
            out += head;
            continue;
        }
        anyAttachment = anyAttachment || IsAttachment(part);
        const bool text = part.IsText() && (!plainOnly || part.Mime() == MimeType::TextPlain);
        // A text/html part passed over for a plain one is not listed below either, since
        // IsAttachment rules out text.
        if (!text && !IsReport(part))
            continue;
        head = "\n--- ";
        head += part.Type();
        const std::string_view label = part.Charset();
        if (!label.empty()) {
            head += " (";
            head += label;
            head += ")";
        }
        head += " ---\n";
        out += head;
        // A large text read by its label goes out as it is decoded, not held whole first.
        if (text && part.BodySize() >= message.LargeBody()) {
            // No note is made on this path, as the label was followed; without a charset here the
            // part is decoded whole below.
            if (const std::optional<Charset> cs = ReadsAsLabelled(message, i)) {
                // Starts as a line break so that a text yielding no pieces gets none added, as
                // with an empty body below.
                char last = '\n';
                ReadTextAsLabelled(part, *cs, [&](std::string_view piece) {
                    out += piece;
                    last = piece.back();
                });
                if (last != '\n')
                    out += '\n';
                continue;
            }
        }
        std::string how;
        std::string body = text ? DecodeTextPart(message, i, &how) : DecodedBody(part);
        if (!how.empty() && notes)
            notes->push_back(how);
        out += body;
        if (!body.empty() && body.back() != '\n')
            out += '\n';
    }
    // Named one by one, not gathered first: a message may hold a great many.
    if (anyAttachment) {
        out += "\n--- " + labels.attachments + " ---\n";
        for (std::size_t i = 0; i < message.Size(); ++i) {
            const Part part = message.At(i);
            if (!IsAttachment(part))
                continue;
            const std::string name = AttachmentName(part);
            head = name.empty() ? labels.noName : name;
            head += " (";
            head += part.Type();
            head += ", " + Size(DecodedSize(part), labels) + ")\n";
            out += head;
        }
    }
}

std::string ReadingForm(const Message& message, std::vector<std::string>* notes,
                        const ReadingLabels& labels) {
    std::string out;
    WriteReadingForm(message, [&out](std::string_view piece) { out += piece; }, notes, labels);
    return out;
}

} // namespace kevo
