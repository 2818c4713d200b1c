// Diagnosis: cut the text into parts, try every chain that could apply to each part on a
// sample, keep the one that reads best, then run it over the whole part.

#include "Diagnose.h"
#include "DiagnoseParts.h"

#include "Charsets.h"
#include "ForeignCharset.h"
#include "StepTexts.h"
#include "Steps.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace kevo {

using namespace diagnosis;

std::vector<Candidate> Diagnose(std::string_view bytes, const DiagnoseOptions& options) {
    std::vector<Part> parts = Cut(bytes, QuotedPrintableThroughout(bytes));
    std::vector<Candidate> out;
    if (parts.size() <= 1) {
        Part whole{0, bytes.size(), parts.empty() ? PartKind::Text : parts[0].kind,
                   parts.empty() ? std::string() : parts[0].prefix};
        PartResult r = DiagnosePart(bytes, whole, options.lastPartText);
        for (std::size_t i = 0; i < r.trials.size(); ++i) {
            Candidate c = ToCandidate(r.trials[i]);
            if (i == 0) {
                c.text = std::move(r.text);
                c.invalid = r.invalid;
                if (c.unchanged && r.trials.size() > 1)
                    SayLeftAsItIs(c, r.trials[0], r.trials[1]);
            } else if (options.textsWithin >= 0 &&
                       r.trials[i].score >= r.trials.front().score - options.textsWithin) {
                c.text = RunPart(r.trials[i], bytes, whole, c.invalid);
            } else {
                c.text = std::move(r.trials[i].text);
            }
            c.parts.push_back(
                {0, bytes.size(), 0, c.text.size(), c.chain, whole.prefix, c.singleByte});
            out.push_back(std::move(c));
        }
        return out;
    }

    // Several parts: each repaired by its own best chain.
    Candidate joined;
    double weighted = 0;
    std::size_t largest = 0;
    std::string en, ja;
    // A part read before with the same bytes, kind and quote marks (a block quoted again, a
    // signature repeated) reads the same: its diagnosis is taken over, not made again.
    struct Seen {
        std::string_view bytes;
        PartKind kind;
        std::string_view prefix;
        bool operator==(const Seen&) const = default;
    };
    struct SeenHash {
        std::size_t operator()(const Seen& s) const {
            return std::hash<std::string_view>()(s.bytes) ^ static_cast<std::size_t>(s.kind) ^
                   std::hash<std::string_view>()(s.prefix) << 1;
        }
    };
    struct Outcome {
        Trial best; // without its text
        std::string text;
        std::size_t invalid = 0;
    };
    const auto outcome = [&](const Part& part, bool text) {
        PartResult r = DiagnosePart(bytes, part, text);
        Outcome o{std::move(r.trials.front()), std::move(r.text), r.invalid};
        o.best.text.clear();
        return o;
    };
    std::unordered_map<Seen, Outcome, SeenHash> seen;
    for (const Part& part : parts) {
        Outcome last;
        const Outcome* r = &last;
        if (options.lastPartText || &part != &parts.back()) {
            const Seen key{bytes.substr(part.begin, part.end - part.begin), part.kind, part.prefix};
            auto known = seen.find(key);
            if (known == seen.end())
                known = seen.emplace(key, outcome(part, true)).first;
            r = &known->second;
        } else {
            last = outcome(part, false);
        }
        const Trial& best = r->best;
        RepairPart rp{part.begin, part.end, joined.text.size(), 0,
                      best.unchanged ? std::vector<Step>{} : best.chain, part.prefix,
                      best.unchanged ? best.singleByte : std::string()};
        joined.text += r->text;
        rp.outEnd = joined.text.size();
        joined.invalid += r->invalid;
        weighted += best.score * static_cast<double>(part.end - part.begin);
        if (!best.unchanged) {
            joined.unchanged = false;
            if (part.end - part.begin > largest) {
                largest = part.end - part.begin;
                joined.chain = best.chain;
            }
            if (!en.empty()) {
                en += "; ";
                ja += res::kSentenceEndJa;
            }
            en += DescribeChainEn(best.chain);
            en.pop_back();
            ja += DescribeChainJa(best.chain);
            ja.resize(ja.size() - res::kSentenceEndJa.size());
        }
        joined.parts.push_back(std::move(rp));
    }
    Trial whole = AsItStands(bytes);
    Rate(whole);
    Candidate keep = ToCandidate(whole);
    keep.text = std::move(whole.text);
    keep.parts.push_back({0, bytes.size(), 0, keep.text.size(), {}, {}, {}});
    if (largest == 0) {
        // Every part as it stands, each read as it reads best (a European set, say).
        keep.text = std::move(joined.text);
        keep.parts.back().outEnd = keep.text.size();
        // A part read in a European set says so, so that a stream past the head reads the same.
        if (std::any_of(joined.parts.begin(), joined.parts.end(),
                        [](const RepairPart& p) { return !p.singleByte.empty(); }))
            keep.parts = std::move(joined.parts);
        out.push_back(std::move(keep));
        return out;
    }
    joined.score = weighted / static_cast<double>(bytes.size());
    joined.plausible = ScoreText(joined.text) >= kMinRepairScore;
    std::size_t repaired = 0;
    for (const auto& p : joined.parts)
        repaired += p.chain.empty() ? 0 : 1;
    joined.whatEn = "Repaired " + std::to_string(repaired) + " of " +
                    std::to_string(joined.parts.size()) + " parts separately: " + en + ".";
    joined.whatJa = res::PartsRepairedJa(joined.parts.size(), repaired, ja);
    out.push_back(std::move(joined));
    out.push_back(std::move(keep));
    return out;
}

std::string WholeText(const Candidate& candidate, std::string_view bytes, std::size_t& invalid) {
    invalid = candidate.invalid;
    // A candidate of several parts is always made whole.
    if (candidate.parts.size() > 1)
        return candidate.text;
    Trial t;
    t.chain = candidate.chain;
    t.unchanged = candidate.unchanged;
    t.singleByte = candidate.singleByte;
    const Part whole{0, bytes.size(), PartKind::Text,
                     candidate.parts.empty() ? std::string() : candidate.parts.front().prefix};
    return RunPart(t, bytes, whole, invalid);
}

Candidate Repair(std::string_view bytes) { return std::move(Diagnose(bytes).front()); }

} // namespace kevo
