// The inputs of a run cut into units: files as named, folders walked without leaving the tree
// (links are left alone unless --follow-links, an unreadable folder is named and passed), each
// file once however many names lead to it, and each unit's name under --output-dir.

#include "BatchParts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kevo::batch {
namespace {

fs::path AbsoluteOf(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec).lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path(); // "dir/" names "dir"
    return p;
}

// The longest folder that holds every path of `paths`.
fs::path CommonFolder(const std::vector<fs::path>& paths) {
    if (paths.empty())
        return {};
    fs::path common = paths.front();
    for (const fs::path& p : paths) {
        fs::path shared;
        auto a = common.begin(), b = p.begin();
        for (; a != common.end() && b != p.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    return common;
}

} // namespace

bool IsMaildir(const fs::path& dir) {
    std::error_code ec;
    return fs::is_directory(dir / "cur", ec) && fs::is_directory(dir / "new", ec);
}

void CInputs::AddFile(const std::string& path, const fs::path& absolute, const struct stat& st,
                      bool walked) {
    // Two names of one file (hard links, or a file named and also inside a named folder) would
    // have two jobs read and write it at once: it is done once, under the first name.
    const auto [first, fresh] = m_seen.emplace(std::make_pair(st.st_dev, st.st_ino), path);
    if (!fresh) {
        m_report.Complain(path + ": the same file as " + first->second +
                          "; done once, under that name");
        return;
    }
    Unit unit;
    unit.path = path;
    unit.absolute = absolute;
    unit.walked = walked;
    unit.inPlace = m_options.inPlace;
    unit.dev = st.st_dev;
    unit.ino = st.st_ino;
    m_units.push_back(std::move(unit));
}

void CInputs::Walk(const fs::path& dir, const fs::path& absolute,
                   std::set<std::pair<dev_t, ino_t>>& dirs) {
    // A folder that cannot be read is named, and the walk goes on with the rest of the tree.
    std::error_code ec;
    std::vector<fs::path> names;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename());
    if (ec) {
        m_report.FailFile(dir.string() + ": " + ec.message() +
                          "; the messages in it were not read");
        return;
    }
    std::sort(names.begin(), names.end());
    const bool maildir = IsMaildir(dir);
    for (const fs::path& name : names) {
        const fs::path p = dir / name;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) // gone since the folder was listed: nothing to do
                m_report.FailFile(p.string() + ": " + std::strerror(errno));
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            if (!m_options.followLinks) {
                m_report.Leave(p.string(), Left::Link);
                continue;
            }
            if (::stat(p.c_str(), &st) != 0) {
                m_report.FailFile(p.string() + ": " + std::strerror(errno));
                continue;
            }
        }
        if (S_ISDIR(st.st_mode)) {
            // A Maildir's tmp/ holds messages still being delivered.
            if (maildir && name == "tmp")
                continue;
            // Links followed can lead back up the tree.
            if (!dirs.insert({st.st_dev, st.st_ino}).second)
                continue;
            Walk(p, absolute / name, dirs);
        } else if (S_ISREG(st.st_mode)) {
            // A Maildir's own files beside cur/ and new/ are indexes.
            if (!maildir)
                AddFile(p.string(), absolute / name, st, true);
        } else {
            m_report.Leave(p.string(), Left::NotRegular);
        }
    }
}

void CInputs::Collect(const std::string& input) {
    if (input == "-") {
        Unit unit;
        unit.path = "-";
        unit.relative = "standard-input";
        m_units.push_back(std::move(unit));
        return;
    }
    // What is named on the command line is taken through a link, as the user named it.
    struct stat st {};
    if (::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::set<std::pair<dev_t, ino_t>> dirs{{st.st_dev, st.st_ino}};
        Walk(input, AbsoluteOf(input), dirs);
        return;
    }
    if (::stat(input.c_str(), &st) != 0) {
        // Opening it says why.
        Unit unit;
        unit.path = input;
        unit.absolute = AbsoluteOf(input);
        unit.inPlace = m_options.inPlace;
        m_units.push_back(std::move(unit));
        return;
    }
    AddFile(input, AbsoluteOf(input), st, false);
}

// Every input's name under --output-dir: its path below the folder that holds all the inputs.
// Two inputs never write one name, and a result that would land on its own input is that
// input's replacement, which needs --message as --in-place does.
bool CInputs::PlanOutputs() {
    if (m_options.outputDir.empty())
        return true;
    // Inputs named below the current folder keep the path they were named by (a file sent to
    // another machine as "cur/1:2,S" comes back as such); otherwise the path below the folder
    // that holds them all.
    std::vector<fs::path> folders;
    bool below = true;
    for (const std::string& input : m_options.inputs) {
        if (input == "-")
            continue;
        folders.push_back(AbsoluteOf(input).parent_path());
        const fs::path named = fs::path(input).lexically_normal();
        below = below && named.is_relative() && !named.empty() && *named.begin() != "..";
    }
    const fs::path root = below ? AbsoluteOf(".") : CommonFolder(folders);
    const fs::path outRoot = AbsoluteOf(m_options.outputDir);
    std::map<std::string, const Unit*> taken;
    std::vector<Unit> kept;
    for (Unit& unit : m_units) {
        if (unit.path != "-")
            unit.relative = unit.absolute.lexically_relative(root).string();
        const fs::path out = (outRoot / unit.relative).lexically_normal();
        struct stat st {};
        const bool self = out == unit.absolute || (unit.ino && ::stat(out.c_str(), &st) == 0 &&
                                                   st.st_dev == unit.dev && st.st_ino == unit.ino);
        if (self && !m_options.message) {
            std::fprintf(stderr,
                         "kevo-repair: --output-dir would write over %s itself; replacing a "
                         "message by its reading form would lose it: add --message\n",
                         unit.path.c_str());
            return false;
        }
        unit.inPlace = self;
        auto [at, fresh] = taken.emplace(out.string(), &unit);
        if (!fresh) {
            m_report.FailFile(unit.path + " and " + at->second->path +
                              " would both be written to " + out.string() + "; " + unit.path +
                              " was not written");
            continue;
        }
        kept.push_back(unit);
    }
    m_units = std::move(kept);
    return true;
}

} // namespace kevo::batch
