#pragma once
// The recent-file list: up to sixteen full paths (file-system byte strings), most recent first,
// kept in the profile's "[Recent File List]" section as File1..File16.

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace kevo {

class CProfileFile;

// Paths compared without regard to case (Unicode simple case folding on UTF-8; bytes that are not
// UTF-8 compare as bytes, ASCII letters folded).
bool SamePathIgnoringCase(std::string_view a, std::string_view b);

class CRecentFileList {
public:
    static constexpr int kDefaultSize = 16;
    static constexpr const char* kSection = "Recent File List";

    explicit CRecentFileList(int size = kDefaultSize);

    // Puts the path at the top; an entry for the same path (any case) moves rather than repeats,
    // and the entry beyond the list's size falls off. An empty path is ignored.
    void Add(std::string_view path);
    // Removes entry `index` (0 = most recent); an index out of range does nothing.
    void Remove(int index);

    int GetSize() const { return m_size; }
    int Count() const { return static_cast<int>(m_paths.size()); }
    bool IsEmpty() const { return m_paths.empty(); }
    const std::string& operator[](int index) const { return m_paths[index]; }
    const std::vector<std::string>& Paths() const { return m_paths; }
    // Index of the entry for the path (any case), or -1.
    int Find(std::string_view path) const;

    // Reads File1..File<size>; a missing or empty key is an empty slot, and later entries close
    // up. A path listed twice is kept once.
    void ReadList(const CProfileFile& profile);
    // Deletes the section, then writes one key per entry in list order. An entry whose path
    // holds a line break cannot be stored in a profile line and is skipped; the keys stay
    // numbered without a gap.
    void WriteList(CProfileFile& profile) const;

    // Menu text of entry `index`: "&1 path" .. "&9 path", "1&0 path", then "11 path" ...; "&" in
    // the path doubled so it shows as itself, control characters (a newline) shown as visible
    // symbols. The path bytes are decoded as the file system's names are.
    QString MenuText(int index) const;

private:
    int m_size;
    std::vector<std::string> m_paths;
};

// At start: the recent-file list and the print-preview page count from the profile; a missing or
// unreadable file gives an empty list and 0.
void LoadStdProfileSettings(const std::string& profilePath, CRecentFileList& list,
                            int& previewPages);
// At exit: reads the file afresh, so that what changed in it since the start is kept, rewrites the
// recent-file section whole and the page count when not 0, and saves atomically. A profile that
// exists but cannot be read (or is not a regular file) is not overwritten. The caller may ignore
// a failure; `error` then says "<path>: <cause>".
bool SaveStdProfileSettings(const std::string& profilePath, const CRecentFileList& list,
                            int previewPages, std::string& error);

} // namespace kevo
