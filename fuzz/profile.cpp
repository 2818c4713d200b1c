// The profile file: any bytes parse; what is written reads back the same (a second write gives the
// same bytes, and every key reads the same value); a value set, written and read comes back as
// set, and no other key changes with it.

#include "Pieces.h"
#include "ProfileFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entry = std::pair<std::string, std::string>; // section, key

std::string Trim(std::string s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string Name(std::string s) {
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = ' ';
    return Trim(s);
}

std::string Folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return Trim(s);
}

// Every section and key a plain reading of written profile text finds.
std::vector<Entry> Entries(const std::string& text) {
    std::vector<Entry> entries;
    std::string section;
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        const std::string t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            section = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = true;
        } else if (inSection && line.find('=') != std::string::npos) {
            const std::string key = line.substr(0, line.find('='));
            entries.push_back({section, key});
            entries.push_back({section, Trim(key)});
        }
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevo::fuzz;
    const std::string raw(reinterpret_cast<const char*>(data), size);

    kevo::CProfileFile first;
    first.Parse(raw);
    const std::string written = first.Serialize();
    kevo::CProfileFile second;
    second.Parse(written);
    ExpectEqual(second.Serialize(), written, "written, read and written again", raw);
    const std::vector<Entry> entries = Entries(written);
    for (const auto& [section, key] : entries)
        Expect(first.GetString(section, key) == second.GetString(section, key),
               "a key reads the same after writing and reading", raw);

    FuzzedDataProvider provider(data, size);
    // The program's own names ("Recent File List", "File1", "PreviewPages"): letters, digits and
    // inner spaces. Values are any bytes, as paths are.
    const std::string section = Name(provider.ConsumeRandomLengthString(24));
    const std::string key = Name(provider.ConsumeRandomLengthString(24));
    const std::string value = provider.ConsumeRandomLengthString(64);
    kevo::CProfileFile edited;
    edited.Parse(provider.ConsumeRemainingBytesAsString());
    const std::string before = edited.Serialize();
    std::vector<std::optional<std::string>> others;
    for (const auto& [s, k] : Entries(before))
        others.push_back(edited.GetString(s, k));

    if (!edited.SetString(section, key, value)) {
        ExpectEqual(edited.Serialize(), before, "a refused value changes nothing", raw);
        return 0;
    }
    kevo::CProfileFile reread;
    reread.Parse(edited.Serialize());
    const auto got = reread.GetString(section, key);
    ExpectEqual(got.value_or("<missing>"), value, "a value set, written and read", raw);
    std::size_t i = 0;
    for (const auto& [s, k] : Entries(before)) {
        const auto now = reread.GetString(s, k);
        // Names compare without regard to ASCII case and surrounding blanks.
        if (Folded(s) != Folded(section) || Folded(k) != Folded(key))
            Expect(now == others[i], "another key kept its value", raw);
        ++i;
    }
    return 0;
}
