#pragma once
// The command line of kevo-repair.

#include <string>

namespace kevo {

enum class RepairMode { Jis, Base64Jis, Base64Sjis, Binary };

struct CRepairOptions {
    RepairMode mode = RepairMode::Jis;
    std::string input = "-"; // "-" is standard input
    std::string output;      // empty is standard output
    bool raw = false;
    bool toUtf8 = false;
    bool help = false;
    bool version = false;
};

// False with `error` set on a usage error.
bool ParseRepairOptions(int argc, char** argv, CRepairOptions& options, std::string& error);

extern const char* const kRepairUsage;

} // namespace kevo
