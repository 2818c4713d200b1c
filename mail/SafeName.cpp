#include "SafeName.h"

#include "Unicode.h"

namespace kevo {
namespace {

constexpr std::size_t kMaxBytes = 200;

// The extension, dot included, when it is short and plain enough to keep on its own.
std::size_t ExtensionStart(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 16)
        return name.size();
    return dot;
}

} // namespace

std::string SafeFileName(std::string_view name, std::size_t number) {
    std::string clean;
    clean.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        char32_t c;
        const std::size_t n = ReadUtf8(name, i, c);
        if (c == U'/' || c == U'\\')
            clean.push_back('_');
        else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFFFD)
            ; // dropped: control characters, and bytes that were no character
        else if (c == 0x2028 || c == 0x2029 || c == 0x202E || c == 0x200E || c == 0x200F)
            ; // line separators and direction marks that make a name lie on screen
        else
            clean.append(name.substr(i, n));
        i += n;
    }
    // ".." anywhere becomes "_" so that no part of the name climbs out; then no leading dots,
    // dashes or blanks, and no trailing blanks or dots.
    for (std::size_t p; (p = clean.find("..")) != std::string::npos;)
        clean.replace(p, 2, "_");
    std::size_t start = 0;
    while (start < clean.size() &&
           (clean[start] == '.' || clean[start] == '-' || clean[start] == ' '))
        ++start;
    clean.erase(0, start);
    while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.'))
        clean.pop_back();
    if (clean.size() > kMaxBytes) {
        const std::size_t ext = ExtensionStart(clean);
        const std::string extension = clean.substr(ext);
        std::size_t cut = kMaxBytes - extension.size();
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80)
            --cut;
        clean = clean.substr(0, cut) + extension;
    }
    if (clean.empty())
        return "attachment-" + std::to_string(number) + ".bin";
    return clean;
}

std::string NumberedName(std::string_view name, int n) {
    const std::size_t ext = ExtensionStart(name);
    return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" +
           std::string(name.substr(ext));
}

} // namespace kevo
