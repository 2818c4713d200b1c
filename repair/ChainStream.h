#pragma once
// A repair chain run over an input of any size, chunk by chunk, with bounded memory.
//
// Every step that has an incremental converter runs through it; the steps that work on whole
// texts (encoded words, the mojibake reversals) get whole lines: what a line break ends is
// passed on, the rest is held. A line longer than kMaxHeldLine is cut at a blank or control byte
// (where no charset here can be inside a character), or at the bound itself.

#include "Diagnose.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

class ChainDecoder {
public:
    static constexpr std::size_t kMaxHeldLine = 1 << 20;

    // An empty chain reads the bytes as they stand: UTF-8 (`asItStands`) or Shift-JIS.
    explicit ChainDecoder(const std::vector<Step>& chain, Step asItStands = Step::Cp932);
    ~ChainDecoder();
    ChainDecoder(const ChainDecoder&) = delete;
    ChainDecoder& operator=(const ChainDecoder&) = delete;

    // Appends the UTF-8 text of what is decided to `out`. `in` must not point into `out`.
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    // Byte sequences no step could read so far, each written as U+FFFD.
    std::size_t Invalid() const;

    class Stage;

private:
    void Run(std::string_view in, std::string& out, bool end);

    std::vector<std::unique_ptr<Stage>> m_stages;
    std::vector<std::string> m_buffers;
};

} // namespace kevo
