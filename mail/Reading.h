#pragma once
// The reading form of a message: the headers a reader needs, decoded; every text part's text
// under a one-line title (text/plain where the message has it, other text parts where it has
// none); one line per attachment with its name, type and size. UTF-8 with LF line breaks.

#include "Message.h"
#include "Output.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kevo {

struct Attachment {
    std::size_t index; // the part
    std::string name;  // decoded, as the message gives it (may be empty or unsafe)
};

// Every part that is neither text to show nor a container: what --attachments writes.
std::vector<Attachment> Attachments(const Message& message);

// The words the reading form writes itself; English unless a caller (the window) gives others.
struct ReadingLabels {
    std::string enclosedMessage = "enclosed message";
    std::string attachments = "attachments";
    std::string noName = "(no name)";
    std::string byteOne = "%1 byte";   // %1: the size, digits grouped by ","
    std::string bytesMany = "%1 bytes";
};

// `notes`, when given, receives one line per text that was decoded otherwise than labelled.
std::string ReadingForm(const Message& message, std::vector<std::string>* notes = nullptr,
                        const ReadingLabels& labels = {});
// The same, passed to `sink` piece by piece as it is made.
void WriteReadingForm(const Message& message, const MailSink& sink,
                      std::vector<std::string>* notes = nullptr, const ReadingLabels& labels = {});

} // namespace kevo
