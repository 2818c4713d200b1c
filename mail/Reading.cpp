#include "Reading.h"

#include "Decode.h"

namespace kevo {
namespace {

// Report parts are text a reader wants in a bounce, though their type is not text/*.
bool IsReport(const Part& part) {
    return part.kind == PartKind::Leaf && (part.type == "message/delivery-status" ||
                                           part.type == "message/disposition-notification" ||
                                           part.type == "message/global-delivery-status");
}

bool HasPlainText(const Message& message) {
    for (std::size_t i = 0; i < message.Size(); ++i) {
        if (IsTextPart(message.At(i)) && message.At(i).type == "text/plain")
            return true;
    }
    return false;
}

void AppendHeaders(const Part& part, std::string& out) {
    static constexpr std::string_view kShown[] = {"Date", "From", "To", "Cc", "Subject"};
    for (std::string_view name : kShown) {
        if (!part.headers.Find(name))
            continue;
        out += name;
        out += ": ";
        out += DecodedHeader(part, name);
        out += '\n';
    }
}

std::string Size(std::size_t n, const ReadingLabels& labels) {
    std::string digits = std::to_string(n);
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
        const Part& part = message.At(i);
        if (part.kind != PartKind::Leaf || IsTextPart(part) || IsReport(part))
            continue;
        out.push_back({i, AttachmentName(part)});
    }
    return out;
}

std::string ReadingForm(const Message& message, std::vector<std::string>* notes,
                        const ReadingLabels& labels) {
    std::string out;
    AppendHeaders(message.Root(), out);
    const bool plainOnly = HasPlainText(message);
    for (std::size_t i = 0; i < message.Size(); ++i) {
        const Part& part = message.At(i);
        if (i > 0 && part.kind == PartKind::Message) {
            out += "\n--- " + labels.enclosedMessage + " ---\n";
            AppendHeaders(message.At(part.children.front()), out);
            continue;
        }
        const bool text = IsTextPart(part) && (!plainOnly || part.type == "text/plain");
        if (!text && !IsReport(part))
            continue;
        out += "\n--- " + part.type;
        const std::string label = CharsetLabel(message, i);
        if (!label.empty())
            out += " (" + label + ")";
        out += " ---\n";
        std::string how;
        std::string body = text ? DecodeTextPart(message, i, &how) : DecodedBody(part);
        if (!how.empty() && notes)
            notes->push_back(how);
        out += body;
        if (!body.empty() && body.back() != '\n')
            out += '\n';
    }
    const std::vector<Attachment> attachments = Attachments(message);
    if (!attachments.empty()) {
        out += "\n--- " + labels.attachments + " ---\n";
        for (const Attachment& a : attachments) {
            const Part& part = message.At(a.index);
            out += (a.name.empty() ? labels.noName : a.name) + " (" + part.type + ", " +
                   Size(DecodedSize(part), labels) + ")\n";
        }
    }
    return out;
}

} // namespace kevo
