/*
 * Decodes garbled text chunk by chunk by passing it through a row of stages, one behind the other.
 * ChainDecoder's constructor turns the steps into stages; Run hands each stage's output to the
 * next through a buffer, and the last stage appends to the caller's string. PartDecoder wraps such
 * a chain for one part: it takes quote marks off the input, holds blank lines around a base64
 * block away from the chain, and puts marks and line breaks back on the output. State lives in the
 * objects between calls, so the order is WriteCrLf if wanted, then Feed for the chunks, then one
 * Finish.
 */
#include "ChainStream.h"

#include "Base64.h"
#include "Charsets.h"
#include "EscapedJis.h"
#include "LostEscJis.h"
#include "QuotedPrintable.h"
#include "Steps.h"
#include "Unicode.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kevo {

// Feed and Finish append to `out` and may keep undecided input until a later call. The counters
// default to 0, so a stage that has nothing to count adds nothing to the chain's sums.
class ChainDecoder::Stage {
public:
    virtual ~Stage() = default;
    virtual void Feed(std::string_view in, std::string& out) = 0;
    virtual void Finish(std::string& out) = 0;
    virtual std::size_t Invalid() const { return 0; }
    virtual std::size_t Unmappable() const { return 0; }
    virtual std::uint64_t FirstUnmappableLine() const { return 0; }
    // Asked before the first Feed: write line breaks as TextFileWriter would, in this pass.
    virtual bool WriteCrLf(bool /*lastWasCr*/) { return false; }
};

