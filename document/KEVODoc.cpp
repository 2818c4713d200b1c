#include "KEVODoc.h"

#include "AttachmentFile.h"
#include "Base64.h"
#include "CommandIds.h"
#include "Diagnose.h"
#include "Decode.h"
#include "EscapedJis.h"
#include "FileTexts.h"
#include "Headers.h"
#include "JisMail.h"
#include "Message.h"
#include "MessageTexts.h"
#include "Reading.h"
#include "RepairTexts.h"
#include "TextRules.h"
#include "Unicode.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace kevo {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

} // namespace

bool CKEVODoc::OnNewDocument() {
    if (!CDocument::OnNewDocument())
        return false;
    m_pView->SetWindowTextAs("", TextEncoding::ShiftJis);
    m_bUtf8Bom = false;
    m_strMessage.clear();
    m_strLoadedMessage.clear();
    m_nUnreadAfterEof = 0;
    m_bReadingForm = false;
    return true;
}

bool CKEVODoc::IsUtf8File(std::string_view bytes) {
    if (bytes.substr(0, 3) == kUtf8Bom)
        return true;
    bool nonAscii = false;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            nonAscii = true;
            break;
        }
    return nonAscii && IsValidUtf8(bytes);
}

bool CKEVODoc::OnOpenDocument(const std::string& path) {
    if (!CDocument::OnOpenDocument(path))
        return false;
    // The bytes were read once by the open stage and are laid out once, here.
    m_strMessage.clear();
    m_strLoadedMessage.clear();
    m_nUnreadAfterEof = 0;
    m_bReadingForm = false;
    if (LooksLikeMessage(m_loadedBytes)) {
        // A saved message is shown as a person reads it; its bytes stay for the attachments.
        m_strMessage = std::move(m_loadedBytes);
        m_strLoadedMessage = m_strMessage;
        const Message message(m_strMessage);
        m_bUtf8Bom = false;
        m_strOriginal = ReadingForm(message, nullptr, res::ReadingLabelsJa());
        m_originalEncoding = TextEncoding::Utf8;
        m_bReadingForm = true;
        m_pView->SetWindowTextAs(m_strOriginal, TextEncoding::Utf8);
        m_strText.clear();
        m_pUi->StatusMessage(std::string(res::kMessageShown));
    } else if (IsUtf8File(m_loadedBytes)) {
        // Kept as they are, line breaks included, so that the file saves back byte for byte.
        m_bUtf8Bom = std::string_view(m_loadedBytes).substr(0, 3) == kUtf8Bom;
        m_strOriginal = m_loadedBytes.substr(m_bUtf8Bom ? 3 : 0);
        m_originalEncoding = TextEncoding::Utf8;
        m_pView->SetWindowTextAs(m_strOriginal, TextEncoding::Utf8);
        m_strText.clear();
    } else {
        m_bUtf8Bom = false;
        m_strText = ReadTextFile(m_loadedBytes);
        m_strOriginal = m_strText;
        m_originalEncoding = TextEncoding::ShiftJis;
        m_pView->SetWindowTextAs(m_strText, TextEncoding::ShiftJis);
        // The text ends at the first 0x1A; a lone one at the very end is the old end-of-file mark
        // and nothing is lost, but anything after it was never read and the user must know.
        if (const std::size_t eof = m_loadedBytes.find('\x1A');
            eof != std::string::npos && eof + 1 < m_loadedBytes.size()) {
            m_nUnreadAfterEof = m_loadedBytes.size() - eof - 1;
            m_strStoppedPath = path;
            std::string status(res::kStoppedAtEof);
            status.replace(status.find("%1"), 2, std::to_string(m_nUnreadAfterEof));
            m_pUi->StatusMessage(status);
        }
    }
    m_loadedBytes.clear();
    m_loadedBytes.shrink_to_fit();
    return true;
}

bool CKEVODoc::MayBeLarge(std::string_view head) const {
    return LooksLikeMessage(head);
}

