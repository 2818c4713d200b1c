#include "AutoRepair.h"

#include "ChainStream.h"
#include "Charsets.h"
#include "Diagnose.h"
#include "Headers.h"
#include "MessageMode.h"
#include "TextRules.h"
#include "Unicode.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kevo {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;

// UTF-8 text as the output wants it: Shift-JIS with CR LF (characters it cannot hold as "?"),
// or UTF-8 with LF; --raw leaves the line breaks as they are.
class COutputText {
public:
    COutputText(bool toUtf8, bool raw) : m_toUtf8(toUtf8), m_raw(raw) {}

    void Feed(std::string_view utf8, std::string& out) {
        if (m_toUtf8) {
            Lf(utf8, out);
            return;
        }
        std::size_t before = m_cp932.Stats().unmappable;
        m_sjis.clear();
        m_cp932.Feed(utf8, m_sjis);
        if (before == 0 && m_cp932.Stats().unmappable > 0) {
            // The first such character is in this chunk (or in the few bytes held before it).
            std::uint64_t first = m_cp932.Stats().firstOffset;
            std::size_t at = first > m_fed ? static_cast<std::size_t>(first - m_fed) : 0;
            at = std::min(at, utf8.size());
            m_firstLine = m_lines + 1 + CountLineFeeds(utf8.substr(0, at));
        }
        m_lines += CountLineFeeds(utf8);
        m_fed += utf8.size();
        Write(out);
    }
    void Finish(std::string& out) {
        if (m_toUtf8) {
            if (!m_raw)
                m_lineEnds.Finish(out);
            return;
        }
        m_sjis.clear();
        m_cp932.Finish(m_sjis);
        Write(out);
        if (!m_raw)
            m_writer.Finish(out);
    }
    // Shift-JIS that the chain wrote itself, for Shift-JIS output: only the line breaks to do.
    void FeedSjis(std::string_view sjis, std::string& out) {
        if (m_raw)
            out.append(sjis);
        else
            m_writer.Feed(sjis, out);
    }
    // Whether Shift-JIS output written so far ends in a CR.
    bool LastWasCr() const { return m_writer.LastWasCr(); }
    bool Raw() const { return m_raw; }
    std::size_t Unmappable() const { return m_toUtf8 ? 0 : m_cp932.Stats().unmappable; }
    std::uint64_t FirstLine() const { return m_firstLine; }
    std::uint64_t Lines() const { return m_lines; } // of what Feed was given

private:
    void Write(std::string& out) {
        if (m_raw)
            out += m_sjis;
        else
            m_writer.Feed(m_sjis, out);
    }
    // CR LF -> LF, also across chunks; a lone CR stays.
    void Lf(std::string_view in, std::string& out) {
        const std::size_t from = out.size();
        out.append(in);
        if (!m_raw)
            m_lineEnds.Convert(out, from);
    }

    bool m_toUtf8, m_raw;
    CrLfToLfConverter m_lineEnds;
    Utf8ToCp932Encoder m_cp932;
    TextFileWriter m_writer;
    std::string m_sjis;
    std::uint64_t m_fed = 0, m_lines = 0, m_firstLine = 0;
};

void Note(const std::string& text) { std::fprintf(stderr, "kevo-repair: %s\n", text.c_str()); }

std::string Score(double score) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", score);
    return buffer;
}

std::size_t LineOf(std::string_view bytes, std::size_t offset) {
    return 1 + CountLineFeeds(bytes.substr(0, offset));
}

void Explain(const std::vector<Candidate>& candidates, std::string_view bytes, bool head) {
    const Candidate& best = candidates.front();
    std::string chain = best.parts.size() > 1 ? "in parts" : ChainName(best.chain);
    Note("chose " + chain + " (score " + Score(best.score) + "): " + best.whatEn +
         (head ? " (diagnosed on the head of the input)" : ""));
    if (best.parts.size() > 1) {
        for (const auto& p : best.parts) {
            std::size_t last = p.inEnd > p.inBegin ? p.inEnd - 1 : p.inBegin;
            Note("  lines " + std::to_string(LineOf(bytes, p.inBegin)) + "-" +
                 std::to_string(LineOf(bytes, last)) + ": " + ChainName(p.chain));
        }
    }
    for (std::size_t i = 1; i < candidates.size(); ++i)
        Note("weighed " + ChainName(candidates[i].chain) + " (score " +
             Score(candidates[i].score) + ")");
}

// The head of a long input that is diagnosed: whole lines up to kHeadWindow.
std::string_view Window(std::string_view head) {
    if (head.size() <= kHeadWindow)
        return head;
    std::size_t cut = head.rfind('\n', kHeadWindow);
    if (cut == std::string_view::npos || cut < kHeadWindow / 2)
        return head.substr(0, kHeadWindow);
    return head.substr(0, cut + 1);
}

// Reads until `limit` bytes are held or the input ends.
bool ReadHead(CInput& input, std::string& head, std::size_t limit, bool& eof, std::string& error) {
    eof = false;
    head.reserve(limit);
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    while (head.size() < limit) {
        ssize_t n = input.Read(buffer.get(), std::min(kReadChunk, limit - head.size()), error);
        if (n < 0)
            return false;
        if (n == 0) {
            eof = true;
            break;
        }
        head.append(buffer.get(), static_cast<std::size_t>(n));
    }
    return true;
}

