// Extended attributes (access ACLs among them) copied from one open file to another, so that a
// file replaced by rename keeps everything the one it replaces had.

#include "SaveParts.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace kevo {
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

// The names of the extended attributes of an open file; empty where the file system has none.
bool ListAttributes(int fd, std::vector<std::string>& names) {
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        std::vector<char> list(static_cast<std::size_t>(size) + 1);
        ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        list.resize(static_cast<std::size_t>(got));
        names = SplitNames(list);
        return true;
    }
}

} // namespace

// Gives the new file exactly the target's extended attributes (access ACLs are among them);
// false when any cannot be copied or an inherited one cannot be removed.
bool CopyAttributes(int targetFd, int fd) {
    std::vector<std::string> theirs, ours;
    if (!ListAttributes(targetFd, theirs) || !ListAttributes(fd, ours))
        return false;
    for (const std::string& name : theirs) {
        ssize_t size = ::fgetxattr(targetFd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::vector<char> value(static_cast<std::size_t>(size) + 1);
        size = ::fgetxattr(targetFd, name.c_str(), value.data(), value.size());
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

} // namespace kevo