bool CKEVODoc::OnSaveDocument(const std::string& path) {
    // Over the file whose text stopped at a 0x1A byte, the bytes never read would go: asked first.
    const bool overStopped = m_nUnreadAfterEof > 0 && SameFile(path, m_strStoppedPath);
    if (overStopped) {
        std::string question(res::kSaveOverStoppedFile);
        question.replace(question.find("%1"), 2,
                         std::filesystem::path(m_strStoppedPath).filename().string());
        question.replace(question.find("%2"), 2, std::to_string(m_nUnreadAfterEof));
        if (!m_pUi->AskYesNo(question)) {
            m_saveAsEncoding.reset();
            return false;
        }
    }
    TextEncoding encoding = m_saveAsEncoding.value_or(m_pView->GetEncoding());
    m_saveAsEncoding.reset();
    std::string bytes;
    if (encoding == TextEncoding::ShiftJis) {
        EncodeReport report;
        m_strText = m_pView->GetWindowTextAs(TextEncoding::ShiftJis, &report);
        if (report.unmappable != 0) {
            switch (m_pUi->AskUnmappable(report)) {
            case UnmappableAnswer::Cancel:
                return false;
            case UnmappableAnswer::SaveAsUtf8:
                encoding = TextEncoding::Utf8;
                break;
            case UnmappableAnswer::Replace:
                break;
            }
        }
        if (encoding == TextEncoding::ShiftJis)
            bytes = WriteTextFile(m_strText);
    }
    if (encoding == TextEncoding::Utf8) {
        // A text that was Shift-JIS gets no byte-order mark; one that had it keeps it.
        bytes = m_bUtf8Bom ? std::string(kUtf8Bom) : std::string();
        bytes += m_pView->GetWindowTextAs(TextEncoding::Utf8);
    }
    if (!WriteFileReplacing(path, bytes))
        return false;
    if (overStopped)
        m_nUnreadAfterEof = 0;
    // What the file holds now is the text shown.
    m_bReadingForm = false;
    if (encoding == TextEncoding::ShiftJis)
        m_bUtf8Bom = false;
    // Later saves write what this one wrote.
    m_pView->SetEncoding(encoding);
    SetModifiedFlag(false);
    return true;
}

void CKEVODoc::Serialize(CArchive&) {
    // The open stage keeps the bytes; OnOpenDocument decides how they read and shows them once.
}

bool CKEVODoc::TextForOldRepair() {
    EncodeReport report;
    m_strText = m_pView->GetWindowTextAs(TextEncoding::ShiftJis, &report);
    if (report.unmappable == 0)
        return true;
    // These commands work on Shift-JIS bytes: a character that has none would come back as "?".
    // Nothing is changed, and the user is told how many.
    std::string text(res::kOldRepairCannotCarry);
    text.replace(text.find("%1"), 2, std::to_string(report.unmappable));
    m_pUi->MessageBox(text);
    return false;
}

void CKEVODoc::OnConvertJis() {
    if (!TextForOldRepair())
        return;
    SetModifiedFlag(true);
    m_strText = kevo::DecodeJisMail(m_strText);
    m_pView->ReplaceWindowText(m_strText);
}

void CKEVODoc::OnConvertBase64Jis() {
    if (!TextForOldRepair())
        return;
    SetModifiedFlag(true);
    DecodeBase64ToEscapedJis();
    DecodeEscapedJis();
    m_pView->ReplaceWindowText(m_strText);
}

void CKEVODoc::OnConvertBase64Sjis() {
    if (!TextForOldRepair())
        return;
    SetModifiedFlag(true);
    DecodeBase64ToText();
    m_pView->ReplaceWindowText(m_strText);
}

namespace {

// Candidates closer than this to the best repair are put to the user.
constexpr double kCloseScore = 0.1;
// A repair ahead of every other choice by this much is the one the dialog selects; a closer race
// selects "leave it as it is".
constexpr double kClearLead = 0.03;

// Whether a reading gives text at all rather than noise. The one place that decides it, so that
// a verdict of the diagnosis itself can take its place.
bool IsPlausible(const Candidate& c) {
    if (c.unchanged)
        return true;
    if (c.score < 0.0)
        return false;
    // A reading that could not read one sequence in fifty is no reading of this text.
    return c.invalid * 50 <= c.text.size();
}

// A reading form's section titles: "--- text/plain (utf-8) ---", "--- 添付ファイル ---".
bool IsTitleLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line.size() > 8 && line.substr(0, 4) == "--- " && line.substr(line.size() - 4) == " ---";
}

