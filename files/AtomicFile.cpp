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
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace kevo {

std::function<int(std::size_t)> AtomicFileWriter::s_writeFault;
std::function<std::string(int)> AtomicFileWriter::s_tempSuffix;
bool AtomicFileWriter::s_namedTempOnly = false;
std::function<int(std::size_t)> AtomicFileWriter::s_inPlaceStep;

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


constexpr const char* kRecordPrefix = "interrupted-";
constexpr const char* kRecordMagic = "KEVO interrupted save\n";
constexpr std::size_t kCopyChunk = 256 * 1024;

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return ".";
}

void SyncFolder(const std::string& dir) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
}

// mkdir -p, owner only. The folder is used only when it is ours: another user's folder could hold
// planted names.
bool MakeOwnFolder(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        const std::size_t slash = dir.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !MakeOwnFolder(dir.substr(0, slash)))
            return false;
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(dir.c_str(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool MakeStateFolder(std::string& dir) {
    dir = StateFolder();
    if (!MakeOwnFolder(dir))
        return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool ReadWhole(int fd, std::string& out, std::size_t limit) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > limit)
            return false;
    }
}

bool WriteWhole(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

// Whether two files hold the same bytes: a save whose in-place write finished before it was killed
// needs no word.
bool SameContent(const std::string& a, const std::string& b) {
    int fa = ::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    int fb = ::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    bool same = false;
    struct stat sa {
    }, sb{};
    if (fa >= 0 && fb >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 &&
        S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sa.st_size == sb.st_size) {
        std::vector<char> ba(64 * 1024), bb(64 * 1024);
        same = true;
        for (off_t off = 0; same && off < sa.st_size;) {
            ssize_t na = ::pread(fa, ba.data(), ba.size(), off);
            ssize_t nb = na > 0 ? ::pread(fb, bb.data(), static_cast<std::size_t>(na), off) : -1;
            same = na > 0 && nb == na && std::memcmp(ba.data(), bb.data(), std::size_t(na)) == 0;
            off += na;
        }
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// Goes through the records in the state folder. A record locked by a live writer is skipped; one
// whose backup is gone or whose target equals its backup is removed; `superseded` names a target
// that was just saved completely, whose older backups are removed with their records. The rest
// are returned.
std::vector<InterruptedSave> ScanRecords(const std::string* superseded) {
    std::vector<InterruptedSave> found;
    const std::string dir = StateFolder();
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return found;
    const std::string magic = kRecordMagic;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(kRecordPrefix, 0) != 0)
            continue;
        const std::string record = dir + "/" + name;
        int fd = ::open(record.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st {};
        std::string text;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !ReadWhole(fd, text, 2 * PATH_MAX + 64)) {
            ::close(fd);
            continue;
        }
        InterruptedSave save;
        std::size_t zero1 = text.find('\0', magic.size());
        std::size_t zero2 = zero1 == std::string::npos ? zero1 : text.find('\0', zero1 + 1);
        if (text.rfind(magic, 0) != 0 || zero2 == std::string::npos) {
            // A record cut short by a kill while it was written: its backup was not named yet.
            ::unlink(record.c_str());
            ::close(fd);
            continue;
        }
        save.target = text.substr(magic.size(), zero1 - magic.size());
        save.backup = text.substr(zero1 + 1, zero2 - zero1 - 1);
        struct stat bst {};
        if (::lstat(save.backup.c_str(), &bst) != 0 && errno == ENOENT) {
            ::unlink(record.c_str());
        } else if ((superseded && save.target == *superseded) ||
                   SameContent(save.target, save.backup)) {
            ::unlink(save.backup.c_str());
            ::unlink(record.c_str());
        } else if (!superseded) {
            found.push_back(std::move(save));
        }
        ::close(fd);
    }
    ::closedir(d);
    return found;
}

} // namespace

std::string StateFolder() {
    std::string base;
    // Relative values are to be ignored, says the XDG base directory specification.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else
        base = HomeFolder() + "/.local/state";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/kevo";
}

