#include "AtomicFile.h"
#include "SaveParts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kevo {

std::function<int(std::size_t)> AtomicFileWriter::s_writeFault;
std::function<std::string(int)> AtomicFileWriter::s_tempSuffix;
bool AtomicFileWriter::s_namedTempOnly = false;
std::function<int(std::size_t)> AtomicFileWriter::s_inPlaceStep;
std::function<void(const std::string&)> AtomicFileWriter::s_beforeCommit;

namespace {

constexpr int kMaxNameAttempts = 100;
// Keeps "." + name + suffix within NAME_MAX even for the longest file names.
constexpr std::size_t kMaxTempStem = 200;
constexpr std::size_t kFaultChunk = 4096;

// Removes what earlier runs killed between naming their file and renaming it left in a folder:
// only our own regular files under the temporary pattern ("<name>.kevo-" and 12 letters or
// digits), and only once they are old enough that no save still running can own them (its rename
// follows its last write within moments). Without this every such kill would leave a hidden copy
// of the file for good. A folder is swept once per process: sweeping it at every save would make
// a run over a folder of n files read n entries n times.
void RemoveStaleTemps(int dirFd) {
    constexpr std::size_t kSuffixLength = 12;
    constexpr std::string_view kMark = ".kevo-";
    constexpr time_t kStaleSeconds = 10;
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> swept;
    struct stat folder {};
    if (::fstat(dirFd, &folder) != 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert({folder.st_dev, folder.st_ino}).second)
            return;
    }
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() <= kMark.size() + kSuffixLength ||
            name.substr(name.size() - kSuffixLength - kMark.size(), kMark.size()) != kMark ||
            !std::all_of(name.end() - kSuffixLength, name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; }))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_nlink != 1 || now - st.st_mtime < kStaleSeconds)
            continue;
        ::unlinkat(dirFd, e->d_name, 0);
    }
    ::closedir(d);
}

} // namespace

