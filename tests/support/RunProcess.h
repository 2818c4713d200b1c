#pragma once
// Runs a program the way a user or a script does, for tests of the command-line tools: standard
// input from given bytes (a file, or a pipe fed in pieces), standard output and error captured,
// the exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kevo::test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProcessResult {
    int status = -1; // exit status, or -1 when killed by a signal
    std::string out;
    std::string err;
};

enum class Stdin {
    File, // the input written to a file first: a seekable regular file
    Pipe, // written into a pipe in odd-sized pieces, so reads end inside escapes and groups
    Null, // /dev/null
};

struct RunOptions {
    std::string input;
    Stdin how = Stdin::File;
    int stdoutFd = -1; // standard output goes there when given, else it is captured
    // Called with the child's pid once all piped input is written, before the pipe is closed.
    std::function<void(pid_t)> beforeEof;
};

// `scratch` is a folder for the captured streams and the input file.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::string& scratch, const RunOptions& options = {}) {
    const std::string inPath = scratch + "/.stdin", outPath = scratch + "/.stdout",
                      errPath = scratch + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    switch (options.how) {
    case Stdin::Pipe:
        // A child that stops reading must not kill the test with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        break;
    case Stdin::File:
        std::ofstream(inPath, std::ios::binary | std::ios::trunc) << options.input;
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
        break;
    case Stdin::Null:
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        break;
    }
    if (options.stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child gets SIGPIPE's default back, as a filter started from a shell has it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    EXPECT_EQ(rc, 0) << program << ": " << std::strerror(rc);
    if (options.how == Stdin::Pipe) {
        close(pipeFds[0]);
        const std::string& input = options.input;
        for (std::size_t pos = 0; rc == 0 && pos < input.size();) {
            const std::size_t n = std::min<std::size_t>(4093, input.size() - pos);
            const ssize_t w = write(pipeFds[1], input.data() + pos, n);
            if (w <= 0)
                break;
            pos += static_cast<std::size_t>(w);
        }
        if (rc == 0 && options.beforeEof)
            options.beforeEof(pid);
        close(pipeFds[1]);
    }
    ProcessResult r;
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    if (options.stdoutFd < 0)
        r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

} // namespace kevo::test
