/*
 * Ends a stream of chunks at its first 0x1A and squeezes out zero bytes; the stop is never reset,
 * so each stream needs its own object.
 */
#include "Base64InputFilter.h"

#include <cstring>

namespace kevo {

std::string_view CBase64InputFilter::Filter(std::string_view in, std::string& scratch) {
    if (m_stopped || in.empty())
        return {};
    if (const void* eof = std::memchr(in.data(), 0x1A, in.size())) {
        in = in.substr(0, static_cast<std::size_t>(static_cast<const char*>(eof) - in.data()));
        m_stopped = true;
    }
    const char* p = in.data();
    const char* const end = p + in.size();
    const char* zero = static_cast<const char*>(std::memchr(p, 0, in.size()));
    if (!zero)
        return in;
    // The view returned from here on points into scratch and lasts only until that changes.
    scratch.clear();
    // For "A\0\0B" this appends "A", then nothing; the tail "B" follows the loop.
    while (zero) {
        scratch.append(p, zero);
        p = zero + 1;
        zero = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
    }
    scratch.append(p, end);
    return scratch;
}

} // namespace kevo
