#include "ProfileFile.h"

#include "AsciiCase.h"
#include "AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The reading follows the Windows profile functions, so that a file written elsewhere reads the
// same: a section is found by its first "[name]" line, a key by its first "key=" line in that
// section (later duplicates are ignored), names compare without regard to ASCII case, and a value
// is trimmed of spaces and tabs and loses one pair of enclosing quotes. The writer quotes a value
// that would otherwise lose something that way, so paths keep every byte.

namespace kevo {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool IsComment(std::string_view trimmed) {
    return trimmed.starts_with(';') || trimmed.starts_with('#');
}

// The key of a "key=value" line, or nothing for a blank line, a comment or a line without "=".
std::optional<std::string_view> KeyOf(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || IsComment(trimmed))
        return std::nullopt;
    const std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return Trim(trimmed.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
    std::string_view value = Trim(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// A line worth keeping: blank, a comment, or a key with a value. Anything else in a damaged file
// (binary bytes, a line cut short) is dropped so that the next write gives a clean file.
bool IsWellFormed(std::string_view line) {
    if (line.find('\0') != std::string_view::npos)
        return false;
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || IsComment(trimmed))
        return true;
    const auto key = KeyOf(line);
    return key && !key->empty();
}

bool HoldsLineBreakOrZero(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string FormatValue(std::string_view value) {
    const bool loosesBlanks =
        !value.empty() && (kBlanks.find(value.front()) != std::string_view::npos ||
                           kBlanks.find(value.back()) != std::string_view::npos);
    const bool looksQuoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                             value.back() == value.front();
    if (loosesBlanks || looksQuoted)
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return ".";
}

// mkdir -p, owner only: the profile lists the files a person worked on.
bool MakeFolders(const std::string& folder) {
    if (folder.empty())
        return true;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        errno = ENOTDIR;
        return S_ISDIR(st.st_mode);
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

std::string CProfileFile::DefaultPath(std::string_view executablePath) {
    std::string_view base = executablePath.substr(executablePath.find_last_of('/') + 1);
    // As the Windows platform does: the extension (from the last dot) gives way to ".INI".
    if (const std::size_t dot = base.find_last_of('.'); dot != std::string_view::npos && dot > 0)
        base = base.substr(0, dot);
    if (base.empty())
        base = "kevo";

    std::string folder;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, says the XDG base directory specification.
    if (xdg && xdg[0] == '/')
        folder = xdg;
    else
        folder = HomeFolder() + "/.config";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/" + std::string(base) + ".INI";
}

bool CProfileFile::Load() {
    m_preamble.clear();
    m_sections.clear();
    m_truncated = false;
    m_loadError = 0;
    // Non-blocking, and only regular files: a FIFO or device named like the profile must not hang
    // the start.
    const int fd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_loadError = errno;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_loadError = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return false;
    }
    std::string bytes;
    bytes.resize(kMaxFileSize + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_loadError = errno;
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got > kMaxFileSize) {
        m_truncated = true;
        got = kMaxFileSize;
        // The last line read may be cut short: leave it out.
        const std::size_t end = std::string_view(bytes.data(), got).find_last_of("\r\n");
        got = end == std::string_view::npos ? 0 : end + 1;
    }
    bytes.resize(got);
    Parse(bytes);
    return true;
}

void CProfileFile::Parse(std::string_view text) {
    m_preamble.clear();
    m_sections.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // CR LF, LF or CR alone end a line.
        const std::size_t end = text.find_first_of("\r\n", pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // A byte order mark (an editor's, at the start) is no part of a name.
        while (line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        if (end == std::string_view::npos)
            pos = text.size();
        else
            pos =
                end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);

        if (Trim(line).starts_with('[')) {
            // A zero byte in a header is damage; the section stays a section without it.
            std::string header(line);
            std::erase(header, '\0');
            const std::string_view trimmed = Trim(header);
            const std::size_t close = trimmed.find(']');
            const std::string_view name = Trim(trimmed.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            m_sections.push_back({header, std::string(name), {}});
        } else if (IsWellFormed(line)) {
            (m_sections.empty() ? m_preamble : m_sections.back().lines).emplace_back(line);
        }
    }
}

CProfileFile::Section* CProfileFile::FindSection(std::string_view name) {
    for (Section& s : m_sections)
        if (EqualsIgnoringAsciiCase(s.name, name))
            return &s;
    return nullptr;
}

const CProfileFile::Section* CProfileFile::FindSection(std::string_view name) const {
    return const_cast<CProfileFile*>(this)->FindSection(name);
}

std::optional<std::string> CProfileFile::GetString(std::string_view section,
                                                   std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s)
        return std::nullopt;
    for (const std::string& line : s->lines) {
        const auto k = KeyOf(line);
        if (k && EqualsIgnoringAsciiCase(*k, key))
            return std::string(ValueOf(line));
    }
    return std::nullopt;
}

int CProfileFile::GetInt(std::string_view section, std::string_view key, int def) const {
    const auto value = GetString(section, key);
    if (!value)
        return def;
    // The leading number; text that does not begin with one reads as 0, as on Windows.
    std::string_view digits = *value;
    bool negative = false;
    if (digits.starts_with('-') || digits.starts_with('+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    long long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        number = std::min<long long>(number * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(negative ? -number : number);
}

bool CProfileFile::SetString(std::string_view section, std::string_view key,
                             std::string_view value) {
    // A line break cannot be written into one profile line, and a zero byte would end the value
    // for any other reader: refuse rather than store something that reads back differently.
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    if (HoldsLineBreakOrZero(section) || HoldsLineBreakOrZero(key) || HoldsLineBreakOrZero(value) ||
        sectionName.empty() || keyName.empty() || sectionName.find(']') != std::string_view::npos ||
        keyName.find('=') != std::string_view::npos || keyName.starts_with('[') ||
        IsComment(keyName))
        return false;

    const std::string line = std::string(keyName) + "=" + FormatValue(value);
    Section* s = FindSection(sectionName);
    if (!s) {
        m_sections.push_back({"[" + std::string(sectionName) + "]", std::string(sectionName), {}});
        s = &m_sections.back();
    }
    bool found = false;
    std::size_t lastContent = 0;
    for (std::size_t i = 0; i < s->lines.size();) {
        const auto k = KeyOf(s->lines[i]);
        if (k && EqualsIgnoringAsciiCase(*k, keyName)) {
            if (found) { // a later duplicate would confuse other readers
                s->lines.erase(s->lines.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // The key keeps the spelling the file gave it.
            s->lines[i] = std::string(*k) + "=" + FormatValue(value);
            found = true;
        }
        if (!Trim(s->lines[i]).empty())
            lastContent = i + 1;
        ++i;
    }
    if (!found)
        s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(lastContent), line);
    return true;
}

bool CProfileFile::SetInt(std::string_view section, std::string_view key, int value) {
    return SetString(section, key, std::to_string(value));
}

void CProfileFile::DeleteKey(std::string_view section, std::string_view key) {
    for (Section& s : m_sections) {
        if (!EqualsIgnoringAsciiCase(s.name, section))
            continue;
        std::erase_if(s.lines, [&](const std::string& line) {
            const auto k = KeyOf(line);
            return k && EqualsIgnoringAsciiCase(*k, key);
        });
    }
}

void CProfileFile::DeleteSection(std::string_view section) {
    std::erase_if(m_sections,
                  [&](const Section& s) { return EqualsIgnoringAsciiCase(s.name, section); });
}

std::string CProfileFile::Serialize() const {
    std::string out;
    auto add = [&out](std::string_view line) {
        out.append(line);
        out.append("\r\n");
    };
    for (const std::string& line : m_preamble)
        add(line);
    for (const Section& s : m_sections) {
        add(s.header);
        for (const std::string& line : s.lines)
            add(line);
    }
    return out;
}

bool CProfileFile::Save(std::string& error) const {
    std::string path = m_path;
    // A profile that is a symbolic link (kept with other configuration elsewhere) stays one: the
    // file it points to is replaced, not the link.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* target = realpath(path.c_str(), nullptr)) {
            path = target;
            std::free(target);
        }
    }
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
        error = path.substr(0, slash) + ": " + std::strerror(errno);
        return false;
    }
    return WriteFileAtomically(path, Serialize(), error);
}

int LoadPreviewPages(const CProfileFile& profile) {
    const int pages = profile.GetInt("Settings", "PreviewPages", 0);
    return pages == 1 || pages == 2 ? pages : 0;
}

void StorePreviewPages(CProfileFile& profile, int pages) {
    if (pages != 0)
        profile.SetInt("Settings", "PreviewPages", pages);
}

} // namespace kevo