std::vector<InterruptedSave> FindInterruptedSaves() {
    return ScanRecords(nullptr);
}

std::string DescribeInterruptedSave(const InterruptedSave& save) {
    return save.target +
           ": a save was interrupted while writing this file; its complete new content is in " +
           save.backup;
}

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

    std::string target = m_path;
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(m_path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    m_mode = 0666 & ~CurrentUmask();
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Fail(EISDIR);
        // Renaming over a device or a FIFO would replace the node itself.
        if (!S_ISREG(st.st_mode))
            return Fail(EINVAL, "Not a regular file");
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return Fail(errno);
        m_mode = st.st_mode & 07777;
        m_targetExists = true;
        m_targetStat = st;
    } else if (errno != ENOENT) {
        return Fail(errno);
    }

    std::string dir, name;
    SplitPath(target, dir, name);
    if (name.empty())
        return Fail(EISDIR);
    m_dir = dir;
    m_name = name;
    m_target = std::move(target);
    // Records name the target so that a run started elsewhere finds it.
    if (m_target[0] != '/') {
        if (char* cwd = ::getcwd(nullptr, 0)) {
            m_absoluteTarget = std::string(cwd) + (cwd[1] ? "/" : "") + m_target;
            std::free(cwd);
        }
    } else {
        m_absoluteTarget = m_target;
    }
    const std::string shortName = name.substr(0, kMaxTempStem);

    if (::faccessat(AT_FDCWD, m_dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return OpenTemp(m_dir, m_dir + (m_dir == "/" ? "." : "/.") + shortName + ".kevo-");
    // A folder we may not write: a new file cannot be made there at all, but an existing one we
    // may write is written in place, its new content first kept in our state folder.
    const int err = errno;
    std::string state;
    if (!m_targetExists || !MakeStateFolder(state))
        return Fail(err);
    return OpenTemp(state, state + "/" + shortName + ".kevo-");
}

bool AtomicFileWriter::OpenTemp(const std::string& dir, const std::string& stem) {
    m_tempDir = dir;
    m_stem = stem;
    // First choice: a file with no name at all until it is complete, so a run killed while
    // writing leaves nothing behind. Linking it by its descriptor needs /proc.
    if (!s_namedTempOnly && ::access("/proc/self/fd", X_OK) == 0) {
        int fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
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
        std::string temp = stem + (s_tempSuffix ? s_tempSuffix(attempt) : RandomSuffix());
        int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_tempPath = std::move(temp);
        } else if (errno != EINTR && errno != EEXIST) {
            return Fail(errno);
        }
    }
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
    return KeepsEverythingByRename() ? CommitByRename() : CommitInPlace();
}

