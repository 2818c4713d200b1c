// kevo-repair, the process, against the reference: each mode reads a file as the editor opens it,
// runs its repair and writes as the editor saves; --raw runs the repair alone. The inputs are long
// enough to cross the tool's read buffers at unplanned places, and mix the pieces that carry state
// across a cut (escapes, pairs, line breaks, groups, zero bytes, 0x1A).

#include "Reference.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ref = kevo::reference;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Mix(const std::vector<std::string>& pieces, std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size)
        s += pieces[rng() % pieces.size()];
    return s;
}

struct Mode {
    const char* name;
    std::vector<std::string> pieces;
    std::function<std::string(const std::string&)> repair; // the repair alone
    bool text;                                             // read and written as text
};

std::string Bytes(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

TEST(KevoRepairMatchesReference, EveryModeWholeAndRaw) {
    const std::vector<std::string> jisPieces = {
        "=1B$B", "=1B(I", "=1B(J", "=1B(B", "=1B$@", "$3$s", "=",     "1",    "B",
        "$",     "(",     "abc ",  "\r\n",  "\n",    "\r",   "=\r\n", "\x82", std::string(1, '\0')};
    const std::vector<std::string> b64Pieces = {"GyRCJDMkcyRLJEEkTxsoSg==",
                                                "QUJD",
                                                "QQ==",
                                                "QUI=",
                                                "gqCCooKk",
                                                "Gw==",
                                                "\r\n",
                                                "\n",
                                                "\r",
                                                "Q",
                                                " ",
                                                "=",
                                                std::string(1, '\0')};
    // Quoted-printable JIS: read as such while no stray "=" comes in the window.
    const std::vector<std::string> qpPieces = {"=1B$B", "=1B(B", "=1B(I", "$3$s", "=3D", "12",
                                               "=\r\n", "abc ",  "\r\n",  "=20",  "=\n", "\x1B$B"};
    const std::vector<Mode> modes = {
        {"jis", jisPieces, [](const std::string& s) { return ref::DecodeJisMail(s); }, true},
        {"jis", qpPieces, [](const std::string& s) { return ref::DecodeJisMail(s); }, true},
        {"base64-jis", b64Pieces,
         [](const std::string& s) {
             return ref::DecodeEscapedJis(ref::DecodeBase64ToEscapedJis(s));
         },
         true},
        {"base64-sjis", b64Pieces, [](const std::string& s) { return ref::DecodeBase64ToText(s); },
         true},
        {"binary", b64Pieces,
         [](const std::string& s) { return Bytes(ref::DecodeBase64ToBytes(s)); }, false},
    };

    char tmpl[] = "/tmp/kevo-match-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string in = dir + "/in", out = dir + "/out";
    unsigned seed = 1;
    for (const Mode& mode : modes) {
        for (std::size_t size : {1000u, 300'000u, 700'000u}) {
            SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(size) + " bytes");
            std::string input = Mix(mode.pieces, size, ++seed);
            if (size > 600'000)
                input[600'000] = '\x1A'; // the text ends there; the tool must stop reading it
            std::ofstream(in, std::ios::binary) << input;

            const std::string loaded = ref::ReadTextFile(input);
            const std::string want =
                mode.text ? ref::WriteTextFile(mode.repair(loaded)) : mode.repair(loaded);
            const std::string cmd =
                std::string(KEVO_REPAIR_PATH) + " " + mode.name + " " + in + " -o " + out;
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            EXPECT_TRUE(ReadAll(out) == want) << "differs from the reference";

            ASSERT_EQ(std::system((cmd + " --raw").c_str()), 0) << cmd << " --raw";
            EXPECT_TRUE(ReadAll(out) == mode.repair(input)) << "--raw differs from the reference";
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
