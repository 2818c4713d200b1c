#pragma once
// Attachments written into a folder the user names, under names taken from the message: what
// `kevo-repair auto --attachments` and the editor's export share.

#include "Output.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kevo {

// Writes `bytes` into `dir` (created if missing) under a safe form of `name` (SafeFileName), never
// replacing a file: "name (2).ext" and so on, each created with O_EXCL. Returns the path written,
// or empty with `error` set.
std::string WriteAttachment(const std::string& dir, std::string_view name, std::size_t number,
                            std::string_view bytes, std::string& error);
// The same, its bytes given in pieces by `produce` to the sink it is handed: an attachment of any
// size is written without being held whole.
std::string WriteAttachment(const std::string& dir, std::string_view name, std::size_t number,
                            const std::function<void(const MailSink&)>& produce,
                            std::string& error);

} // namespace kevo
