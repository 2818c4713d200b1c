#include "AttachmentFile.h"

#include "SafeName.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

} // namespace

std::string WriteAttachment(const std::string& dir, std::string_view name, std::size_t number,
                            std::string_view bytes, std::string& error) {
    if (!MakeFolders(dir, error))
        return {};
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = dir + ": " + std::strerror(errno);
        return {};
    }
    const std::string safe = SafeFileName(name, number);
    std::string chosen;
    int fd = -1;
    for (int n = 1; n < 100000 && fd < 0; ++n) {
        chosen = n == 1 ? safe : NumberedName(safe, n);
        // O_EXCL: an existing file (or a link planted under that name) is never written through.
        fd = ::openat(dirFd, chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        if (fd < 0 && errno != EEXIST) {
            error = dir + "/" + chosen + ": " + std::strerror(errno);
            ::close(dirFd);
            return {};
        }
    }
    ::close(dirFd);
    const std::string path = dir + "/" + chosen;
    if (fd < 0) {
        error = path + ": no free name";
        return {};
    }
    const bool ok = WriteAll(fd, bytes);
    const int err = errno;
    if (::close(fd) != 0 || !ok) {
        error = path + ": " + std::strerror(ok ? errno : err);
        return {};
    }
    return path;
}

} // namespace kevo