namespace {

// Makes a stage of any converter that has Feed and Finish. The requires tests look for its
// counters at compile time, so a converter without one still compiles and reports 0.
template <class Converter> class ConverterStage : public ChainDecoder::Stage {
public:
    template <class... Args> explicit ConverterStage(Args... args) : m_converter(args...) {}
    void Feed(std::string_view in, std::string& out) override { m_converter.Feed(in, out); }
    void Finish(std::string& out) override { m_converter.Finish(out); }
    std::size_t Invalid() const override {
        if constexpr (requires(const Converter& c) { c.Stats().invalid; })
            return m_converter.Stats().invalid;
        else if constexpr (requires(const Converter& c) { c.Invalid(); })
            return m_converter.Invalid();
        else
            return 0;
    }
    std::size_t Unmappable() const override {
        if constexpr (requires(const Converter& c) { c.Unmappable(); })
            return m_converter.Unmappable();
        else
            return 0;
    }
    std::uint64_t FirstUnmappableLine() const override {
        if constexpr (requires(const Converter& c) { c.FirstLine(); })
            return m_converter.FirstLine();
        else
            return 0;
    }

    bool WriteCrLf(bool lastWasCr) override {
        // The converter is replaced by a fresh one, which drops whatever it held: hence only
        // before the first Feed. The other converters refuse, Iso2022JpToCp932Converter among
        // them, although it writes Shift-JIS too.
        if constexpr (std::is_same_v<Converter, Cp932ToCp932Converter>) {
            m_converter = Cp932ToCp932Converter(true, lastWasCr);
            return true;
        } else {
            return false;
        }
    }

private:
    Converter m_converter;
};

// A step that works on whole texts, given whole lines.
class LineStage : public ChainDecoder::Stage {
public:
    explicit LineStage(Step step) : m_step(step) {}
    void Feed(std::string_view in, std::string& out) override {
        m_held.append(in);
        // Everything up to the last line break can go. With "ab\ncd" held, cut is 2: "ab\n" is
        // converted and "cd" waits for more.
        std::size_t cut = m_held.rfind('\n');
        if (cut == std::string::npos && m_held.size() > ChainDecoder::kMaxHeldLine) {
            // The explicit length of 6 takes the NUL into the set; without it the view would end
            // before that byte.
            cut = m_held.find_last_of(std::string_view(" \t\r\f\v\0", 6));
            // With no blank either, the cut falls on the last byte, so cut + 1 below takes all
            // that is held and memory stays bounded.
            if (cut == std::string::npos)
                cut = m_held.size() - 1;
        }
        if (cut == std::string::npos)
            return;
        // Convert reads a view into m_held, so the erase must come after it.
        Convert(std::string_view(m_held).substr(0, cut + 1), out);
        m_held.erase(0, cut + 1);
    }
    // What is left is a last line without a break. When nothing is held, Convert returns at once.
    void Finish(std::string& out) override {
        Convert(m_held, out);
        m_held.clear();
    }
    std::size_t Invalid() const override { return m_invalid; }

private:
    void Convert(std::string_view text, std::string& out) {
        if (text.empty())
            return;
        std::string converted;
        if (ApplyStep(m_step, text, converted, m_invalid))
            out += converted;
        else
            out.append(text); // this stretch is not that misreading: leave it
    }
    Step m_step;
    std::string m_held;
    std::size_t m_invalid = 0;
};

// Bytes no step reads, line by line as ReadAsItStands reads them; in Shift-JIS, each line as
// that text encoded.
class AsItStandsStage : public ChainDecoder::Stage {
public:
    AsItStandsStage(bool sjis, std::string_view singleByte)
        : m_sjis(sjis), m_singleByte(singleByte) {}
    void Feed(std::string_view in, std::string& out) override {
        // Searching the chunk alone is enough: m_held has no line break between calls, since only
        // what follows the last one is put there.
        std::size_t cut = in.rfind('\n');
        if (cut == std::string_view::npos) {
            m_held.append(in);
            if (m_held.size() > ChainDecoder::kMaxHeldLine) {
                cut = m_held.find_last_of(std::string_view(" \t\r\f\v\0", 6));
                cut = cut == std::string::npos ? m_held.size() - 1 : cut;
                Read(std::string_view(m_held).substr(0, cut + 1), out);
                m_held.erase(0, cut + 1);
            }
            return;
        }
        // Whole lines are read where they lie; only a line cut by the chunk is held.
        if (!m_held.empty()) {
            // A line break is certain here, so lf is a real position. With "ab" held and "c\nd\ne"
            // coming in, "abc\n" is read first, then "d\n" in place, and "e" is held.
            const std::size_t lf = in.find('\n');
            m_held.append(in.substr(0, lf + 1));
            Read(m_held, out);
            m_held.clear();
            in.remove_prefix(lf + 1);
        }
        // Searched again because remove_prefix moved the start, and the break just used may have
        // been the only one.
        cut = in.rfind('\n');
        if (cut != std::string_view::npos) {
            Read(in.substr(0, cut + 1), out);
            in.remove_prefix(cut + 1);
        }
        m_held.append(in);
    }
    void Finish(std::string& out) override {
        Read(m_held, out);
        m_held.clear();
    }
    std::size_t Invalid() const override { return m_invalid; }
    std::size_t Unmappable() const override { return m_unmappable; }
    std::uint64_t FirstUnmappableLine() const override { return m_firstLine; }

private:
    // ReadAsItStands takes the stretch whole; for Shift-JIS output each line is tested by itself,
    // so UTF-8 and Shift-JIS lines can alternate.
    void Read(std::string_view bytes, std::string& out) {
        if (!m_sjis) {
            ReadAsItStands(bytes, out, m_invalid, m_singleByte);
            return;
        }
        for (std::size_t pos = 0; pos < bytes.size();) {
            const std::size_t lf = bytes.find('\n', pos);
            const std::size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
            const std::string_view line = bytes.substr(pos, next - pos);
            if (IsValidUtf8(line)) {
                m_encoder.Feed(line, out);
                // Finished after each line, so that nothing is carried over into a later line that
                // may take the other branch.
                m_encoder.Finish(out);
            } else {
                // Invalid() is treated as a running total over all lines, so only its growth
                // through this line is added.
                const std::size_t invalid = m_sjisLine.Invalid();
                m_sjisLine.Feed(line, out);
                m_sjisLine.Finish(out);
                m_invalid += m_sjisLine.Invalid() - invalid;
            }
            ++m_line;
            const std::size_t total = m_encoder.Stats().unmappable + m_sjisLine.Unmappable();
            // Caught once, when the total leaves 0. m_line has already been raised, which makes
            // the number 1-based.
            if (m_unmappable == 0 && total > 0)
                m_firstLine = m_line;
            m_unmappable = total;
            pos = next;
        }
    }

