#include "AtomicFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kevo {

std::function<int(std::size_t)> AtomicFileWriter::s_writeFault;
std::function<std::string(int)> AtomicFileWriter::s_tempSuffix;
bool AtomicFileWriter::s_namedTempOnly = false;

namespace {

constexpr int kMaxNameAttempts = 100;
// Keeps "." + name + suffix within NAME_MAX even for the longest file names.
constexpr std::size_t kMaxTempStem = 200;
constexpr std::size_t kFaultChunk = 4096;

std::string RandomSuffix() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 12> raw{};
    std::size_t got = 0;
    while (got < raw.size()) {
        ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < raw.size()) {
        // No kernel randomness: still unique enough per process, and O_EXCL keeps it safe.
        static unsigned counter = 0;
        unsigned long mix = (static_cast<unsigned long>(getpid()) << 20) ^ ++counter ^
                            reinterpret_cast<std::uintptr_t>(&got);
        for (auto& b : raw) {
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
            b = static_cast<unsigned char>(mix >> 33);
        }
    }
    std::string s;
    for (unsigned char b : raw)
        s += kAlphabet[b % (sizeof kAlphabet - 1)];
    return s;
}

// Removes what earlier runs killed between naming their file and renaming it left beside the
// target: only our own regular files under the exact temporary pattern, and only once they are
// old enough that no save still running can own them (its rename follows its last write within
// moments). Without this every such kill would leave a hidden copy of the file for good.
void RemoveStaleTemps(const std::string& dir, const std::string& stem, const std::string& keep) {
    constexpr std::size_t kSuffixLength = 12;
    constexpr time_t kStaleSeconds = 10;
    const std::string prefix = stem.substr(stem.rfind('/') + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + kSuffixLength || name.compare(0, prefix.size(), prefix))
            continue;
        if (!std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; }))
            continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (path == keep || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_nlink != 1 || now - st.st_mtime < kStaleSeconds)
            continue;
        ::unlink(path.c_str());
    }
    ::closedir(d);
}

// The process umask, read without changing it where the kernel tells it.
mode_t CurrentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned mask = 0;
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(f);
                return static_cast<mode_t>(mask);
            }
        }
        std::fclose(f);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

void SplitPath(const std::string& path, std::string& dir, std::string& name) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

} // namespace

AtomicFileWriter::AtomicFileWriter(std::string path) : m_path(std::move(path)) {}

AtomicFileWriter::~AtomicFileWriter() {
    Abort();
}

bool AtomicFileWriter::Fail(int err, const char* cause) {
    if (m_errno == 0) {
        m_errno = err;
        m_error = m_path + ": " + (cause ? cause : std::strerror(err));
    }
    RemoveTemp();
    return false;
}

void AtomicFileWriter::RemoveTemp() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

bool AtomicFileWriter::Open() {
    if (m_fd >= 0 || m_committed || m_errno != 0)
        return m_fd >= 0;
    if (m_path.empty())
        return Fail(ENOENT);

    // A symbolic link is kept and the file it points to is replaced, as a save through the link
    // would write it; only a dangling link is itself replaced.
    std::string target = m_path;
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(m_path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    m_mode = 0666 & ~CurrentUmask();
    bool keepOwner = false;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Fail(EISDIR);
        // Renaming over a device or a FIFO would replace the node itself.
        if (!S_ISREG(st.st_mode))
            return Fail(EINVAL, "Not a regular file");
        // A file the user may not write is refused as opening it for writing would be, although
        // the rename alone would get past its permissions.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return Fail(errno);
        m_mode = st.st_mode & 07777;
        keepOwner = st.st_uid != ::geteuid() || st.st_gid != ::getegid();
    } else if (errno != ENOENT) {
        return Fail(errno);
    }

    std::string dir, name;
    SplitPath(target, dir, name);
    if (name.empty())
        return Fail(EISDIR);
    m_dir = dir;
    m_stem = dir + (dir == "/" ? "." : "/.") + name.substr(0, kMaxTempStem) + ".kevo-";
    m_target = std::move(target);

    // First choice: a file with no name at all until it is complete, so a run killed while
    // writing leaves nothing behind. Linking it by its descriptor needs /proc.
    if (!s_namedTempOnly && ::access("/proc/self/fd", X_OK) == 0) {
        int fd = ::open(m_dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Fail(errno);
        }
    }
    // Else a named file. O_EXCL refuses any existing entry, a planted symbolic link included, so
    // nothing but a fresh file of ours is ever written; 0600 keeps it private until it is renamed.
    for (int attempt = 0; m_fd < 0; ++attempt) {
        if (attempt == kMaxNameAttempts)
            return Fail(EEXIST);
        std::string temp = m_stem + (s_tempSuffix ? s_tempSuffix(attempt) : RandomSuffix());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_tempPath = std::move(temp);
        } else if (errno != EINTR && errno != EEXIST) {
            return Fail(errno);
        }
    }
    if (keepOwner)
        (void)::fchown(m_fd, st.st_uid, st.st_gid); // best effort: only root may
    return true;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
    if (m_fd < 0)
        return m_errno ? false : Fail(EBADF);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        std::size_t chunk = left;
        if (s_writeFault) {
            chunk = std::min(chunk, kFaultChunk);
            if (int err = s_writeFault(m_written))
                return Fail(err);
        }
        ssize_t n = ::write(m_fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (n == 0)
            return Fail(EIO);
        p += n;
        left -= static_cast<std::size_t>(n);
        m_written += static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    if (m_fd < 0)
        return m_errno ? false : Fail(EBADF);
    // The data must be on disk before a name points at it, or a crash could leave an empty file
    // where the old one was.
    if (::fsync(m_fd) != 0)
        return Fail(errno);
    // The target's permissions only now, so the file is never readable by others while it could
    // still be left behind half written.
    if (::fchmod(m_fd, m_mode) != 0)
        return Fail(errno);
    if (m_tempPath.empty() && !LinkUnnamed())
        return false;
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        return Fail(errno);
    m_tempPath.clear();
    m_committed = true;
    RemoveStaleTemps(m_dir, m_stem, m_target);

    // The new file is in place; syncing the folder only makes the rename durable, so a failure
    // here is not reported as a failed save.
    int dfd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Gives the unnamed file a fresh name beside the target, for the rename. A link never follows a
// symbolic link at the new name and fails on any existing entry.
bool AtomicFileWriter::LinkUnnamed() {
    std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        std::string temp = m_stem + (s_tempSuffix ? s_tempSuffix(attempt) : RandomSuffix());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = std::move(temp);
            return true;
        }
        if (errno != EEXIST && errno != EINTR)
            return Fail(errno);
    }
    return Fail(EEXIST);
}

void AtomicFileWriter::Abort() {
    if (!m_committed)
        RemoveTemp();
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
    AtomicFileWriter writer(path);
    if (writer.Open() && writer.Write(bytes) && writer.Commit()) {
        error.clear();
        return true;
    }
    error = writer.Error();
    return false;
}

} // namespace kevo
