// Where the results of a run go: files through the atomic writer, -o or standard output; the
// folders under --output-dir, made without following links; the locks on an mbox replaced.

#include "BatchParts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kevo::batch {

bool CMailboxLock::Take(const std::string& path, int fd, bool& busy, std::string& error) {
    busy = false;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string dotLock = std::string(real) + ".lock";
    std::free(real);
    // Delivery holds its locks for moments; a lock held longer is someone's, and is left be.
    constexpr int kTries = 10;
    for (int attempt = 0;; ++attempt) {
        const int lfd =
            ::open(dotLock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (lfd >= 0) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            (void)!::write(lfd, pid.data(), pid.size());
            ::close(lfd);
            m_dotLock = dotLock;
            break;
        }
        if (errno == EACCES || errno == EROFS || errno == EPERM)
            break;
        if (errno != EEXIST) {
            error = dotLock + ": " + std::strerror(errno);
            return false;
        }
        if (RemoveStaleDotLock(dotLock))
            continue;
        if (attempt + 1 == kTries || g_stop) {
            busy = true;
            error = dotLock + " exists";
            return false;
        }
        ::usleep(200 * 1000);
    }
    // The same file reopened for writing: an fcntl write lock needs a descriptor that may write.
    m_fd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        error = path + ": " + std::strerror(errno);
        Release();
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(m_fd, F_SETLK, &lock) == 0)
            return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            error = path + ": " + std::strerror(errno);
            Release();
            return false;
        }
        if (attempt + 1 == kTries || g_stop) {
            busy = true;
            error = path + " is locked";
            Release();
            return false;
        }
        ::usleep(200 * 1000);
    }
}

// A lock left by a program that was killed would keep the mbox from every later run: one
// whose process is gone (it names its pid, as ours does) or that is older than any delivery
// takes is removed, as mail programs remove stale locks.
bool CMailboxLock::RemoveStaleDotLock(const std::string& dotLock) {
    constexpr time_t kStaleSeconds = 5 * 60;
    const int fd = ::open(dotLock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT; // gone meanwhile: try again
    struct stat st {};
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return false;
    char* end = nullptr;
    const long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
    const bool deadOwner =
        pid > 0 && end && *end == '\n' && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (!deadOwner && ::time(nullptr) - st.st_mtime < kStaleSeconds)
        return false;
    return ::unlink(dotLock.c_str()) == 0;
}

void CMailboxLock::Release() {
    if (m_fd >= 0) {
        ::close(m_fd); // drops the fcntl lock
        m_fd = -1;
    }
    if (!m_dotLock.empty()) {
        ::unlink(m_dotLock.c_str());
        m_dotLock.clear();
    }
}

// Another user who may write the output tree cannot send a result elsewhere by planting a link.
bool MakeOutputFolders(const fs::path& root, const fs::path& relative, std::string& error) {
    // The output folder itself is the user's to name, a link or not.
    std::error_code ec;
    if (!fs::create_directories(root, ec) && ec) {
        error = root.string() + ": " + ec.message();
        return false;
    }
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = root.string() + ": " + std::strerror(errno);
        return false;
    }
    fs::path done = root;
    for (const fs::path& part : relative) {
        done /= part;
        if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = done.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        const int next =
            ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        struct stat st {};
        const bool link = next < 0 && ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(st.st_mode);
        ::close(fd);
        if (next < 0) {
            error =
                done.string() + ": " +
                (link ? std::string("a symbolic link; not written through") : std::strerror(err));
            return false;
        }
        fd = next;
    }
    ::close(fd);
    return true;
}

bool CSink::OpenOutput(const std::string& output, const CInput& input, std::string& error) {
    m_output = std::make_unique<COutput>();
    if (!m_output->Open(output, error))
        return false;
    if (input.IsRegular() && m_output->IsSameFileAs(input.Descriptor())) {
        error = input.Name() + ": input file is output file";
        return false;
    }
    return true;
}

bool CSink::OpenFile(const std::string& target, bool followLinks, mode_t umask,
                     std::string& error) {
    m_atomic = std::make_unique<AtomicFileWriter>(target);
    m_atomic->SetFollowLinks(followLinks);
    m_atomic->SetUmask(umask);
    m_atomic->SetDurable(false);
    if (!m_atomic->Open()) {
        error = m_atomic->Error();
        return false;
    }
    return true;
}

bool CSink::Write(std::string_view bytes, std::string& error) {
    if (m_output)
        return m_output->Write(bytes, error);
    if (m_atomic->Write(bytes))
        return true;
    error = m_atomic->Error();
    return false;
}

bool CSink::Commit(std::string& error) {
    if (m_output) {
        const bool ok = m_output->Commit(error);
        m_output.reset();
        return ok;
    }
    const bool ok = m_atomic->Commit();
    if (!ok)
        error = m_atomic->Error();
    m_changed = !ok && m_atomic->ChangedMeanwhile();
    m_atomic.reset();
    return ok;
}

void CSink::Abort() {
    m_output.reset();
    if (m_atomic) {
        m_atomic->Abort();
        m_atomic.reset();
    }
}

} // namespace kevo::batch