    bool m_sjis;
    std::string m_singleByte;
    std::string m_held;
    std::size_t m_invalid = 0, m_unmappable = 0;
    std::uint64_t m_line = 0, m_firstLine = 0;
    Utf8ToCp932Encoder m_encoder;
    Cp932ToCp932Converter m_sjisLine;
};

// Escaped JIS is read by way of Shift-JIS: in UTF-8, that read; in Shift-JIS, that written back
// as the UTF-8 would be.
template <class Text> class EscapedJisStage : public ChainDecoder::Stage {
public:
    void Feed(std::string_view in, std::string& out) override {
        m_sjis.clear();
        m_jis.Feed(in, m_sjis);
        m_text.Feed(m_sjis, out);
    }
    void Finish(std::string& out) override {
        m_sjis.clear();
        // The JIS decoder is finished first and its tail fed on; finishing m_text before that
        // would leave the tail out of the text.
        m_jis.Finish(m_sjis);
        m_text.Feed(m_sjis, out);
        m_text.Finish(out);
    }
    std::size_t Invalid() const override {
        if constexpr (requires(const Text& t) { t.Stats().invalid; })
            return m_text.Stats().invalid;
        else
            return m_text.Invalid();
    }
    std::size_t Unmappable() const override {
        if constexpr (requires(const Text& t) { t.Unmappable(); })
            return m_text.Unmappable();
        else
            return 0;
    }
    std::uint64_t FirstUnmappableLine() const override {
        if constexpr (requires(const Text& t) { t.FirstLine(); })
            return m_text.FirstLine();
        else
            return 0;
    }

    bool WriteCrLf(bool lastWasCr) override {
        if constexpr (std::is_same_v<Text, Cp932ToCp932Converter>) {
            // Only the second converter writes the line breaks, so m_jis stays as it is.
            m_text = Cp932ToCp932Converter(true, lastWasCr);
            return true;
        } else {
            return false;
        }
    }

private:
    EscapedJisDecoder m_jis;
    Text m_text;
    std::string m_sjis;
};

// Base64 that hides Shift-JIS, asked for Shift-JIS: decoded straight into the output, where
// what is written back as it is, the most of any text, is checked but not copied again.
class Base64SjisStage : public ChainDecoder::Stage {
public:
    void Feed(std::string_view in, std::string& out) override {
        // `from` marks where this chunk's bytes start in `out`. They lie there as decoded
        // Shift-JIS until ConvertInPlace has gone over them, so the three calls belong together in
        // this order.
        const std::size_t from = m_sjis.BeginInPlace(out);
        m_base64.Feed(in, out);
        m_sjis.ConvertInPlace(out, from);
    }
    void Finish(std::string& out) override {
        const std::size_t from = m_sjis.BeginInPlace(out);
        m_base64.Finish(out);
        m_sjis.ConvertInPlace(out, from);
        m_sjis.Finish(out);
    }
    std::size_t Invalid() const override { return m_sjis.Invalid(); }
    std::size_t Unmappable() const override { return m_sjis.Unmappable(); }
    std::uint64_t FirstUnmappableLine() const override { return m_sjis.FirstLine(); }
    bool WriteCrLf(bool lastWasCr) override {
        m_sjis = Cp932ToCp932Converter(true, lastWasCr);
        return true;
    }

private:
    Base64ToBytesDecoder m_base64;
    Cp932ToCp932Converter m_sjis;
};

// `sjis`: the stage ends the chain and is asked for Shift-JIS, which only the steps that read
// Shift-JIS give (MakesSjis).
bool MakesSjis(Step step) {
    return step == Step::EscapedJis || step == Step::Cp932 || step == Step::Iso2022Jp;
}

// `sjis` changes only the three steps MakesSjis names. Without it, Cp932 and Iso2022Jp take the
// default branch and go on to CharsetOf; a step with neither a converter of its own nor a charset
// gets whole lines in a LineStage.
std::unique_ptr<ChainDecoder::Stage> MakeStage(Step step, bool sjis) {
    if (sjis && step == Step::EscapedJis)
        return std::make_unique<EscapedJisStage<Cp932ToCp932Converter>>();
    if (sjis && step == Step::Cp932)
        return std::make_unique<ConverterStage<Cp932ToCp932Converter>>();
    if (sjis && step == Step::Iso2022Jp)
        return std::make_unique<ConverterStage<Iso2022JpToCp932Converter>>();
    switch (step) {
    case Step::Base64:
        return std::make_unique<ConverterStage<Base64ToBytesDecoder>>();
    case Step::QuotedPrintable:
        return std::make_unique<ConverterStage<QuotedPrintableDecoder>>();
    case Step::EscapedJis:
        return std::make_unique<EscapedJisStage<Cp932ToUtf8Decoder>>();
    case Step::LostEscJis:
        return std::make_unique<ConverterStage<LostEscJisDecoder>>();
    default:
        break;
    }
    Charset cs = CharsetOf(step);
    if (cs != Charset::Unknown)
        return std::make_unique<ConverterStage<CharsetDecoder>>(cs);
    return std::make_unique<LineStage>(step);
}

} // namespace

