// kevo-repair: the editor's repairs on files and pipes.
//
// The input streams through one fixed read buffer and a chain of incremental stages (text
// reading, the repair, text writing), each with an output string that is cleared, not freed,
// between chunks; so memory stays the same whatever the size of the input.

#include "AtomicFile.h"
#include "AutoRepair.h"
#include "Base64.h"
#include "Base64InputFilter.h"
#include "Cp932ToUtf8.h"
#include "MessageMode.h"
#include "EscapedJis.h"
#include "JisMail.h"
#include "Options.h"
#include "StandardDescriptors.h"
#include "Streams.h"
#include "TextRules.h"

#include <climits>
#include <concepts>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kevo {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;

class IStage {
public:
    virtual ~IStage() = default;
    // One chunk through the stage, flushed at the end; the result lives in `out` or, for a stage
    // that can pass its input on, in `in` itself.
    virtual std::string_view Run(std::string_view in, std::string& out, bool end) = 0;
    // Whether the stage has more output for the same input, which Continue() gives piece by piece.
    virtual bool More() const { return false; }
    virtual std::string_view Continue(std::string& out) {
        out.clear();
        return out;
    }
};

// A decoder that can write far more than one chunk at once (a long broken escape resolved) and
// so hands its output on in pieces.
template <class Decoder>
concept CPiecewise = requires(Decoder d, std::string s) {
    d.SetOutputLimit(kReadChunk);
    d.Continue(s);
    { d.HasMore() } -> std::same_as<bool>;
};

template <class Decoder> class CStage : public IStage {
public:
    CStage() {
        if constexpr (CPiecewise<Decoder>)
            m_decoder.SetOutputLimit(kReadChunk);
    }
    std::string_view Run(std::string_view in, std::string& out, bool end) override {
        out.clear();
        m_decoder.Feed(in, out);
        if (end)
            m_decoder.Finish(out);
        return out;
    }
    bool More() const override {
        if constexpr (CPiecewise<Decoder>)
            return m_decoder.HasMore();
        return false;
    }
    std::string_view Continue(std::string& out) override {
        out.clear();
        if constexpr (CPiecewise<Decoder>)
            m_decoder.Continue(out);
        return out;
    }
    Decoder m_decoder;
};

template <> class CStage<CBase64InputFilter> : public IStage {
public:
    std::string_view Run(std::string_view in, std::string& out, bool) override {
        return m_decoder.Filter(in, out);
    }
    CBase64InputFilter m_decoder;
};

class CPipeline {
public:
    template <class Decoder> Decoder& Add() {
        auto stage = std::make_unique<CStage<Decoder>>();
        Decoder& decoder = stage->m_decoder;
        m_stages.push_back(std::move(stage));
        m_buffers.emplace_back();
        m_buffers.back().reserve(kReadChunk * 2);
        return decoder;
    }
    // Passes a chunk through the stages from `first` on and what comes out to `write`; false
    // when a write fails.
    template <class Write>
    bool Push(std::string_view in, bool end, const Write& write, std::size_t first = 0) {
        for (std::size_t i = first; i < m_stages.size(); ++i) {
            in = m_stages[i]->Run(in, m_buffers[i], end);
            while (m_stages[i]->More()) {
                if (!Push(in, false, write, i + 1))
                    return false;
                in = m_stages[i]->Continue(m_buffers[i]);
            }
        }
        return write(in);
    }

private:
    std::vector<std::unique_ptr<IStage>> m_stages;
    std::vector<std::string> m_buffers;
};

// Where the temporary file has a name (file systems without unnamed files), an interrupted run
// removes it, so that Ctrl+C leaves no debris beside the output; the file it would have replaced
// is untouched either way.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
char g_tempPath[PATH_MAX];

