#pragma once
// The command line of kevo-repair.

#include <string>
#include <vector>

namespace kevo {

enum class RepairMode {
    Jis,
    Base64Jis,
    Base64Sjis,
    Binary,
    Auto,     // the best repair by diagnosis
    Diagnose, // the ranked candidates, one line each
};

struct CRepairOptions {
    RepairMode mode = RepairMode::Jis;
    std::string input = "-"; // "-" is standard input
    std::string output;      // empty is standard output
    bool raw = false;
    bool toUtf8 = false;
    bool explain = false; // auto: the chosen chain and the runners-up on standard error
    // Whole messages (auto; see MessageMode.h).
    std::vector<std::string> inputs; // every FILE given; `input` is the first
    std::string attachmentsDir;
    std::string outputDir;
    bool message = false;
    bool inPlace = false;
    bool verbose = false;
    bool followLinks = false;
    unsigned jobs = 0; // 0: every core
    bool help = false;
    bool version = false;
};

// False with `error` set on a usage error.
bool ParseRepairOptions(int argc, char** argv, CRepairOptions& options, std::string& error);

extern const char* const kRepairUsage;

} // namespace kevo
