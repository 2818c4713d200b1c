#pragma once
// The input and output ends of kevo-repair: plain read(2)/write(2) on descriptors, and the atomic
// writer for an output that is a regular file.

#include "AtomicFile.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace kevo {

class CInput {
public:
    CInput() = default;
    ~CInput();
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // "-" is standard input. A folder is refused; pipes and devices are read as a stream.
    bool Open(const std::string& path, std::string& error);
    // Bytes read, 0 at the end, -1 with `error` set.
    ssize_t Read(char* buffer, std::size_t size, std::string& error);
    bool IsRegular() const { return m_regular; }
    // What the descriptor was when opened: a caller compares it with what it saw before.
    const struct stat& Stat() const { return m_stat; }
    int Descriptor() const { return m_fd; }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_owned = false;
    bool m_regular = false;
    struct stat m_stat {};
};

class COutput {
public:
    COutput() = default;
    ~COutput();
    COutput(const COutput&) = delete;
    COutput& operator=(const COutput&) = delete;

    // Empty is standard output. A regular file, or a name that does not exist yet, is written
    // through a temporary file and put in place by Commit() as the writer's save policy says
    // (AtomicFile.h); anything else (/dev/null, a FIFO, /dev/stdout) is written directly and
    // never replaced.
    bool Open(const std::string& path, std::string& error);
    bool IsTerminal() const;
    bool Write(std::string_view bytes, std::string& error);
    bool Commit(std::string& error);
    // The temporary file of an atomic output while it is being written, else empty.
    std::string TempPath() const { return m_atomic ? m_atomic->TempPath() : std::string(); }
    // Whether this output is the open file `fd` reads from (a regular file only).
    bool IsSameFileAs(int fd) const;

private:
    std::string m_name;
    std::unique_ptr<AtomicFileWriter> m_atomic;
    int m_fd = -1;
    bool m_owned = false;
};

} // namespace kevo