namespace {

std::vector<std::string> SplitNames(const std::vector<char>& list) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.size();) {
        std::string name(list.data() + i);
        i += name.size() + 1;
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

// The names of the extended attributes of a file (by path without following a link, or by
// descriptor); empty where the file system has none.
bool ListAttributes(const std::string* path, int fd, std::vector<std::string>& names) {
    for (;;) {
        ssize_t size = path ? ::llistxattr(path->c_str(), nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        std::vector<char> list(static_cast<std::size_t>(size) + 1);
        ssize_t got = path ? ::llistxattr(path->c_str(), list.data(), list.size())
                           : ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        list.resize(static_cast<std::size_t>(got));
        names = SplitNames(list);
        return true;
    }
}

// Gives the new file exactly the target's extended attributes (access ACLs are among them);
// false when any cannot be copied or an inherited one cannot be removed.
bool CopyAttributes(const std::string& target, int fd) {
    std::vector<std::string> theirs, ours;
    if (!ListAttributes(&target, -1, theirs) || !ListAttributes(nullptr, fd, ours))
        return false;
    for (const std::string& name : theirs) {
        ssize_t size = ::lgetxattr(target.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::vector<char> value(static_cast<std::size_t>(size) + 1);
        size = ::lgetxattr(target.c_str(), name.c_str(), value.data(), value.size());
        if (size < 0 || ::fsetxattr(fd, name.c_str(), value.data(), std::size_t(size), 0) != 0)
            return false;
    }
    for (const std::string& name : ours) {
        if (std::find(theirs.begin(), theirs.end(), name) == theirs.end() &&
            ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    }
    return true;
}

} // namespace

// The new file takes the target's place only when it can carry everything the target had. Each
// step that fails sends the save down the in-place path instead, which keeps it all by keeping the
// inode.
bool AtomicFileWriter::KeepsEverythingByRename() {
    if (m_tempDir != m_dir)
        return false;
    struct stat st {};
    if (::stat(m_target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        // Nothing to keep; a target that went away meanwhile is made anew.
        m_targetExists = false;
        return ::fchmod(m_fd, m_mode) == 0;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        return false;
    m_targetStat = st;
    m_mode = st.st_mode & 07777;
    struct stat ours {};
    if (::fstat(m_fd, &ours) != 0)
        return false;
    if ((ours.st_uid != st.st_uid || ours.st_gid != st.st_gid) &&
        ::fchown(m_fd, st.st_uid, st.st_gid) != 0)
        return false;
    // After the owner, which clears set-user-ID bits; before the attributes, as an access ACL
    // sets the group bits itself.
    if (::fchmod(m_fd, m_mode) != 0 || !CopyAttributes(m_target, m_fd))
        return false;
    return ::fstat(m_fd, &ours) == 0 && (ours.st_mode & 07777) == m_mode &&
           ours.st_uid == st.st_uid && ours.st_gid == st.st_gid;
}

bool AtomicFileWriter::CommitByRename() {
    if (m_tempPath.empty() && !LinkUnnamed(m_stem, m_tempPath))
        return false;
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        return Fail(errno);
    m_tempPath.clear();
    m_committed = true;
    m_method = Method::Rename;
    RemoveStaleTemps(m_tempDir, m_stem, m_target);
    // The new file is in place; syncing the folder only makes the rename durable, so a failure
    // here is not reported as a failed save.
    SyncFolder(m_dir);
    ScanRecords(&m_absoluteTarget);
    return true;
}

bool AtomicFileWriter::CommitInPlace() {
    // 1. The complete new content gets a name as the backup, and a record in the state folder
    //    says which file it belongs to, before anything of the target is touched. The record is
    //    written first: one without its backup is dropped by the next run. Without a state folder
    //    the backup beside the target still shows by its name what it is.
    const std::string shortName = m_name.substr(0, kMaxTempStem);
    const std::string backupStem = m_tempDir == m_dir
                                       ? m_dir + (m_dir == "/" ? "." : "/.") + shortName + ".kevo-backup-"
                                       : m_tempDir + "/" + shortName + ".kevo-backup-";
    std::string backup;
    for (int attempt = 0; backup.empty(); ++attempt) {
        if (attempt == kMaxNameAttempts)
            return Fail(EEXIST);
        std::string candidate = backupStem + RandomSuffix();
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT)
            backup = std::move(candidate);
    }
    // The backup grants no one more than the target does, and its owner can always read it.
    if (::fchmod(m_fd, (m_mode & 0600) | 0400) != 0)
        return Fail(errno);

    std::string state, record;
    int recordFd = -1;
    if (MakeStateFolder(state)) {
        for (int attempt = 0; recordFd < 0 && attempt < kMaxNameAttempts; ++attempt) {
            record = state + "/" + kRecordPrefix + RandomSuffix();
            recordFd = ::open(record.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (recordFd < 0 && errno != EEXIST)
                break;
        }
    }
    // The lock tells a run that looks at the records meanwhile that this save is alive.
    if (recordFd >= 0) {
        std::string text = kRecordMagic;
        text += m_absoluteTarget;
        text += '\0';
        text += backup;
        text += '\0';
        if (::flock(recordFd, LOCK_EX) != 0 || !WriteWhole(recordFd, text, 0) ||
            ::fsync(recordFd) != 0) {
            const int err = errno;
            ::unlink(record.c_str());
            ::close(recordFd);
            return Fail(err);
        }
        SyncFolder(state);
    } else if (m_tempDir != m_dir) {
        return Fail(errno);
    }
    auto dropRecord = [&] {
        if (recordFd >= 0) {
            ::unlink(record.c_str());
            ::close(recordFd);
            recordFd = -1;
        }
    };

    int linked = m_tempPath.empty()
                     ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(m_fd)).c_str(),
                                AT_FDCWD, backup.c_str(), AT_SYMLINK_FOLLOW)
                     : ::link(m_tempPath.c_str(), backup.c_str());
    if (linked != 0) {
        const int err = errno;
        dropRecord();
        return Fail(err);
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    SyncFolder(m_tempDir);

    // Failures before the target is touched leave it as it was: the backup goes too.
    auto failUntouched = [&](int err) {
        ::unlink(backup.c_str());
        dropRecord();
        return Fail(err);
    };
    int tfd = ::open(m_target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tfd < 0)
        return failUntouched(errno);
    struct stat tst {};
    if (::fstat(tfd, &tst) != 0 || !S_ISREG(tst.st_mode)) {
        const int err = S_ISREG(tst.st_mode) ? errno : EINVAL;
        ::close(tfd);
        return failUntouched(err);
    }
    struct stat ours {};
    if (::fstat(m_fd, &ours) != 0) {
        const int err = errno;
        ::close(tfd);
        return failUntouched(err);
    }
    const std::size_t size = static_cast<std::size_t>(ours.st_size);
    // Room for the new content is reserved first, so a full disk fails here, with the target
    // still whole, rather than half way through it.
    if (size > 0 && ::fallocate(tfd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
        const int err = errno;
        ::close(tfd);
        return failUntouched(err);
    }

    // 2. The target, overwritten. From here a failure leaves the backup and its record.
    bool ok = CopyIntoTarget(tfd, size) && ::ftruncate(tfd, static_cast<off_t>(size)) == 0 &&
              ::fsync(tfd) == 0;
    int err = errno;
    if (::close(tfd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        if (m_errno == 0) {
            m_errno = err;
            m_error = m_path + ": " + std::strerror(err) + "; its complete new content is in " +
                      backup;
        }
        m_backupPath = backup;
        if (recordFd >= 0)
            ::close(recordFd); // the record stays, for the next run to report
        recordFd = -1;
        RemoveTemp();
        return false;
    }

    // 3. Done: the backup and its record go. Should a crash undo that, the next run finds the
    //    target equal to the backup and removes both without a word.
    ::unlink(backup.c_str());
    dropRecord();
    ::close(m_fd);
    m_fd = -1;
    m_committed = true;
    m_method = Method::InPlace;
    RemoveStaleTemps(m_tempDir, m_stem, m_target);
    ScanRecords(&m_absoluteTarget);
    return true;
}

bool AtomicFileWriter::CopyIntoTarget(int targetFd, std::size_t size) {
    std::vector<char> buffer(std::min(size, kCopyChunk) + 1);
    for (std::size_t copied = 0; copied < size;) {
        std::size_t chunk = std::min(size - copied, kCopyChunk);
        if (s_inPlaceStep) {
            chunk = std::min(chunk, kFaultChunk);
            if (int err = s_inPlaceStep(copied)) {
                errno = err;
                return false;
            }
        }
        ssize_t n = ::pread(m_fd, buffer.data(), chunk, static_cast<off_t>(copied));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        if (!WriteWhole(targetFd, std::string_view(buffer.data(), std::size_t(n)),
                        static_cast<off_t>(copied)))
            return false;
        copied += static_cast<std::size_t>(n);
    }
    return true;
}

// Gives the unnamed file a fresh name starting with `stem`. A link never follows a symbolic link
// at the new name and fails on any existing entry.
bool AtomicFileWriter::LinkUnnamed(const std::string& stem, std::string& name) {
    std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        std::string temp = stem + (s_tempSuffix ? s_tempSuffix(attempt) : RandomSuffix());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name = std::move(temp);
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
