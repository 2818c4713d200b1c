// The records of in-place saves, kept in the state folder until the save is complete, so that a
// save killed half way is named by every later run, from whatever folder it starts.

#include "SaveParts.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kevo {
namespace {

constexpr int kMaxNameAttempts = 100;
constexpr const char* kRecordPrefix = "interrupted-";
constexpr const char* kRecordMagic = "KEVO interrupted save\n";

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return ".";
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

} // namespace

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

namespace {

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

} // namespace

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

void SyncFolder(const std::string& dir) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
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

int CreateRecord(const std::string& target, const std::string& backup, std::string& state,
                 std::string& record, int& err) {
    record.clear();
    int fd = -1;
    if (MakeStateFolder(state)) {
        for (int attempt = 0; fd < 0 && attempt < kMaxNameAttempts; ++attempt) {
            const std::string name = state + "/" + kRecordPrefix + RandomSuffix();
            fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                record = name;
            else if (errno != EEXIST)
                break;
        }
    }
    if (fd < 0) {
        err = errno;
        return -1;
    }
    // The lock tells a run that looks at the records meanwhile that this save is alive.
    std::string text = kRecordMagic;
    text += target;
    text += '\0';
    text += backup;
    text += '\0';
    if (::flock(fd, LOCK_EX) != 0 || !WriteWhole(fd, text, 0) || ::fsync(fd) != 0) {
        err = errno;
        ::unlink(record.c_str());
        ::close(fd);
        return -1;
    }
    SyncFolder(state);
    return fd;
}

namespace {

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
} // namespace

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

} // namespace kevo