mode_t ProcessUmask() {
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

namespace {

// The absolute, link-free form of a folder, so that records and messages name it from anywhere.
bool AbsoluteFolder(const std::string& dir, std::string& out) {
    char* real = ::realpath(dir.c_str(), nullptr);
    if (!real)
        return false;
    out = real;
    std::free(real);
    return true;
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

constexpr std::size_t kCopyChunk = 256 * 1024;

std::string JoinPath(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The type too: a link made where the file was deleted can get its freed inode number.
bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

} // namespace

AtomicFileWriter::AtomicFileWriter(std::string path) : m_path(std::move(path)) {}

AtomicFileWriter::~AtomicFileWriter() {
    Abort();
    CloseFolders();
}

void AtomicFileWriter::CloseFolders() {
    if (m_tempDirFd >= 0 && m_tempDirFd != m_dirFd)
        ::close(m_tempDirFd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_tempDirFd = m_dirFd = -1;
}

bool AtomicFileWriter::Fail(int err, const char* cause) {
    return FailWith(err, m_path + ": " + (cause ? cause : std::strerror(err)));
}

bool AtomicFileWriter::FailWith(int err, const std::string& message) {
    if (m_errno == 0) {
        m_errno = err;
        m_error = message;
    }
    RemoveTemp();
    return false;
}

void AtomicFileWriter::RemoveTemp() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.empty()) {
        ::unlinkat(m_tempDirFd, m_tempName.c_str(), 0);
        m_tempName.clear();
        m_tempPath.clear();
    }
}

bool AtomicFileWriter::Open() {
    if (m_fd >= 0 || m_committed || m_errno != 0)
        return m_fd >= 0;
    if (m_path.empty())
        return Fail(ENOENT);

    // The folder is opened once; from here on nothing is looked up through its path again.
    struct stat st {};
    if (!OpenFolder(m_path))
        return false;
    // What is at the name: 0, or the errno of looking.
    const auto look = [&] {
        return ::fstatat(m_dirFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    };
    int looked = look();
    if (looked == 0 && S_ISLNK(st.st_mode)) {
        if (!m_followLinks)
            return Fail(ELOOP, "a symbolic link; not written through");
        // The file the link leads to is the one written; a dangling link is itself replaced.
        if (char* real = ::realpath(m_path.c_str(), nullptr)) {
            const std::string target = real;
            std::free(real);
            CloseFolders();
            if (!OpenFolder(target))
                return false;
        }
        looked = look();
    }

    m_mode = 0666 & ~(m_umask >= 0 ? static_cast<mode_t>(m_umask) : ProcessUmask());
    if (looked == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Only a dangling link gets here (a live one was resolved above): the link itself is
            // replaced.
            if (!m_followLinks)
                return Fail(ELOOP, "a symbolic link; not written through");
            m_replaceLink = true;
        } else if (S_ISDIR(st.st_mode)) {
            return Fail(EISDIR);
        } else if (!S_ISREG(st.st_mode)) {
            // Renaming over a device or a FIFO would replace the node itself.
            return Fail(EINVAL, "Not a regular file");
        } else {
            if (::faccessat(m_dirFd, m_name.c_str(), W_OK, AT_EACCESS) != 0)
                return Fail(errno);
            m_mode = st.st_mode & 07777;
            m_targetExists = true;
            m_targetStat = st;
        }
    } else if (looked != ENOENT) {
        return Fail(looked);
    }

    const std::string shortName = m_name.substr(0, kMaxTempStem);
    if (::faccessat(m_dirFd, ".", W_OK | X_OK, AT_EACCESS) == 0)
        return OpenTemp(m_dirFd, m_dir, "." + shortName + ".kevo-");
    // A folder we may not write: a new file cannot be made there at all, but an existing one we
    // may write is written in place, its new content first kept in our state folder.
    const int err = errno;
    if (!m_targetExists)
        return Fail(err);
    std::string state;
    if (!MakeStateFolder(state))
        return FailWith(errno, m_path + ": the folder cannot be written and the state folder " +
                                   state + " cannot be made: " + std::strerror(errno));
    const int stateFd = ::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (stateFd < 0)
        return FailWith(errno, m_path + ": " + state + ": " + std::strerror(errno));
    return OpenTemp(stateFd, state, shortName + ".kevo-");
}

// Opens the folder of `path` (without following a link as its last part) and sets m_dir, m_name
// and m_target, all absolute, for records and messages that must make sense from anywhere.
bool AtomicFileWriter::OpenFolder(const std::string& path) {
    std::string dir, name;
    SplitPath(path, dir, name);
    if (name.empty() || name == "." || name == "..")
        return Fail(EISDIR);
    m_dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_dirFd < 0 && errno == ELOOP) {
        // The folder named by a link (/var/mail to /var/spool/mail, say): its real path, opened
        // once as well.
        std::string real;
        if (!AbsoluteFolder(dir, real))
            return Fail(errno);
        m_dirFd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (m_dirFd < 0)
        return Fail(errno);
    // The path of what was opened, as the kernel knows it.
    char buffer[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(m_dirFd);
    const ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer);
    if (n > 0 && n < static_cast<ssize_t>(sizeof buffer) && buffer[0] == '/') {
        m_dir.assign(buffer, static_cast<std::size_t>(n));
    } else if (!AbsoluteFolder(dir, m_dir)) {
        return Fail(errno);
    }
    m_name = name;
    m_target = JoinPath(m_dir, m_name);
    return true;
}

bool AtomicFileWriter::OpenTemp(int dirFd, const std::string& dir, const std::string& stem) {
    m_tempDirFd = dirFd;
    m_tempDir = dir;
    m_stem = stem;
    // First choice: a file with no name at all until it is complete, so a run killed while
    // writing leaves nothing behind. Linking it by its descriptor needs /proc.
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (!s_namedTempOnly && procFds) {
        int fd = ::openat(dirFd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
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
        int fd =
            ::openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_tempName = std::move(temp);
            m_tempPath = JoinPath(dir, m_tempName);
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

// Whether the name still holds what Open() examined: the same file, or still nothing (a dangling
// link). Anything else means another hand was at work, and the save is refused untouched.
bool AtomicFileWriter::StillTheTarget() {
    struct stat st {};
    if (::fstatat(m_dirFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Fail(errno);
        if (m_targetExists) {
            m_changedMeanwhile = true;
            return Fail(ENOENT, "moved or removed while being written; left as it is");
        }
        return true;
    }
    if (m_targetExists ? !SameInode(st, m_targetStat) : !(m_replaceLink && S_ISLNK(st.st_mode))) {
        m_changedMeanwhile = true;
        return Fail(EEXIST, "replaced by another file while being written; left as it is");
    }
    if (m_requireUnchanged && m_targetExists &&
        (st.st_size != m_targetStat.st_size || st.st_mtim.tv_sec != m_targetStat.st_mtim.tv_sec ||
         st.st_mtim.tv_nsec != m_targetStat.st_mtim.tv_nsec ||
         st.st_ctim.tv_sec != m_targetStat.st_ctim.tv_sec ||
         st.st_ctim.tv_nsec != m_targetStat.st_ctim.tv_nsec)) {
        m_changedMeanwhile = true;
        return Fail(EAGAIN, "changed while being written; left as it is");
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    if (m_fd < 0)
        return m_errno ? false : Fail(EBADF);
    if (s_beforeCommit)
        s_beforeCommit(m_path);
    // The data must be on disk before a name points at it, or a crash could leave an empty file
    // where the old one was.
    if ((m_durable || m_targetExists) && ::fsync(m_fd) != 0)
        return Fail(errno);
    if (!StillTheTarget())
        return false;
    return KeepsEverythingByRename() ? CommitByRename() : CommitInPlace();
}

// The new file takes the target's place only when it can carry everything the target had. Each
// step that fails sends the save down the in-place path instead, which keeps it all by keeping the
// inode.
bool AtomicFileWriter::KeepsEverythingByRename() {
    if (m_tempDirFd != m_dirFd)
        return false;
    if (!m_targetExists)
        return ::fchmod(m_fd, m_mode) == 0;
    // The attributes are read from the examined file itself, opened without following a link.
    const int tfd = ::openat(m_dirFd, m_name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (tfd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(tfd, &st) == 0 && S_ISREG(st.st_mode) && SameInode(st, m_targetStat) &&
              st.st_nlink == 1;
    if (ok) {
        m_targetStat = st;
        m_mode = st.st_mode & 07777;
        struct stat ours {};
        ok = ::fstat(m_fd, &ours) == 0 &&
             ((ours.st_uid == st.st_uid && ours.st_gid == st.st_gid) ||
              ::fchown(m_fd, st.st_uid, st.st_gid) == 0) &&
             // After the owner, which clears set-user-ID bits; before the attributes, as an access
             // ACL sets the group bits itself.
             ::fchmod(m_fd, m_mode) == 0 && CopyAttributes(tfd, m_fd) &&
             ::fstat(m_fd, &ours) == 0 && (ours.st_mode & 07777) == m_mode &&
             ours.st_uid == st.st_uid && ours.st_gid == st.st_gid;
    }
    ::close(tfd);
    return ok;
}

bool AtomicFileWriter::CommitByRename() {
    // A new target is linked where nothing is: whatever appeared at the name meanwhile stays.
    const bool replace = m_targetExists || m_replaceLink;
    if (!replace && m_tempName.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        if (::linkat(AT_FDCWD, self.c_str(), m_dirFd, m_name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return Fail(errno);
    } else {
        if (m_tempName.empty() && !LinkUnnamed(m_stem, m_tempName))
            return false;
        m_tempPath = JoinPath(m_tempDir, m_tempName);
        int renamed = ::renameat2(m_dirFd, m_tempName.c_str(), m_dirFd, m_name.c_str(),
                                  replace ? 0 : RENAME_NOREPLACE);
        if (renamed != 0 && !replace && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE: a link fails on an existing name just so.
            renamed = ::linkat(m_dirFd, m_tempName.c_str(), m_dirFd, m_name.c_str(), 0);
            if (renamed == 0)
                ::unlinkat(m_dirFd, m_tempName.c_str(), 0);
        }
        if (renamed != 0)
            return Fail(errno);
        m_tempName.clear();
        m_tempPath.clear();
    }
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    m_committed = true;
    m_method = Method::Rename;
    RemoveStaleTemps(m_tempDirFd);
    // The new file is in place; syncing the folder only makes the rename durable, so a failure
    // here is not reported as a failed save.
    if (m_durable || m_targetExists)
        (void)::fsync(m_dirFd);
    // A save that replaced a file supersedes the records of earlier saves of it.
    if (m_targetExists)
        ScanRecords(&m_target);
    return true;
}

bool AtomicFileWriter::CommitInPlace() {
    // 1. The complete new content gets a name as the backup, and a record in the state folder
    //    says which file it belongs to, before anything of the target is touched. The record is
    //    written first: one without its backup is dropped by the next run. Without a state folder
    //    the backup beside the target still shows by its name what it is.
    const std::string shortName = m_name.substr(0, kMaxTempStem);
    const std::string backupStem =
        (m_tempDirFd == m_dirFd ? "." : "") + shortName + ".kevo-backup-";
    std::string backupName;
    for (int attempt = 0; backupName.empty(); ++attempt) {
        if (attempt == kMaxNameAttempts)
            return Fail(EEXIST);
        std::string candidate = backupStem + RandomSuffix();
        struct stat st {};
        if (::fstatat(m_tempDirFd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
            backupName = std::move(candidate);
    }
    const std::string backup = JoinPath(m_tempDir, backupName);
    // The backup grants no one more than the target does, and its owner can always read it.
    if (::fchmod(m_fd, (m_mode & 0600) | 0400) != 0)
        return Fail(errno);

    std::string state, record;
    int err = 0;
    int recordFd = CreateRecord(m_target, backup, state, record, err);
    if (recordFd < 0 && !record.empty())
        return FailWith(err, m_path + ": " + record + ": " + std::strerror(err));
    // Without a record, a backup in the state folder would be found by no one.
    if (recordFd < 0 && m_tempDirFd != m_dirFd)
        return FailWith(err, m_path + ": the state folder " + state +
                                 " cannot be made: " + std::strerror(err));
    auto dropRecord = [&] {
        if (recordFd >= 0) {
            ::unlink(record.c_str());
            ::close(recordFd);
            recordFd = -1;
        }
    };

    int linked =
        m_tempName.empty()
            ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(m_fd)).c_str(), m_tempDirFd,
                       backupName.c_str(), AT_SYMLINK_FOLLOW)
            : ::linkat(m_tempDirFd, m_tempName.c_str(), m_tempDirFd, backupName.c_str(), 0);
    if (linked != 0) {
        const int err = errno;
        dropRecord();
        return Fail(err);
    }
    if (!m_tempName.empty()) {
        ::unlinkat(m_tempDirFd, m_tempName.c_str(), 0);
        m_tempName.clear();
        m_tempPath.clear();
    }
    (void)::fsync(m_tempDirFd);

    // Failures before the target is touched leave it as it was: the backup goes too.
    auto failUntouched = [&](int err, const char* cause = nullptr) {
        ::unlinkat(m_tempDirFd, backupName.c_str(), 0);
        dropRecord();
        return Fail(err, cause);
    };
    // The target is opened in the folder examined, never through a link, and written only when
    // it is the very file examined.
    int tfd = ::openat(m_dirFd, m_name.c_str(),
                       O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat tst {};
    if (tfd < 0 && errno != ELOOP && errno != ENOENT)
        return failUntouched(errno);
    if (tfd < 0 || ::fstat(tfd, &tst) != 0 || !SameInode(tst, m_targetStat)) {
        if (tfd >= 0)
            ::close(tfd);
        m_changedMeanwhile = true;
        return failUntouched(EEXIST, "replaced by another file while being written; left as it is");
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
    err = errno;
    if (::close(tfd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        if (m_errno == 0) {
            m_errno = err;
            m_error =
                m_path + ": " + std::strerror(err) + "; its complete new content is in " + backup;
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
    ::unlinkat(m_tempDirFd, backupName.c_str(), 0);
    dropRecord();
    ::close(m_fd);
    m_fd = -1;
    m_committed = true;
    m_method = Method::InPlace;
    RemoveStaleTemps(m_tempDirFd);
    // A save that replaced a file supersedes the records of earlier saves of it.
    if (m_targetExists)
        ScanRecords(&m_target);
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

// Gives the unnamed file a fresh name in the temporary folder starting with `stem`. A link never
// follows a symbolic link at the new name and fails on any existing entry.
bool AtomicFileWriter::LinkUnnamed(const std::string& stem, std::string& name) {
    std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        std::string temp = stem + (s_tempSuffix ? s_tempSuffix(attempt) : RandomSuffix());
        if (::linkat(AT_FDCWD, self.c_str(), m_tempDirFd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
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
