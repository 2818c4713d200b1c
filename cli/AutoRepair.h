#pragma once
// kevo-repair auto and diagnose: the repair found by diagnosis.
//
// An input that fits kWholeLimit is read whole and repaired as the editor repairs it. A longer
// one is diagnosed on its head (kHeadWindow, cut at a line end); the parts before the last one
// the head shows are written from the diagnosis, and the last part, which is where the rest of
// the input belongs, streams through the chain the diagnosis chose for it, with bounded memory
// and the same bytes as a whole run.

#include "Options.h"
#include "Streams.h"

#include <cstddef>
#include <string>

namespace kevo {

inline constexpr std::size_t kWholeLimit = 1u << 20;
inline constexpr std::size_t kHeadWindow = 256u << 10;

// Reads `input` and writes to `output` (not committed). False with `error` on a read or write
// failure. Notes for the user (--explain, characters Shift-JIS cannot hold) go to standard error.
bool RunAuto(const CRepairOptions& options, CInput& input, COutput& output, std::string& error);

} // namespace kevo
