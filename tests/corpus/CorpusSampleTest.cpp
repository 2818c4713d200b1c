// The sample of the repair corpus: each kind of garbling, repaired by `kevo-repair auto --to utf-8`
// without being told which it is, must give back the text exactly (see make-corpus.py for the
// meaning of .want and .alt).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard output of `kevo-repair auto --to utf-8 input`; false when it did not run or failed.
bool RepairAuto(const fs::path& input, const fs::path& outPath, std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string path = input.string();
    std::vector<char*> argv{const_cast<char*>(KEVO_REPAIR_PATH),
                            const_cast<char*>("auto"),
                            const_cast<char*>("--to"),
                            const_cast<char*>("utf-8"),
                            path.data(),
                            nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, KEVO_REPAIR_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    out = ReadAll(outPath);
    return true;
}

std::size_t CharLength(char lead) {
    const auto c = static_cast<unsigned char>(lead);
    return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

constexpr std::string_view kLost = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// Where the garbling destroyed bytes, .want holds U+FFFD for each lost character; each may be
// given back right or stand in a run of U+FFFD, any number of them for any number of lost
// characters in a row (a repair writes one per unreadable sequence, not per character).
bool MatchesLost(std::string_view got, std::string_view want, std::string_view original) {
    std::size_t g = 0, w = 0, o = 0;
    bool afterLost = false;
    while (w < want.size() && o < original.size()) {
        const std::size_t wantLen = CharLength(want[w]), originalLen = CharLength(original[o]);
        if (want.substr(w, wantLen) != kLost) {
            if (got.substr(g, wantLen) != want.substr(w, wantLen))
                return false;
            g += wantLen;
            afterLost = false;
        } else if (got.substr(g, originalLen) == original.substr(o, originalLen)) {
            g += originalLen;
            afterLost = false;
        } else if (got.substr(g, kLost.size()) == kLost) {
            while (got.substr(g, kLost.size()) == kLost)
                g += kLost.size();
            afterLost = true;
        } else if (!afterLost) {
            return false;
        }
        w += wantLen;
        o += originalLen;
    }
    return g == got.size() && w == want.size();
}

std::vector<std::string> Kinds() {
    std::vector<std::string> kinds;
    for (const auto& entry : fs::directory_iterator(KEVO_CORPUS_SAMPLE))
        if (entry.is_directory())
            kinds.push_back(entry.path().filename().string());
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

class CorpusSample : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kevo-corpus-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    // Also after a failed assertion, which leaves the test body early.
    void TearDown() override {
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

TEST_P(CorpusSample, RepairedExactly) {
    const fs::path outPath = m_dir / "out";
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(fs::path(KEVO_CORPUS_SAMPLE) / GetParam()))
        if (entry.path().extension() == ".in")
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) {
        const std::string want = ReadAll(fs::path(input).replace_extension(".want"));
        const fs::path altPath = fs::path(input).replace_extension(".alt");
        const bool hasAlt = fs::exists(altPath);
        const std::string alt = hasAlt ? ReadAll(altPath) : std::string();
        std::string got;
        ASSERT_TRUE(RepairAuto(input, outPath, got)) << input << ": kevo-repair failed";
        const bool exact =
            got == want || (hasAlt && got == alt) ||
            (hasAlt && want.find(kLost) != std::string::npos && MatchesLost(got, want, alt));
        EXPECT_TRUE(exact) << input << "\n  want: " << want << "  got:  " << got;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CorpusSample, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (auto& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
