#include "AttachmentFile.h"

#include "SafeName.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kevo {
namespace {

bool MakeFolders(const std::string& path, std::string& error) {
    std::string partial;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        pos = slash + 1;
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = partial + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + ": not a folder";
        return false;
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The next number to try for each folder and name: without it the n-th attachment of one name
// would try every taken number first, and a message of thousands of "image001.png" would take
// quadratic time.
std::mutex g_nextMutex;
std::map<std::string, int> g_next;

} // namespace

std::string WriteAttachment(const std::string& dir, std::string_view name, std::size_t number,
                            std::string_view bytes, std::string& error) {
    return WriteAttachment(
        dir, name, number, [bytes](const MailSink& sink) { sink(bytes); }, error);
}

std::string WriteAttachment(const std::string& dir, std::string_view name, std::size_t number,
                            const std::function<void(const MailSink&)>& produce,
                            std::string& error) {
    if (!MakeFolders(dir, error))
        return {};
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = dir + ": " + std::strerror(errno);
        return {};
    }
    const std::string safe = SafeFileName(name, number);
    // The content goes into a file without a name (or a hidden one where the file system has
    // none), which gets the attachment's name only once it is complete: a full disk or a kill
    // never leaves part of an attachment under its name.
    std::string tempName;
    int fd = ::openat(dirFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        tempName = ".kevo-part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) +
                   "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&tempName) & 0xffff);
        fd = ::openat(dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = dir + "/" + safe + ": " + std::strerror(errno);
        ::close(dirFd);
        return {};
    }
    bool ok = true;
    int err = 0;
    produce([&](std::string_view piece) {
        if (ok && !WriteAll(fd, piece)) {
            ok = false;
            err = errno;
        }
    });
    auto dropTemp = [&] {
        if (!tempName.empty())
            ::unlinkat(dirFd, tempName.c_str(), 0);
    };
    if (!ok) {
        ::close(fd);
        dropTemp();
        ::close(dirFd);
        error = dir + "/" + safe + ": " + std::strerror(err);
        return {};
    }

    const std::string key = dir + '\0' + safe;
    int next;
    {
        std::lock_guard<std::mutex> lock(g_nextMutex);
        next = std::max(2, g_next[key]);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::string chosen;
    bool linked = false;
    // The name itself is always tried first: in the editor, which lives long, the user may have
    // removed the file since the last export. The numbers go on from where they stopped.
    int n = 1;
    while (n < 1000000) {
        chosen = n == 1 ? safe : NumberedName(safe, n);
        // A link never replaces an existing entry nor follows a link planted under that name.
        const int rc =
            tempName.empty()
                ? ::linkat(AT_FDCWD, self.c_str(), dirFd, chosen.c_str(), AT_SYMLINK_FOLLOW)
                : ::linkat(dirFd, tempName.c_str(), dirFd, chosen.c_str(), 0);
        if (rc == 0) {
            linked = true;
            break;
        }
        if (errno != EEXIST) {
            err = errno;
            break;
        }
        n = n == 1 ? next : n + 1;
    }
    {
        std::lock_guard<std::mutex> lock(g_nextMutex);
        g_next[key] = std::max(g_next[key], linked ? n + 1 : n);
    }
    dropTemp();
    ::close(dirFd);
    const std::string path = dir + "/" + chosen;
    if (::close(fd) != 0 && linked) {
        // The content is complete and named; a close that fails still reports it.
        error = path + ": " + std::strerror(errno);
        return {};
    }
    if (!linked) {
        error =
            n >= 1000000 ? dir + "/" + safe + ": no free name" : path + ": " + std::strerror(err);
        return {};
    }
    return path;
}

} // namespace kevo