// A header block, a blank line, then a section title: what the window shows for a message.
bool IsReadingForm(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
        if (line.empty() || line == "\r") {
            if (eol == std::string_view::npos)
                return false;
            const std::size_t next = text.find('\n', eol + 1);
            return IsTitleLine(text.substr(eol + 1, next == std::string_view::npos
                                                        ? next
                                                        : next - eol - 1));
        }
        if (line.find(':') == std::string_view::npos)
            return false;
        if (eol == std::string_view::npos)
            return false;
        pos = eol + 1;
    }
    return false;
}

// The status-bar text for an applied repair: what was done, in the user's words.
std::string StatusFor(const Candidate& c) {
    if (c.parts.size() > 1 || c.chain.empty())
        return c.whatJa;
    std::string names;
    for (Step s : c.chain) {
        if (!names.empty())
            names += res::kStepSeparator;
        names += res::StepNameJa(s);
    }
    return names + std::string(res::kRepairedSuffix);
}

// `text` cut to at most `limit` bytes, not inside a UTF-8 character.
std::string_view Head(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
        --limit;
    return text.substr(0, limit);
}

// A few characters of `text` around byte `at`, line breaks as "↵": where a choice differs.
std::string Excerpt(std::string_view text, std::size_t at) {
    std::size_t begin = at;
    for (int chars = 0; begin > 0 && chars < 8; ++chars) {
        do
            --begin;
        while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80);
        if (text[begin] == '\n') {
            ++begin;
            break;
        }
    }
    std::string out;
    std::size_t i = begin;
    for (int chars = 0; i < text.size() && chars < 24; ++chars) {
        const char c = text[i++];
        if (c == '\r')
            continue;
        if (c == '\n') {
            out += "↵";
            continue;
        }
        out += c;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            out += text[i++];
    }
    if (begin > 0)
        out.insert(0, "…");
    if (i < text.size())
        out += "…";
    return out;
}

} // namespace

CKEVODoc::Readings CKEVODoc::FindReadings(const std::string& shown, const std::string* bytes) {
    // Only the best reading of each diagnosis comes with its whole text. Another's is made (a
    // pass over the whole text, which undoing mojibake makes costly) only where it decides what
    // the user is offered: a text left alone with close readings behind it makes none.
    struct Reading {
        Candidate c;
        const std::string* source;
        bool whole;
        bool ofBytes;
    };
    std::vector<Reading> all;
    auto add = [&](const std::string& source, bool ofBytes) {
        std::vector<Candidate> found = Diagnose(source);
        for (std::size_t i = 0; i < found.size(); ++i) {
            // The bytes read as they stand are the characters shown, or worse.
            if (ofBytes && found[i].unchanged)
                continue;
            const bool whole = i == 0 || found[i].parts.size() > 1;
            all.push_back({std::move(found[i]), &source, whole, ofBytes});
        }
    };
    add(shown, false);
    // The bytes behind the characters say what the characters cannot (EUC-JP shown as Shift-JIS);
    // a reading of them that gives the characters shown is no repair.
    if (bytes && *bytes != shown)
        add(*bytes, true);
    std::stable_sort(all.begin(), all.end(),
                     [](const Reading& a, const Reading& b) { return a.c.score > b.c.score; });
    Readings r;
    r.keep.unchanged = true;
    r.keep.text = shown;
    r.keep.score = -1e9;
    // The text as it stands scores at least this: a reading at or below it is never offered.
    double floor = -1e9;
    for (const Reading& reading : all)
        if (reading.c.unchanged)
            floor = std::max(floor, reading.c.score);
    for (Reading& reading : all) {
        Candidate& c = reading.c;
        if (c.unchanged) {
            r.keep.score = std::max(r.keep.score, c.score);
            continue;
        }
        // Only those close to the first repair kept are put to the user.
        if (c.score <= floor ||
            (!r.repairs.empty() && c.score < r.repairs.front().score - kCloseScore))
            continue;
        if (!reading.whole) {
            c.text = WholeText(c, *reading.source, c.invalid);
            reading.whole = true;
        }
        if (c.text == shown) {
            if (!reading.ofBytes)
                r.keep.score = std::max(r.keep.score, c.score);
            continue;
        }
        if (!IsPlausible(c))
            continue;
        // Two readings that give the same text (escaped JIS read as such, or as
        // quoted-printable then ISO-2022-JP) are one choice.
        if (std::any_of(r.repairs.begin(), r.repairs.end(),
                        [&](const Candidate& k) { return k.text == c.text; }))
            continue;
        r.repairs.push_back(std::move(c));
    }
    if (r.keep.score < -1e8)
        r.keep.score = ScoreText(shown);
    // Only what reads better than the text as it stands is a repair, and only the close ones
    // are put to the user.
    std::erase_if(r.repairs, [&](const Candidate& c) { return c.score <= r.keep.score; });
    if (!r.repairs.empty()) {
        const double best = r.repairs.front().score;
        std::erase_if(r.repairs, [&](const Candidate& c) { return c.score < best - kCloseScore; });
    }
    return r;
}

