#include "ChainStream.h"

#include "Base64.h"
#include "Charsets.h"
#include "EscapedJis.h"
#include "LostEscJis.h"
#include "QuotedPrintable.h"
#include "Steps.h"

namespace kevo {

class ChainDecoder::Stage {
public:
    virtual ~Stage() = default;
    virtual void Feed(std::string_view in, std::string& out) = 0;
    virtual void Finish(std::string& out) = 0;
    virtual std::size_t Invalid() const { return 0; }
};

namespace {

template <class Converter> class ConverterStage : public ChainDecoder::Stage {
public:
    template <class... Args> explicit ConverterStage(Args... args) : m_converter(args...) {}
    void Feed(std::string_view in, std::string& out) override { m_converter.Feed(in, out); }
    void Finish(std::string& out) override { m_converter.Finish(out); }
    std::size_t Invalid() const override {
        if constexpr (requires(const Converter& c) { c.Stats().invalid; })
            return m_converter.Stats().invalid;
        else
            return 0;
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
        std::size_t cut = m_held.rfind('\n');
        if (cut == std::string::npos && m_held.size() > ChainDecoder::kMaxHeldLine) {
            cut = m_held.find_last_of(std::string_view(" \t\r\f\v\0", 6));
            if (cut == std::string::npos)
                cut = m_held.size() - 1;
        }
        if (cut == std::string::npos)
            return;
        Convert(std::string_view(m_held).substr(0, cut + 1), out);
        m_held.erase(0, cut + 1);
    }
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

// Bytes no step reads, line by line as ReadAsItStands reads them.
class AsItStandsStage : public ChainDecoder::Stage {
public:
    void Feed(std::string_view in, std::string& out) override {
        std::size_t cut = in.rfind('\n');
        if (cut == std::string_view::npos) {
            m_held.append(in);
            if (m_held.size() > ChainDecoder::kMaxHeldLine) {
                cut = m_held.find_last_of(std::string_view(" \t\r\f\v\0", 6));
                cut = cut == std::string::npos ? m_held.size() - 1 : cut;
                ReadAsItStands(std::string_view(m_held).substr(0, cut + 1), out, m_invalid);
                m_held.erase(0, cut + 1);
            }
            return;
        }
        // Whole lines are read where they lie; only a line cut by the chunk is held.
        if (!m_held.empty()) {
            const std::size_t lf = in.find('\n');
            m_held.append(in.substr(0, lf + 1));
            ReadAsItStands(m_held, out, m_invalid);
            m_held.clear();
            in.remove_prefix(lf + 1);
        }
        cut = in.rfind('\n');
        if (cut != std::string_view::npos) {
            ReadAsItStands(in.substr(0, cut + 1), out, m_invalid);
            in.remove_prefix(cut + 1);
        }
        m_held.append(in);
    }
    void Finish(std::string& out) override {
        ReadAsItStands(m_held, out, m_invalid);
        m_held.clear();
    }
    std::size_t Invalid() const override { return m_invalid; }

private:
    std::string m_held;
    std::size_t m_invalid = 0;
};

class EscapedJisStage : public ChainDecoder::Stage {
public:
    void Feed(std::string_view in, std::string& out) override {
        m_sjis.clear();
        m_jis.Feed(in, m_sjis);
        m_text.Feed(m_sjis, out);
    }
    void Finish(std::string& out) override {
        m_sjis.clear();
        m_jis.Finish(m_sjis);
        m_text.Feed(m_sjis, out);
        m_text.Finish(out);
    }
    std::size_t Invalid() const override { return m_text.Stats().invalid; }

private:
    EscapedJisDecoder m_jis;
    Cp932ToUtf8Decoder m_text;
    std::string m_sjis;
};

std::unique_ptr<ChainDecoder::Stage> MakeStage(Step step) {
    switch (step) {
    case Step::Base64:
        return std::make_unique<ConverterStage<Base64ToBytesDecoder>>();
    case Step::QuotedPrintable:
        return std::make_unique<ConverterStage<QuotedPrintableDecoder>>();
    case Step::EscapedJis:
        return std::make_unique<EscapedJisStage>();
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

ChainDecoder::ChainDecoder(const std::vector<Step>& chain) {
    bool text = false;
    for (Step s : chain) {
        m_stages.push_back(MakeStage(s));
        text = text || KindOf(s) != StepKind::Bytes;
    }
    if (!text)
        m_stages.push_back(std::make_unique<AsItStandsStage>());
    m_buffers.resize(m_stages.size());
}

ChainDecoder::~ChainDecoder() = default;

void ChainDecoder::Run(std::string_view in, std::string& out, bool end) {
    for (std::size_t i = 0; i < m_stages.size(); ++i) {
        bool last = i + 1 == m_stages.size();
        std::string& buffer = last ? out : m_buffers[i];
        if (!last)
            buffer.clear();
        m_stages[i]->Feed(in, buffer);
        if (end)
            m_stages[i]->Finish(buffer);
        in = buffer;
    }
}

void ChainDecoder::Feed(std::string_view in, std::string& out) { Run(in, out, false); }

void ChainDecoder::Finish(std::string& out) { Run({}, out, true); }

std::size_t ChainDecoder::Invalid() const {
    std::size_t n = 0;
    for (const auto& s : m_stages)
        n += s->Invalid();
    return n;
}

PartDecoder::PartDecoder(const RepairPart& part)
    : m_chain(part.chain), m_quote(part.chain.empty() ? 0 : part.prefix.size()),
      m_prefix(part.prefix), m_base64(!part.chain.empty() && part.chain.front() == Step::Base64) {}

void PartDecoder::Feed(std::string_view in, std::string& out) {
    if (!in.empty()) {
        m_lastIn[0] = in.size() >= 2 ? in[in.size() - 2] : m_lastIn[1];
        m_lastIn[1] = in.back();
    }
    m_decoded.clear();
    m_chain.Feed(Unquote(in), m_decoded);
    Emit(m_decoded, out);
}

void PartDecoder::Finish(std::string& out) {
    m_decoded.clear();
    m_chain.Finish(m_decoded);
    if (m_base64 && m_lastIn[1] == '\n' && (m_wrote || !m_decoded.empty()) &&
        (m_decoded.empty() ? m_lastOut : m_decoded.back()) != '\n')
        m_decoded += m_lastIn[0] == '\r' ? "\r\n" : "\n";
    Emit(m_decoded, out);
}

// The first m_quote bytes of every line dropped, all of a line shorter than that.
std::string_view PartDecoder::Unquote(std::string_view in) {
    if (m_quote == 0)
        return in;
    m_unquoted.clear();
    for (char c : in) {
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
        if (m_lineStart)
            out += m_prefix;
        out += c;
        m_lineStart = c == '\n';
    }
}

} // namespace kevo
