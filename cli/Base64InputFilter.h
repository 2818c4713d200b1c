#pragma once
// The editor's text reading as the two byte decoders of base64 (binary, base64-sjis) see it.
//
// Of what the reading does, only two things can change their output: the text ends at the first
// 0x1A, and it holds no zero byte. The line breaks it adds (CR before a lone LF, CR LF after the
// last line) restart the grouping where it restarts anyway, and these decoders write nothing for
// a line break. So the input passes through untouched, without a copy, unless it holds a zero
// byte or a 0x1A; the process tests hold both paths to the same bytes.

#include <string>
#include <string_view>

namespace kevo {

class CBase64InputFilter {
public:
    // The chunk as the decoder should see it: `in` itself, a part of it, or `scratch`.
    std::string_view Filter(std::string_view in, std::string& scratch);
    // True once a 0x1A has been seen: the rest of the input is ignored.
    bool Stopped() const { return m_stopped; }

private:
    bool m_stopped = false;
};

} // namespace kevo