std::optional<Candidate> CKEVODoc::ChooseReading(Readings& r, bool ask) {
    if (r.repairs.empty())
        return std::nullopt;
    const double best = r.repairs.front().score;
    const double runnerUp = r.repairs.size() > 1 ? r.repairs[1].score : r.keep.score;
    // One plausible reading, clearly better than the text as it stands: no question.
    if (r.repairs.size() == 1 && best - r.keep.score >= kCloseScore)
        return std::move(r.repairs.front());
    if (!ask)
        return std::nullopt;
    std::vector<const Candidate*> shown;
    for (const Candidate& c : r.repairs)
        shown.push_back(&c);
    shown.push_back(&r.keep);
    std::vector<RepairChoice> choices;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Candidate& c = *shown[i];
        RepairChoice choice;
        choice.keep = &c == &r.keep;
        choice.what = choice.keep ? std::string(res::kKeepAsItIs) : c.whatJa;
        choice.score = c.score;
        choice.preview = std::string(Head(c.text, 4096));
        // Where this result first parts from the others: what the user is choosing between.
        std::size_t at = std::string::npos;
        for (std::size_t j = 0; j < shown.size(); ++j) {
            if (j == i)
                continue;
            const std::string& a = c.text;
            const std::string& b = shown[j]->text;
            const std::size_t n = std::min(a.size(), b.size());
            std::size_t k = std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(n), b.begin()).first -
                            a.begin();
            while (k > 0 && k < a.size() && (static_cast<unsigned char>(a[k]) & 0xC0) == 0x80)
                --k;
            at = std::min(at, k);
        }
        if (at != std::string::npos && at < c.text.size())
            choice.differs = Excerpt(c.text, at);
        choices.push_back(std::move(choice));
    }
    // The best repair is selected only when it leads; in a close race the text is left alone
    // unless the user picks a reading.
    const std::size_t preselect = best - runnerUp >= kClearLead ? 0 : choices.size() - 1;
    const std::optional<std::size_t> pick = m_pUi->ChooseRepair(choices, preselect);
    if (!pick || *pick >= r.repairs.size())
        return std::nullopt;
    return std::move(r.repairs[*pick]);
}

void CKEVODoc::ShowMessage(std::string message, bool selection) {
    // The message (and so the attachments Export offers) follows the text through Undo and Redo.
    auto before = std::make_shared<std::string>(m_strMessage);
    auto after = std::make_shared<std::string>(message);
    m_strMessage = std::move(message);
    const Message parsed(m_strMessage);
    const std::string form = ReadingForm(parsed, nullptr, res::ReadingLabelsJa());
    m_pView->SetUndoHook([this, before, after](bool redo) { m_strMessage = redo ? *after : *before; });
    SetModifiedFlag(true);
    m_pView->ApplyRepair(form, selection, {});
    m_pView->SetUndoHook({});
    m_pUi->StatusMessage(std::string(res::kMessageShown));
}