ChainDecoder::ChainDecoder(const std::vector<Step>& chain, bool sjis, std::string_view singleByte) {
    bool text = false;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const bool last = i + 1 == chain.size();
        // Set anew for each step, so the value left after the loop is that of the last one.
        m_sjis = sjis && last && MakesSjis(chain[i]);
        // The base64 stage pushed in the round before is replaced by one that does both steps. The
        // chain Base64, Cp932 thus has one stage, and m_stages can be shorter than the chain.
        if (m_sjis && chain[i] == Step::Cp932 && i > 0 && chain[i - 1] == Step::Base64)
            m_stages.back() = std::make_unique<Base64SjisStage>();
        else
            m_stages.push_back(MakeStage(chain[i], m_sjis));
        text = text || KindOf(chain[i]) != StepKind::Bytes;
    }
    // No step made text of the bytes, or the chain is empty, so a reading stage is added. It also
    // means m_stages has at least one element, which the back() calls below rely on.
    if (!text) {
        m_sjis = sjis;
        m_stages.push_back(std::make_unique<AsItStandsStage>(sjis, singleByte));
    }
    m_buffers.resize(m_stages.size());
}

// Defined here because destroying the unique_ptrs needs the complete Stage, which the header only
// declares.
ChainDecoder::~ChainDecoder() = default;

// A stage gets the output of the one before it, at the end with that one's Finish tail included,
// and only then is finished itself. So bytes held early in the chain still pass through all later
// stages.
void ChainDecoder::Run(std::string_view in, std::string& out, bool end) {
    for (std::size_t i = 0; i < m_stages.size(); ++i) {
        bool last = i + 1 == m_stages.size();
        std::string& buffer = last ? out : m_buffers[i];
        // The buffers between stages hold one round only; `out` is left uncleared because it may
        // already hold the caller's text.
        if (!last)
            buffer.clear();
        m_stages[i]->Feed(in, buffer);
        if (end)
            m_stages[i]->Finish(buffer);
        in = buffer;
    }
}

bool ChainDecoder::WriteCrLf(bool lastWasCr) {
    return m_sjis && m_stages.back()->WriteCrLf(lastWasCr);
}

void ChainDecoder::Feed(std::string_view in, std::string& out) { Run(in, out, false); }

void ChainDecoder::Finish(std::string& out) { Run({}, out, true); }

std::size_t ChainDecoder::Unmappable() const {
    return m_sjis ? m_stages.back()->Unmappable() : 0;
}

std::uint64_t ChainDecoder::FirstUnmappableLine() const {
    return m_sjis ? m_stages.back()->FirstUnmappableLine() : 0;
}

std::size_t ChainDecoder::Invalid() const {
    std::size_t n = 0;
    for (const auto& s : m_stages)
        n += s->Invalid();
    return n;
}

// An empty chain leaves the part as it stands, so m_quote is 0 and the marks stay on. Otherwise
// prefix.size() bytes come off each line, 2 for "> ".
PartDecoder::PartDecoder(const RepairPart& part, bool sjis)
    : m_chain(part.chain, sjis, part.singleByte), m_quote(part.chain.empty() ? 0 : part.prefix.size()),
      m_prefix(part.prefix), m_base64(!part.chain.empty() && part.chain.front() == Step::Base64) {}

bool PartDecoder::WriteCrLf(bool lastWasCr) {
    // Whether the chain agreed is kept, so that PutBlank and the break added in Finish write the
    // same kind of line break as the chain.
    m_crLf = m_chain.WriteCrLf(lastWasCr);
    m_lastWasCr = lastWasCr;
    return m_crLf;
}

void PartDecoder::Feed(std::string_view in, std::string& out) {
    if (!m_base64) {
        Run(in, out);
        return;
    }
    // Blank lines are held back from the chain: those before the block's first letter go out as
    // they are at once, those after its last wait for the end or for more of the block. The rest
    // goes to the chain in stretches of `in` as it is.
    std::size_t from = 0, i = 0;
    while (i < in.size()) {
        if (m_inLine) {
            // A line known to hold something is skipped to its end without looking at its bytes;
            // it stays in the stretch that starts at `from`.
            const void* lf = std::memchr(in.data() + i, '\n', in.size() - i);
            if (!lf) {
                i = in.size();
                break;
            }
            i = static_cast<std::size_t>(static_cast<const char*>(lf) - in.data()) + 1;
            m_inLine = false;
            continue;
        }
        const char c = in[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // What came before the blank goes to the chain first, which keeps the order once the
            // blank is held.
            if (from < i)
                Run(in.substr(from, i - from), out);
            m_blank += c;
            from = ++i;
            continue;
        }
        if (!m_started) {
            m_started = true;
            // Only whole blank lines go out directly; an indent on the first line stays with the
            // block. For "\r\n  QUJD", lines is 2: the break is written, and the two spaces go to
            // the chain.
            const std::size_t lines = m_blank.rfind('\n') + 1; // 0 when there is none
            // The chain counts lines from its own first one, so FirstUnmappableLine adds these
            // back.
            m_blankLinesBefore = static_cast<std::uint64_t>(
                std::count(m_blank.begin(), m_blank.begin() + static_cast<std::ptrdiff_t>(lines),
                           '\n'));
            PutBlank(std::string_view(m_blank).substr(0, lines), out);
            m_blank.erase(0, lines);
        }
        // The block goes on after these blanks, so they were inside it and the chain gets them
        // before the new line.
        if (!m_blank.empty()) {
            Run(m_blank, out);
            m_blank.clear();
        }
        m_inLine = true;
    }
    if (from < in.size())
        Run(in.substr(from), out);
}

