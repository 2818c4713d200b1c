/*
 * Keeps recently used paths in memory, newest first, and carries them between the profile and the
 * menu texts. Lookups go through Find, so two spellings that differ only in case share one entry.
 * Loading reads the profile into the list; saving loads the profile again, replaces the list's
 * section and writes the file back.
 */
#include "RecentFileList.h"

#include "FileTexts.h"
#include "ProfileFile.h"

#include <QByteArray>
#include <QFile>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kevo {

bool SamePathIgnoringCase(std::string_view a, std::string_view b) {
    const auto* s = reinterpret_cast<const uint8_t*>(a.data());
    const auto* t = reinterpret_cast<const uint8_t*>(b.data());
    const int32_t m = static_cast<int32_t>(a.size());
    const int32_t n = static_cast<int32_t>(b.size());
    int32_t i = 0;
    int32_t j = 0;
    // Both strings are walked one code point at a time; U8_NEXT moves the index on and gives a
    // negative value for ill-formed bytes.
    while (i < m && j < n) {
        const int32_t i0 = i;
        const int32_t j0 = j;
        UChar32 c;
        UChar32 d;
        U8_NEXT(s, i, m, c);
        U8_NEXT(t, j, n, d);
        if (c < 0 || d < 0) {
            // Not UTF-8: the same bytes or nothing.
            if (a.substr(i0, i - i0) != b.substr(j0, j - j0))
                return false;
        } else if (c != d &&
                   u_foldCase(c, U_FOLD_CASE_DEFAULT) != u_foldCase(d, U_FOLD_CASE_DEFAULT)) {
            return false;
        }
    }
    // Equal only if both ran out together: "ab" against "abc" leaves j short of n.
    return i == m && j == n;
}

// A negative size becomes 0, and Add then keeps nothing.
CRecentFileList::CRecentFileList(int size) : m_size(std::max(size, 0)) {}

int CRecentFileList::Find(std::string_view path) const {
    for (std::size_t i = 0; i < m_paths.size(); ++i)
        if (SamePathIgnoringCase(m_paths[i], path))
            return static_cast<int>(i);
    return -1;
}

void CRecentFileList::Add(std::string_view path) {
    if (path.empty() || m_size == 0)
        return;
    // The old entry goes before the new one comes in, so reopening a listed file in a full list of
    // 16 pushes nothing off the end.
    if (const int at = Find(path); at >= 0)
        m_paths.erase(m_paths.begin() + at);
    // The path as given now: a file reopened under another case is listed as it was last named.
    m_paths.insert(m_paths.begin(), std::string(path));
    if (static_cast<int>(m_paths.size()) > m_size)
        m_paths.resize(static_cast<std::size_t>(m_size));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < Count())
        m_paths.erase(m_paths.begin() + index);
}

void CRecentFileList::ReadList(const CProfileFile& profile) {
    m_paths.clear();
    for (int i = 1; i <= m_size; ++i) {
        const auto path = profile.GetString(kSection, "File" + std::to_string(i));
        // With File1=/a, File2 empty, File3=/A and File4=/b the list becomes /a, /b: the first
        // spelling wins.
        if (path && !path->empty() && Find(*path) < 0)
            m_paths.push_back(*path);
    }
}

void CRecentFileList::WriteList(CProfileFile& profile) const {
    // Without this, keys of a formerly longer list would remain behind the new ones.
    profile.DeleteSection(kSection);
    int key = 1;
    for (const std::string& path : m_paths)
        if (profile.SetString(kSection, "File" + std::to_string(key), path)) // false: line break
            ++key;
}

void LoadStdProfileSettings(const std::string& profilePath, CRecentFileList& list,
                            int& previewPages) {
    CProfileFile profile(profilePath);
    profile.Load();
    list.ReadList(profile);
    previewPages = LoadPreviewPages(profile);
}

bool SaveStdProfileSettings(const std::string& profilePath, const CRecentFileList& list,
                            int previewPages, std::string& error) {
    CProfileFile profile(profilePath);
    // A profile that exists but cannot be read is left alone: writing it would lose what it holds.
    if (!profile.Load() && profile.LoadErrorNumber() != ENOENT) {
        const int err = profile.LoadErrorNumber();
        error = profilePath + ": " +
                (err == EINVAL ? std::string(res::kIsNotRegular) : std::strerror(err));
        return false;
    }
    // Also reached when the file does not exist yet (ENOENT), so a first run creates the profile
    // here.
    list.WriteList(profile);
    StorePreviewPages(profile, previewPages);
    return profile.Save(error);
}

QString CRecentFileList::MenuText(int index) const {
    if (index < 0 || index >= Count())
        return {};
    const int number = index + 1;
    // The number is filled in before the path is appended, so a "%1" within a path is left as it
    // is.
    QString text = number < 10    ? QStringLiteral("&%1 ").arg(number)
                   : number == 10 ? QStringLiteral("1&0 ")
                                  : QStringLiteral("%1 ").arg(number);
    const QString name = QFile::decodeName(QByteArray::fromStdString(m_paths[index]));
    for (const QChar c : name) {
        if (c == u'&')
            text += QStringLiteral("&&");
        else if (c.unicode() < 0x20)
            text += QChar(char16_t(0x2400 + c.unicode())); // the Control Pictures: a newline as ␊
        else if (c.unicode() == 0x7F)
            text += QChar(char16_t(0x2421));
        else
            text += c;
    }
    return text;
}

} // namespace kevo