void CKEVODoc::RepairReadingForm(const std::string& form) {
    // Each section's text is repaired on its own; the titles and the list of attachments are
    // the window's own and stay, and so does the message behind them.
    std::string out;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<std::string> done;
    std::size_t pos = 0;
    bool inAttachments = false;
    auto repairSection = [&](std::size_t begin, std::size_t end) {
        const std::string section = form.substr(begin, end - begin);
        if (!inAttachments && !section.empty()) {
            Readings r = FindReadings(section, nullptr);
            if (std::optional<Candidate> c = ChooseReading(r, false)) {
                spans.emplace_back(out.size(), out.size() + c->text.size());
                out += c->text;
                done.push_back(StatusFor(*c));
                return;
            }
        }
        out += section;
    };
    std::size_t sectionBegin = 0;
    while (pos < form.size()) {
        std::size_t eol = form.find('\n', pos);
        const std::size_t next = eol == std::string::npos ? form.size() : eol + 1;
        const std::string_view line(form.data() + pos, next - pos);
        std::string_view bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r'))
            bare.remove_suffix(1);
        if (IsTitleLine(bare)) {
            repairSection(sectionBegin, pos);
            out += line;
            inAttachments = bare == "--- " + std::string(res::kReadingAttachments) + " ---" ||
                            bare == "--- attachments ---";
            sectionBegin = next;
        }
        pos = next;
    }
    repairSection(sectionBegin, form.size());
    if (spans.empty()) {
        m_pUi->StatusMessage(std::string(res::kNothingToRepair));
        return;
    }
    SetModifiedFlag(true);
    m_pView->ApplyRepair(out, false, spans);
    m_pUi->StatusMessage(done.size() == 1 ? done.front() : std::string(res::kSectionsRepaired));
}

