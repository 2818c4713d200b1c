#pragma once
// File names for attachments, which come from whoever sent the message: nothing in them may
// choose where a file goes or how a command reads it.

#include <cstddef>
#include <string>
#include <string_view>

namespace kevo {

// A decoded attachment name -> a name to create inside the attachments folder: no "/", "\\",
// "..", control characters, leading "-" or "."; at most 200 bytes, cut between characters, the
// extension kept. An empty result becomes "attachment-N.bin" (N = `number`).
std::string SafeFileName(std::string_view name, std::size_t number);

// "name.ext" -> "name (n).ext"; a name without extension -> "name (n)".
std::string NumberedName(std::string_view name, int n);

} // namespace kevo
