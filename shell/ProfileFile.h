#pragma once
// The private profile (INI) file: "[Section]" lines and "Key=Value" lines with CR LF line ends.
// Our own reader and writer, because QSettings percent-encodes spaces in section names and adds
// backslash escapes to values. Names of sections and keys are compared without regard to ASCII
// case, as the Windows profile functions do; values are byte strings kept byte for byte. Lines we
// do not understand (comments, text before the first section) are kept in place.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

class CProfileFile {
public:
    // Larger files are read only this far: a profile of that size is damaged, and reading on
    // would cost memory for nothing.
    static constexpr std::size_t kMaxFileSize = 1 << 20;

    // "<config dir>/<base name of the executable, extension replaced by>.INI": "kevo" gives
    // "kevo.INI" in $XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute.
    static std::string DefaultPath(std::string_view executablePath);

    CProfileFile() = default;
    explicit CProfileFile(std::string path) : m_path(std::move(path)) {}

    // Reads the file. A missing, unreadable or non-regular file leaves the profile empty and
    // returns false (the caller treats that as "no settings").
    bool Load();
    // Parses profile text, as Load does with the file's bytes.
    void Parse(std::string_view text);

    // The value of the first key of that name in the first section of that name.
    std::optional<std::string> GetString(std::string_view section, std::string_view key) const;
    // The number the value starts with (as GetPrivateProfileInt reads it), or `def` when the key is
    // missing.
    int GetInt(std::string_view section, std::string_view key, int def) const;

    // Sets a value; the section and key are added when missing. Returns false and changes nothing
    // when the value (or a name) holds a CR, LF or zero byte, which a profile line cannot carry.
    bool SetString(std::string_view section, std::string_view key, std::string_view value);
    bool SetInt(std::string_view section, std::string_view key, int value);
    void DeleteKey(std::string_view section, std::string_view key);
    // Removes every section of that name with all its lines.
    void DeleteSection(std::string_view section);

    // The profile as file bytes, every line ending in CR LF.
    std::string Serialize() const;
    // Writes Serialize() atomically to the path, creating the folder when missing. On failure
    // `error` is "<path>: <cause>" and the old file is as it was.
    bool Save(std::string& error) const;

    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }
    // True when Load stopped at kMaxFileSize.
    bool WasTruncated() const { return m_truncated; }
    // Why the last Load failed: 0 when it did not, ENOENT for a missing file, EISDIR or EINVAL for
    // something that is not a regular file, else the read error.
    int LoadErrorNumber() const { return m_loadError; }

private:
    struct Section {
        std::string header;             // the "[...]" line as read
        std::string name;               // the name between the brackets, trimmed
        std::vector<std::string> lines; // the lines after the header, without line ends
    };

    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;

    std::string m_path;
    std::vector<std::string> m_preamble; // lines before the first section
    std::vector<Section> m_sections;
    bool m_truncated = false;
    int m_loadError = 0;
};

// The print-preview page count of section "Settings", key "PreviewPages": 1 or 2, 0 when not
// chosen (a missing or nonsensical value reads as 0).
int LoadPreviewPages(const CProfileFile& profile);
// Written only when not 0, so an untouched setting leaves the file alone.
void StorePreviewPages(CProfileFile& profile, int pages);

} // namespace kevo