extern "C" void RemoveTempAndDie(int sig) {
    if (g_tempPath[0])
        ::unlink(g_tempPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Holds the ending signals back while the temporary file comes into being or goes away, so the
// handler never misses a file nor removes a name that is no longer ours.
class CSignalHold {
public:
    CSignalHold() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kEndingSignals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~CSignalHold() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    CSignalHold(const CSignalHold&) = delete;
    CSignalHold& operator=(const CSignalHold&) = delete;

private:
    sigset_t m_old;
};

// Declared before the output, so the name is let go only after the output has removed the file.
class CTempFileGuard {
public:
    CTempFileGuard() {
        for (int sig : kEndingSignals) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (old.sa_handler == SIG_IGN) // nohup and background jobs keep theirs
                continue;
            struct sigaction action {};
            action.sa_handler = RemoveTempAndDie;
            sigemptyset(&action.sa_mask);
            sigaction(sig, &action, nullptr);
        }
    }
    ~CTempFileGuard() { Set({}); }
    CTempFileGuard(const CTempFileGuard&) = delete;
    CTempFileGuard& operator=(const CTempFileGuard&) = delete;

    void Set(const std::string& path) {
        CSignalHold hold;
        if (path.size() < sizeof g_tempPath)
            std::memcpy(g_tempPath, path.c_str(), path.size() + 1);
    }
};

void Complain(const std::string& message) {
    std::fprintf(stderr, "kevo-repair: %s\n", message.c_str());
}

// The explicit modes: the input through the mode's fixed chain of stages. `utf8` is set to the
// UTF-8 writer when there is one, for its count of invalid sequences.
int RunConverters(const CRepairOptions& options, CInput& input, COutput& output,
                  std::unique_ptr<CPipeline>& pipelineOut, const CCp932ToUtf8*& utf8) {
    std::string error;
    pipelineOut = std::make_unique<CPipeline>();
    CPipeline& pipeline = *pipelineOut;
    // Whether the text reading met a 0x1A, after which nothing more of the input counts.
    std::function<bool()> stopped = [] { return false; };
    // Base64 is read the same whatever the text reading does to its line breaks: every break
    // ends a line of groups, and none is written.
    bool base64In = options.mode == RepairMode::Binary || options.mode == RepairMode::Base64Sjis ||
                    options.mode == RepairMode::Base64Jis;
    if (!options.raw && base64In) {
        auto& filter = pipeline.Add<CBase64InputFilter>();
        stopped = [&filter] { return filter.Stopped(); };
    } else if (!options.raw) {
        auto& reader = pipeline.Add<TextFileReader>();
        stopped = [&reader] { return reader.Stopped(); };
    }
    switch (options.mode) {
    case RepairMode::Jis:
        pipeline.Add<JisMailDecoder>();
        break;
    case RepairMode::Base64Jis:
        // The JIS bytes are read as they come out of the base64, their ESC as "=1B".
        pipeline.Add<Base64ToTextDecoder>();
        pipeline.Add<JisBytesDecoder>();
        break;
    case RepairMode::Base64Sjis:
        pipeline.Add<Base64ToTextDecoder>();
        break;
    case RepairMode::Binary:
        pipeline.Add<Base64ToBytesDecoder>();
        break;
    case RepairMode::Auto:
    case RepairMode::Diagnose:
        break;
    }
    if (options.toUtf8) {
        utf8 = &pipeline.Add<CCp932ToUtf8>();
    } else if (!options.raw && options.mode != RepairMode::Binary) {
        pipeline.Add<TextFileWriter>();
    }

    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    for (;;) {
        ssize_t n = input.Read(buffer.get(), kReadChunk, error);
        if (n < 0) {
            Complain(error);
            return 1;
        }
        // After a 0x1A the rest of a file is never read; a pipe is drained so that the writer
        // on its other end is not cut off.
        bool end = n == 0 || (stopped() && input.IsRegular());
        std::string_view chunk(buffer.get(), static_cast<std::size_t>(n));
        if (!pipeline.Push(chunk, end,
                           [&](std::string_view bytes) { return output.Write(bytes, error); })) {
            Complain(error);
            return 1;
        }
        if (end)
            break;
    }
    return 0;
}

int Run(const CRepairOptions& options) {
    std::string error;
    CInput input;
    if (!input.Open(options.input, error)) {
        Complain(error);
        return 1;
    }
    CTempFileGuard guard;
    COutput output;
    bool opened;
    {
        CSignalHold hold;
        opened = output.Open(options.output, error);
        guard.Set(output.TempPath());
    }
    if (!opened) {
        Complain(error);
        return 1;
    }
    // Appending to the file being read would never reach its end.
    if (input.IsRegular() && output.IsSameFileAs(input.Descriptor())) {
        Complain(input.Name() + ": input file is output file");
        return 1;
    }
    if (options.mode == RepairMode::Binary && output.IsTerminal()) {
        Complain("binary data is not written to a terminal; use -o FILE or redirect the output");
        return 1;
    }

    std::unique_ptr<CPipeline> pipeline;
    const CCp932ToUtf8* utf8 = nullptr;
    if (options.mode == RepairMode::Auto || options.mode == RepairMode::Diagnose) {
        if (!RunAuto(options, input, output, error)) {
            Complain(error);
            return 1;
        }
    } else if (int status = RunConverters(options, input, output, pipeline, utf8)) {
        return status;
    }
    bool committed;
    {
        CSignalHold hold;
        committed = output.Commit(error);
        guard.Set({});
    }
    if (!committed) {
        Complain(error);
        return 1;
    }
    if (utf8 && utf8->Replaced() > 0) {
        Complain(std::to_string(utf8->Replaced()) +
                 (utf8->Replaced() == 1 ? " byte sequence that is" : " byte sequences that are") +
                 " not code page 932 written as U+FFFD");
    }
    return 0;
}

} // namespace
} // namespace kevo

int main(int argc, char** argv) {
    // Before any file is opened: a closed descriptor 1 must not become the input file.
    if (!kevo::EnsureStandardDescriptors())
        return 1;
    kevo::CRepairOptions options;
    std::string error;
    if (!kevo::ParseRepairOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kevo-repair: %s\n%s", error.c_str(), kevo::kRepairUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kevo::kRepairUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (options.version) {
        std::printf("kevo-repair %s\n", KEVO_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Whatever this run writes, a save an earlier run left half done is named first, messages
    // and archives included.
    for (const kevo::InterruptedSave& save : kevo::FindInterruptedSaves())
        std::fprintf(stderr, "kevo-repair: %s\n", kevo::DescribeInterruptedSave(save).c_str());
    if (options.mode == kevo::RepairMode::Auto) {
        const kevo::CMailOptions mail = kevo::MailOptionsFrom(options);
        if (kevo::MailOptionsGiven(mail)) {
            if (!options.output.empty() && (mail.inputs.size() > 1 || !mail.outputDir.empty())) {
                std::fprintf(stderr, "kevo-repair: -o takes one input; with several, use "
                                     "--output-dir\n%s", kevo::kRepairUsage);
                return 2;
            }
            return kevo::RunMail(mail);
        }
    }
    return kevo::Run(options);
}
