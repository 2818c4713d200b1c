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

    // What a chain of byte steps alone (or none) leaves is read as it stands, each line as
    // UTF-8 when it is valid, else as Shift-JIS: as RunChain reads it. `sjis` asks for the text
    // as Shift-JIS (Utf8ToCp932Encoder's bytes for it) where the chain reads Shift-JIS in the
    // end, so that it need not go through UTF-8 and back; Sjis() tells whether it does.
    // `singleByte`: for an empty chain, the set the lines that are not UTF-8 are read in.
    explicit ChainDecoder(const std::vector<Step>& chain, bool sjis = false,
                          std::string_view singleByte = {});
    ~ChainDecoder();
    ChainDecoder(const ChainDecoder&) = delete;
    ChainDecoder& operator=(const ChainDecoder&) = delete;

    // Shift-JIS output only, before the first Feed: line breaks written as TextFileWriter writes
    // them (`lastWasCr`: what went before ended in CR), in the pass that writes the Shift-JIS.
    // False when the chain does not end in a step that can, and nothing changes.
    bool WriteCrLf(bool lastWasCr);
    // Appends the UTF-8 text of what is decided to `out`. `in` must not point into `out`.
    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    // Byte sequences no step could read so far, each written as U+FFFD (as "?" in Shift-JIS).
    std::size_t Invalid() const;
    // Shift-JIS output: characters it could not hold, written as "?", and the line (1-based, in
    // this output) of the first.
    bool Sjis() const { return m_sjis; }
    std::size_t Unmappable() const;
    std::uint64_t FirstUnmappableLine() const;

    class Stage;

private:
    void Run(std::string_view in, std::string& out, bool end);

    std::vector<std::unique_ptr<Stage>> m_stages;
    std::vector<std::string> m_buffers;
    bool m_sjis = false;
};

// One part of a text run through the chain the diagnosis chose for it, as the diagnosis runs a
// part: quote marks off each line (and back on a decoded base64 block), the line break that
// ended a base64 block kept after its text, blank lines before and after the block kept as they
// came. Chunks of any size give the bytes a whole run gives.
class PartDecoder {
public:
    explicit PartDecoder(const RepairPart& part, bool sjis = false);

    // As ChainDecoder::WriteCrLf, the line break kept after a base64 block included.
    bool WriteCrLf(bool lastWasCr);

    void Feed(std::string_view in, std::string& out);
    void Finish(std::string& out);
    std::size_t Invalid() const { return m_chain.Invalid(); }
    bool Sjis() const { return m_chain.Sjis(); }
    std::size_t Unmappable() const { return m_chain.Unmappable(); }
    std::uint64_t FirstUnmappableLine() const {
        const std::uint64_t line = m_chain.FirstUnmappableLine();
        return line == 0 ? 0 : line + m_blankLinesBefore;
    }

private:
    void Run(std::string_view in, std::string& out);
    std::string_view Unquote(std::string_view in);
    void Emit(std::string_view text, std::string& out);
    // Blank lines that went with a base64 block, as they came (their breaks as the chain writes
    // its own).
    void PutBlank(std::string_view blank, std::string& out);

    ChainDecoder m_chain;
    std::size_t m_quote;
    std::string m_prefix;
    bool m_base64;
    std::size_t m_column = 0;
    bool m_lineStart = true, m_wrote = false, m_crLf = false;
    char m_lastIn[2] = {0, 0};
    char m_lastOut = 0;
    std::string m_unquoted, m_decoded;
    // A base64 block: whether a line that holds anything was met, whether the line being read
    // does, and the blanks since the last such line, held until it is known whether the block
    // goes on after them.
    bool m_started = false, m_inLine = false, m_lastWasCr = false;
    std::string m_blank;
    std::uint64_t m_blankLinesBefore = 0;
};

} // namespace kevo