// One line per candidate: score, chain, the first line of its text.
std::string Listing(const std::vector<Candidate>& candidates) {
    std::string out;
    for (const auto& c : candidates) {
        std::string_view text = c.text;
        std::size_t start = text.find_first_not_of("\r\n");
        text = start == std::string_view::npos ? std::string_view() : text.substr(start);
        std::string_view first = text.substr(0, text.find_first_of("\r\n"));
        // At most 60 characters, cut between characters.
        std::size_t pos = 0;
        for (int n = 0; n < 60 && pos < first.size(); ++n) {
            char32_t ch;
            pos += ReadUtf8(first, pos, ch);
        }
        std::string chain = c.parts.size() > 1 ? "in parts: " : "";
        if (c.parts.size() > 1) {
            for (std::size_t i = 0; i < c.parts.size(); ++i)
                chain += (i ? " | " : "") + ChainName(c.parts[i].chain);
        } else {
            chain = ChainName(c.chain);
        }
        out += Score(c.score) + "  " + chain + "  " + std::string(first.substr(0, pos)) + "\n";
    }
    return out;
}

} // namespace

bool RunAuto(const CRepairOptions& options, CInput& input, COutput& output, std::string& error) {
    std::string head;
    bool eof = false;
    if (!ReadHead(input, head, kWholeLimit, eof, error))
        return false;
    // diagnose says what auto does: a message is read as one by both.
    if (LooksLikeMessage(head))
        return RunMessageInput(options, head, eof, input, output, error);
    std::string_view window = eof ? std::string_view(head) : Window(head);
    COutputText text(options.toUtf8, options.raw);
    std::string out;
    auto flush = [&]() {
        bool ok = output.Write(out, error);
        out.clear();
        return ok;
    };
    // `more` written as "?" by the chain itself, the first on line `moreLine`.
    auto reportUnmappable = [&](std::size_t more = 0, std::uint64_t moreLine = 0) {
        const std::size_t n = text.Unmappable() + more;
        if (n > 0)
            Note(std::to_string(n) + (n == 1 ? " character" : " characters") +
                 " that Shift-JIS cannot hold written as \"?\"; the first on line " +
                 std::to_string(text.Unmappable() > 0 ? text.FirstLine() : moreLine));
    };

    if (options.mode == RepairMode::Diagnose) {
        DiagnoseOptions diagnose;
        diagnose.truncated = !eof;
        text.Feed(Listing(Diagnose(window, diagnose)), out);
        text.Finish(out);
        return flush();
    }

    std::vector<Candidate> candidates;
    if (eof && !options.explain) {
        candidates.push_back(Repair(head));
    } else {
        DiagnoseOptions diagnose;
        diagnose.truncated = !eof;
        // Past the head, the last part is streamed through its chain from where it begins.
        diagnose.lastPartText = eof;
        candidates = Diagnose(window, diagnose);
    }
    if (options.explain)
        Explain(candidates, window, !eof);
    const Candidate& best = candidates.front();

    // Clean text is written as it came, byte for byte.
    if (best.unchanged && !options.toUtf8) {
        if (!output.Write(head, error))
            return false;
        while (!eof) {
            head.resize(kReadChunk);
            ssize_t n = input.Read(head.data(), head.size(), error);
            if (n < 0)
                return false;
            eof = n == 0;
            if (!output.Write(std::string_view(head.data(), static_cast<std::size_t>(n)), error))
                return false;
        }
        return true;
    }
    if (eof) {
        text.Feed(best.text, out);
        text.Finish(out);
        if (!flush())
            return false;
        reportUnmappable();
        return true;
    }

    // A long input: the head's parts before the last as diagnosed, then the last part, where the
    // rest of the input belongs, streamed through the chain the diagnosis chose for it.
    const RepairPart& last = best.parts.back();
    text.Feed(std::string_view(best.text).substr(0, last.outBegin), out);
    // Shift-JIS output is written by the chain itself where it reads Shift-JIS in the end.
    // Left as it stands, the last part reads in the set the diagnosis found for that part.
    RepairPart asItStands;
    asItStands.singleByte = last.singleByte;
    PartDecoder part(best.unchanged ? asItStands : last, !options.toUtf8);
    const std::uint64_t linesBefore = text.Lines();
    // The chain writes the line breaks of long Shift-JIS output itself: one pass less.
    const bool written = part.Sjis() && (text.Raw() || part.WriteCrLf(text.LastWasCr()));
    // Shift-JIS with its line breaks as they are written (--raw, or the chain wrote them) goes
    // straight to the output.
    std::string utf8;
    std::string& decoded = written ? out : utf8;
    const auto feed = [&] {
        if (written)
            return;
        if (part.Sjis())
            text.FeedSjis(utf8, out);
        else
            text.Feed(utf8, out);
    };
    part.Feed(std::string_view(head).substr(last.inBegin), decoded);
    const std::size_t invalidInHead = part.Invalid();
    head.clear();
    head.shrink_to_fit();
    feed();
    if (!flush())
        return false;
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    for (bool end = false; !end;) {
        const ssize_t n = input.Read(buffer.get(), kReadChunk, error);
        if (n < 0)
            return false;
        end = n == 0;
        utf8.clear();
        if (end)
            part.Finish(decoded);
        else
            part.Feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)), decoded);
        feed();
        if (end)
            text.Finish(out);
        if (!flush())
            return false;
    }
    // The chain was chosen on the head: bytes past it that it cannot read are no repair of
    // them, and a run that wrote them as U+FFFD has not succeeded.
    if (part.Invalid() > invalidInHead) {
        const std::size_t n = part.Invalid() - invalidInHead;
        error = std::to_string(n) + (n == 1 ? " byte sequence" : " byte sequences") +
                " past the head of the input could not be read as " + ChainName(last.chain) +
                " (chosen on the head of the input)";
        return false;
    }
    reportUnmappable(part.Unmappable(), linesBefore + part.FirstUnmappableLine());
    return true;
}

} // namespace kevo
