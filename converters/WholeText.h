#pragma once
// The whole-text form of an incremental converter: one Feed of everything, then Finish.

#include <string>
#include <string_view>

namespace kevo {

template <class Converter> std::string ConvertWhole(std::string_view text) {
    std::string out;
    Converter converter;
    converter.Feed(text, out);
    converter.Finish(out);
    return out;
}

} // namespace kevo