void PartDecoder::PutBlank(std::string_view blank, std::string& out) {
    for (const char c : blank) {
        // A CR is added only where none came just before, even in an earlier call: with m_crLf
        // set, "\n\r\n" becomes "\r\n\r\n".
        if (c == '\n' && m_crLf && !m_lastWasCr)
            out += '\r';
        out += c;
        m_lastWasCr = c == '\r';
    }
}

void PartDecoder::Run(std::string_view in, std::string& out) {
    if (!in.empty()) {
        // The last two input bytes are kept across chunks, so a CR and LF arriving separately are
        // still seen as a pair. The older byte must be moved before m_lastIn[1] is overwritten.
        m_lastIn[0] = in.size() >= 2 ? in[in.size() - 2] : m_lastIn[1];
        m_lastIn[1] = in.back();
    }
    if (!m_base64 || m_prefix.empty()) {
        // Nothing to put back on the lines: straight into `out`, no copy.
        const std::size_t before = out.size();
        m_chain.Feed(Unquote(in), out);
        // If the chain held everything back, out.back() would be the caller's earlier text, or
        // `out` could be empty.
        if (out.size() > before) {
            m_wrote = true;
            m_lastOut = out.back();
        }
        return;
    }
    m_decoded.clear();
    m_chain.Feed(Unquote(in), m_decoded);
    Emit(m_decoded, out);
}

void PartDecoder::Finish(std::string& out) {
    // A part of nothing but blanks is read as a whole part of them is.
    if (m_base64 && !m_started) {
        std::string blank;
        // The swap leaves m_blank empty, so the PutBlank at the end does not write the same blanks
        // again.
        blank.swap(m_blank);
        Run(blank, out);
    }
    m_decoded.clear();
    m_chain.Finish(m_decoded);
    const char last = m_decoded.empty() ? m_lastOut : m_decoded.back();
    // The decoded text does not contain the break that ended the encoded block, so one is added
    // unless the text already ends in LF. "QUJD\r\n" decodes to "ABC" and gets "\r\n". When the
    // block ended in a bare LF and the output in CR, only "\n" is added, which completes the pair.
    if (m_base64 && m_lastIn[1] == '\n' && (m_wrote || !m_decoded.empty()) && last != '\n')
        m_decoded += m_lastIn[0] == '\r' || (m_crLf && last != '\r') ? "\r\n" : "\n";
    Emit(m_decoded, out);
    // The blanks that follow are written straight after the chain's text, so PutBlank has to know
    // whether that ended in CR.
    if (m_wrote)
        m_lastWasCr = m_lastOut == '\r';
    PutBlank(m_blank, out);
    m_blank.clear();
}

// The first m_quote bytes of every line dropped, all of a line shorter than that.
std::string_view PartDecoder::Unquote(std::string_view in) {
    if (m_quote == 0)
        return in;
    // The result is a view of this buffer and holds only until the next call.
    m_unquoted.clear();
    for (char c : in) {
        // Bytes are counted, not compared with the prefix, and the count carries over between
        // chunks. With m_quote 2, "> QUJD\n>\n" gives "QUJD\n": the second line's break is dropped
        // too, but still resets the count.
        if (m_column < m_quote)
            ++m_column;
        else
            m_unquoted += c;
        if (c == '\n')
            m_column = 0;
    }
    return m_unquoted;
}

void PartDecoder::Emit(std::string_view text, std::string& out) {
    if (text.empty())
        return;
    m_wrote = true;
    m_lastOut = text.back();
    if (!m_base64 || m_prefix.empty()) {
        out.append(text);
        return;
    }
    for (char c : text) {
        // The prefix is written when a line's first byte arrives, not after the break, so text
        // ending in a break leaves no lone mark: "a\nb\n" becomes "> a\n> b\n".
        if (m_lineStart)
            out += m_prefix;
        out += c;
        m_lineStart = c == '\n';
    }
}

} // namespace kevo