void CKEVODoc::OnAutoRepair() {
    const TextEncoding encoding = m_pView->GetEncoding();
    // The characters the user sees, and, where the text is Shift-JIS, the bytes behind them.
    std::string shown;
    std::string bytes;
    bool selection = false;
    if (encoding == TextEncoding::ShiftJis) {
        selection = m_pView->GetSelectionAs(TextEncoding::ShiftJis, bytes);
        if (!selection)
            bytes = m_pView->GetWindowTextAs(TextEncoding::ShiftJis);
        // ASCII reads the same either way: a megabyte of base64 is not converted for nothing.
        if (std::all_of(bytes.begin(), bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            shown = bytes;
        else if (selection)
            m_pView->GetSelectionAs(TextEncoding::Utf8, shown);
        else
            shown = m_pView->GetWindowTextAs(TextEncoding::Utf8);
    } else {
        selection = m_pView->GetSelectionAs(TextEncoding::Utf8, shown);
        if (!selection)
            shown = m_pView->GetWindowTextAs(TextEncoding::Utf8);
    }
    if (shown.empty()) {
        m_pUi->StatusMessage(std::string(res::kNothingToRepair));
        return;
    }
    if (!selection && IsReadingForm(shown)) {
        RepairReadingForm(shown);
        return;
    }
    const std::string& raw = encoding == TextEncoding::ShiftJis ? bytes : shown;
    if (LooksLikeMessage(raw)) {
        // A whole message: the reading form, every part decoded as its labels and the
        // diagnosis say, and its attachments kept for the export.
        ShowMessage(raw, selection);
        return;
    }
    Readings readings = FindReadings(shown, encoding == TextEncoding::ShiftJis ? &bytes : nullptr);
    if (readings.repairs.empty()) {
        m_pUi->StatusMessage(std::string(res::kNothingToRepair));
        return;
    }
    const std::optional<Candidate> chosen = ChooseReading(readings, true);
    if (!chosen) {
        m_pUi->StatusMessage(std::string(res::kLeftAsItIs));
        return;
    }
    const Candidate& c = *chosen;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const RepairPart& part : c.parts)
        if (!part.chain.empty())
            spans.emplace_back(part.outBegin, part.outEnd);
    if (spans.empty())
        spans.emplace_back(0, c.text.size());
    SetModifiedFlag(true);
    m_pView->ApplyRepair(c.text, selection, spans);
    m_pUi->StatusMessage(StatusFor(c));
}

void CKEVODoc::OnConvertBase64Binary() {
    if (HasAttachments()) {
        ExportAttachments();
        return;
    }
    // Only base64's letters count here: a character Shift-JIS cannot hold changes nothing.
    m_strText = m_pView->GetWindowText();
    ExportBase64Binary();
}

void CKEVODoc::OnRevertToLoaded() {
    // The message loaded comes back with its text, and the one shown goes with an Undo.
    auto before = std::make_shared<std::string>(m_strMessage);
    auto after = std::make_shared<std::string>(m_strLoadedMessage);
    m_strMessage = m_strLoadedMessage;
    m_pView->SetUndoHook([this, before, after](bool redo) { m_strMessage = redo ? *after : *before; });
    m_pView->ReplaceWindowTextAs(m_strOriginal, m_originalEncoding, m_originalEncoding);
    m_pView->SetUndoHook({});
    SetModifiedFlag(false);
}

void CKEVODoc::OnUpdateRevertToLoaded(CCmdUI* pCmdUI) {
    pCmdUI->Enable(IsModified());
}

int CKEVODoc::Base64Value(std::uint8_t c) {
    return kevo::Base64Value(c);
}

void CKEVODoc::DecodeBase64Quartet(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2,
                                   std::uint8_t c3, std::uint8_t& b0, std::uint8_t& b1,
                                   std::uint8_t& b2) {
    kevo::DecodeBase64Quartet(c0, c1, c2, c3, b0, b1, b2);
}

void CKEVODoc::DecodeEscapedJis() {
    m_strText = kevo::DecodeEscapedJis(m_strText);
}

void CKEVODoc::DecodeBase64ToEscapedJis() {
    m_strText = kevo::DecodeBase64ToEscapedJis(m_strText);
}

void CKEVODoc::DecodeBase64ToText() {
    m_strText = kevo::DecodeBase64ToText(m_strText);
}

void CKEVODoc::DecodeBase64ToBytes(std::vector<std::uint8_t>& bytes) {
    kevo::DecodeBase64ToBytes(m_strText, bytes);
}

void CKEVODoc::ExportBase64Binary() {
    // Decoded before the dialog, as the user sees the text now.
    std::vector<std::uint8_t> bytes;
    DecodeBase64ToBytes(bytes);

    FileDialogRequest request;
    request.open = false;
    request.initialName = res::kExportName;
    request.defaultExt.clear();
    request.filterDescription = res::kExportFilterDescription;
    request.filterPattern = res::kAllFilesPattern;
    request.overwritePrompt = true;
    std::optional<std::string> path = m_pUi->FileDialog(request);
    if (!path || path->empty())
        return;

    WriteFileReplacing(*path,
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool CKEVODoc::HasAttachments() const {
    if (m_strMessage.empty())
        return false;
    const Message message(m_strMessage);
    return !Attachments(message).empty();
}

void CKEVODoc::ExportAttachments() {
    const Message message(m_strMessage);
    const std::vector<Attachment> attachments = Attachments(message);
    std::vector<AttachmentItem> items;
    for (const Attachment& a : attachments)
        items.push_back({a.name, std::string(message.At(a.index).Type()),
                         DecodedSize(message.At(a.index))});
    // Beside the message file when there is one.
    std::string folder;
    if (const std::size_t slash = GetPathName().rfind('/'); slash != std::string::npos)
        folder = GetPathName().substr(0, slash == 0 ? 1 : slash);
    const std::optional<AttachmentsAnswer> answer = m_pUi->ChooseAttachments(items, folder);
    if (!answer || answer->chosen.empty() || answer->folder.empty())
        return;
    std::size_t written = 0;
    for (std::size_t i : answer->chosen) {
        if (i >= attachments.size())
            continue;
        std::string error;
        // Numbered by its place in the message, so an unnamed one is named the same way
        // whichever others are chosen, and as kevo-repair names it.
        const std::string path =
            WriteAttachment(answer->folder, attachments[i].name, i + 1,
                            DecodedBody(message.At(attachments[i].index)), error);
        if (path.empty()) {
            m_pUi->ErrorBox(std::string(res::kAttachmentCannotSave), error);
            break;
        }
        ++written;
    }
    if (written > 0) {
        std::string status(res::kAttachmentsSaved);
        status.replace(status.find("%1"), 2, std::to_string(written));
        status.replace(status.find("%2"), 2, answer->folder);
        m_pUi->StatusMessage(status);
    }
}

} // namespace kevo
