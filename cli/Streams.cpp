/*
 * Opens, reads, writes and closes the descriptors at both ends of a run, turning each failed
 * system call into a message that starts with the stream's name. Input is one descriptor, checked
 * with fstat once it is open. Output takes one of two routes, chosen at opening: a descriptor
 * written directly, or an atomic writer that holds the bytes until the commit. Writes and the
 * commit follow that choice, so a successful open must come first and the commit last.
 */
#include "Streams.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kevo {

namespace {

// The error number comes in as an argument, so errno is read before building the string can change
// it.
std::string Describe(const std::string& name, int err) {
    return name + ": " + std::strerror(err);
}

// Names that stand for a descriptor this process already has. They are written through that
// descriptor, as the shell's redirection made it (offset and append mode included); opening the
// name afresh would start a regular file over from its first byte.
int InheritedDescriptor(std::string_view path) {
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.substr(0, prefix.size()) != prefix)
            continue;
        std::string_view digits = path.substr(prefix.size());
        int fd = -1;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        // The whole rest of the name must be a number: "/dev/fd/1x" stops at the x, "/dev/fd/" has
        // no digits, and "-1" parses but is negative. Such names fall through and are treated as
        // ordinary paths.
        if (ec == std::errc() && end == digits.data() + digits.size() && fd >= 0)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, std::string_view bytes, int& err) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        // A pipe or terminal may take only part: if 4 of 10 bytes went out, the next round offers
        // the other 6.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

CInput::~CInput() {
    if (m_owned && m_fd >= 0)
        ::close(m_fd);
}

bool CInput::Open(const std::string& path, std::string& error) {
    if (path == "-") {
        m_name = "standard input";
        m_fd = STDIN_FILENO;
    } else {
        m_name = path;
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            error = Describe(m_name, errno);
            return false;
        }
        // Set only for a descriptor opened here, so the destructor leaves standard input open.
        m_owned = true;
    }
    if (::fstat(m_fd, &m_stat) != 0) {
        error = Describe(m_name, errno);
        return false;
    }
    // Opening a folder read-only succeeds, so it has to be refused here rather than at the first
    // read.
    if (S_ISDIR(m_stat.st_mode)) {
        error = Describe(m_name, EISDIR);
        return false;
    }
    m_regular = S_ISREG(m_stat.st_mode);
    // A larger read-ahead pays only on a file read in many chunks; an archive's messages are one.
    if (m_regular && m_stat.st_size > 1024 * 1024)
        (void)::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

ssize_t CInput::Read(char* buffer, std::size_t size, std::string& error) {
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error = Describe(m_name, errno);
            return -1;
        }
    }
}

COutput::~COutput() {
    if (m_owned && m_fd >= 0)
        ::close(m_fd);
}

bool COutput::Open(const std::string& path, std::string& error) {
    if (path.empty() || path == "-") {
        m_name = "standard output";
        m_fd = STDOUT_FILENO;
        return true;
    }
    m_name = path;
    if (int fd = InheritedDescriptor(path); fd >= 0) {
        // The duplicate shares offset and append mode with the original, yet can be closed on its
        // own. Numbers start at 3, clear of the standard descriptors.
        m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (m_fd < 0) {
            error = Describe(m_name, errno);
            return false;
        }
        m_owned = true;
        return true;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a device counts as the device. If stat fails, the
    // path goes to the atomic writer, whose own error is reported.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = Describe(m_name, EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            m_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (m_fd < 0) {
                error = Describe(m_name, errno);
                return false;
            }
            m_owned = true;
            return true;
        }
    }
    m_atomic = std::make_unique<AtomicFileWriter>(path);
    if (!m_atomic->Open()) {
        error = m_atomic->Error();
        return false;
    }
    return true;
}

// Device and inode together identify a file whatever name or redirection led to it. An atomic
// output answers false, as its bytes go to the writer and not to a descriptor held here.
bool COutput::IsSameFileAs(int fd) const {
    struct stat in {
    }, out{};
    if (m_atomic || m_fd < 0 || ::fstat(fd, &in) != 0 || ::fstat(m_fd, &out) != 0)
        return false;
    return S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool COutput::IsTerminal() const {
    return !m_atomic && m_fd >= 0 && ::isatty(m_fd);
}

bool COutput::Write(std::string_view bytes, std::string& error) {
    if (bytes.empty())
        return true;
    if (m_atomic) {
        if (m_atomic->Write(bytes))
            return true;
        error = m_atomic->Error();
        return false;
    }
    int err = 0;
    if (WriteAll(m_fd, bytes, err))
        return true;
    error = Describe(m_name, err);
    return false;
}

bool COutput::Commit(std::string& error) {
    if (m_atomic) {
        if (m_atomic->Commit())
            return true;
        error = m_atomic->Error();
        return false;
    }
    if (m_owned) {
        int fd = m_fd;
        // Cleared before closing, so the destructor cannot close the same number again.
        m_fd = -1;
        // Close can report a delayed write error, so its result counts. After EINTR Linux has
        // already released the descriptor, so it is neither retried nor reported.
        if (::close(fd) != 0 && errno != EINTR) {
            error = Describe(m_name, errno);
            return false;
        }
    }
    return true;
}

} // namespace kevo
