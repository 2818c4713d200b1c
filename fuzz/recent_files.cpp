// The recent-file list: whatever paths are opened (spaces, Japanese, "&", a leading "-", blanks at
// either end, bytes that are not UTF-8), the list stored in the profile and read at the next start
// is the same list, less the paths a profile line cannot carry; and a menu entry shows every "&"
// of a path as itself and no control character.

#include "Pieces.h"
#include "ProfileFile.h"
#include "RecentFileList.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevo::fuzz;
    const std::string raw(reinterpret_cast<const char*>(data), size);

    kevo::CRecentFileList list;
    std::size_t pos = 0;
    for (int i = 0; i < 24 && pos < raw.size(); ++i) {
        auto end = raw.find('\0', pos);
        if (end == std::string::npos)
            end = raw.size();
        list.Add(raw.substr(pos, end - pos));
        pos = end + 1;
    }
    Expect(list.Count() <= kevo::CRecentFileList::kDefaultSize, "at most sixteen entries", raw);

    kevo::CProfileFile profile;
    profile.SetString("Settings", "PreviewPages", "2");
    list.WriteList(profile);
    kevo::CProfileFile reread;
    reread.Parse(profile.Serialize());
    kevo::CRecentFileList next;
    next.ReadList(reread);

    std::vector<std::string> storable;
    for (const std::string& p : list.Paths())
        if (p.find_first_of("\r\n") == std::string::npos)
            storable.push_back(p);
    std::string want, got;
    for (const std::string& p : storable)
        want += p + '\x01';
    for (const std::string& p : next.Paths())
        got += p + '\x01';
    ExpectEqual(got, want, "the list stored and read at the next start", raw);
    Expect(reread.GetString("Settings", "PreviewPages") == "2", "other sections kept", raw);

    for (int i = 0; i < list.Count(); ++i) {
        const QString text = list.MenuText(i);
        const qsizetype space = text.indexOf(u' ');
        Expect(space > 0, "a numbered entry", raw);
        const QString name = text.mid(space + 1);
        for (qsizetype k = 0; k < name.size(); ++k) {
            const char16_t c = name[k].unicode();
            Expect(c >= 0x20 && c != 0x7F, "no control character in a menu entry", raw);
            if (c == u'&') {
                Expect(k + 1 < name.size() && name[k + 1] == u'&', "every & doubled", raw);
                ++k;
            }
        }
    }
    return 0;
}
