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

namespace kevo {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";


// The document's own commands, in the order the shell's tables list them; anything else goes on
// to the base document (Save, Save As).
constexpr MessageMapEntry<CKEVODoc> kMessageMap[] = {
    {ID_CONVERT_JIS, &CKEVODoc::OnConvertJis, nullptr},
    {ID_CONVERT_BASE64_JIS, &CKEVODoc::OnConvertBase64Jis, nullptr},
    {ID_CONVERT_BASE64_BINARY, &CKEVODoc::OnConvertBase64Binary, nullptr},
    {ID_REVERT_TO_LOADED, &CKEVODoc::OnRevertToLoaded, nullptr},
    {ID_REVERT_TO_LOADED, nullptr, &CKEVODoc::OnUpdateRevertToLoaded},
    {ID_CONVERT_BASE64_SJIS, &CKEVODoc::OnConvertBase64Sjis, nullptr},
    {ID_AUTO_REPAIR, &CKEVODoc::OnAutoRepair, nullptr},
};

} // namespace

bool CKEVODoc::OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) {
    return DispatchMessageMap(*this, kMessageMap, nID, pCmdUI) || CDocument::OnCmdMsg(nID, pCmdUI);
}

bool CKEVODoc::OnNewDocument() {
    if (!CDocument::OnNewDocument())
        return false;
    m_pView->SetWindowTextAs("", TextEncoding::ShiftJis);
    m_bUtf8Bom = false;
    m_strMessage.clear();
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
    m_bReadingForm = false;
    if (LooksLikeMessage(m_loadedBytes)) {
        // A saved message is shown as a person reads it; its bytes stay for the attachments.
        m_strMessage = std::move(m_loadedBytes);
        const Message message(m_strMessage);
        m_bUtf8Bom = false;
        m_strOriginal = ReadingForm(message);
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
    }
    m_loadedBytes.clear();
    m_loadedBytes.shrink_to_fit();
    return true;
}

bool CKEVODoc::OnSaveDocument(const std::string& path) {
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

void CKEVODoc::OnConvertJis() {
    SetModifiedFlag(true);
    m_strText = m_pView->GetWindowText();
    m_strText = kevo::DecodeJisMail(m_strText);
    m_pView->ReplaceWindowText(m_strText);
}

void CKEVODoc::OnConvertBase64Jis() {
    SetModifiedFlag(true);
    m_strText = m_pView->GetWindowText();
    DecodeBase64ToEscapedJis();
    DecodeEscapedJis();
    m_pView->ReplaceWindowText(m_strText);
}

void CKEVODoc::OnConvertBase64Sjis() {
    SetModifiedFlag(true);
    m_strText = m_pView->GetWindowText();
    DecodeBase64ToText();
    m_pView->ReplaceWindowText(m_strText);
}

namespace {

// Candidates closer than this to the best one are shown for the user to choose.
constexpr double kCloseScore = 0.1;

// Reading the text in its own encoding is not a repair.
bool IsNoRepair(const Candidate& c, TextEncoding encoding) {
    if (c.unchanged)
        return true;
    const Step own = encoding == TextEncoding::Utf8 ? Step::Utf8 : Step::Cp932;
    return c.parts.size() <= 1 && c.chain.size() == 1 && c.chain[0] == own;
}

std::string StatusFor(const Candidate& c) {
    if (c.parts.size() > 1 || c.chain.empty())
        return c.whatJa;
    std::string names;
    for (Step s : c.chain) {
        if (!names.empty())
            names += res::kStepSeparator;
        names += StepName(s);
    }
    return names + std::string(res::kRepairedSuffix);
}

} // namespace

void CKEVODoc::OnAutoRepair() {
    const TextEncoding encoding = m_pView->GetEncoding();
    std::string input;
    const bool selection = m_pView->GetSelectionAs(encoding, input);
    if (!selection)
        input = m_pView->GetWindowTextAs(encoding);
    if (LooksLikeMessage(input)) {
        // A whole message: the reading form, every part decoded as its labels and the
        // diagnosis say, and its attachments kept for the export.
        m_strMessage = std::move(input);
        const Message message(m_strMessage);
        SetModifiedFlag(true);
        m_pView->ApplyRepair(ReadingForm(message), selection, {});
        m_pUi->StatusMessage(std::string(res::kMessageShown));
        return;
    }
    // Close calls are the user's: each result in the running, to preview and to apply, is made
    // whole in the same diagnosis.
    DiagnoseOptions options;
    options.textsWithin = kCloseScore;
    const std::vector<Candidate> candidates = Diagnose(input, options);
    // The close ones, each result once: two readings that give the same text (escaped JIS read
    // as such, or as quoted-printable then ISO-2022-JP) are no choice to put to the user.
    std::vector<std::size_t> close;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        if (c.score < candidates.front().score - kCloseScore)
            break;
        const bool same = std::any_of(close.begin(), close.end(), [&](std::size_t k) {
            return candidates[k].unchanged == c.unchanged && candidates[k].text == c.text;
        });
        if (!same)
            close.push_back(i);
    }
    std::size_t chosen = 0;
    if (close.size() > 1) {
        std::vector<RepairChoice> choices;
        for (std::size_t i : close) {
            const Candidate& c = candidates[i];
            const std::string what =
                IsNoRepair(c, encoding) ? std::string(res::kNothingToRepair) : c.whatJa;
            choices.push_back({what, c.score, c.text.substr(0, 4096)});
        }
        const std::optional<std::size_t> pick = m_pUi->ChooseRepair(choices);
        if (!pick || *pick >= choices.size())
            return;
        chosen = close[*pick];
    }
    const Candidate& c = candidates[chosen];
    if (IsNoRepair(c, encoding)) {
        m_pUi->StatusMessage(std::string(res::kNothingToRepair));
        return;
    }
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
    m_strText = m_pView->GetWindowText();
    ExportBase64Binary();
}

void CKEVODoc::OnRevertToLoaded() {
    m_pView->ReplaceWindowTextAs(m_strOriginal, m_originalEncoding, m_originalEncoding);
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
        items.push_back({a.name, message.At(a.index).type, DecodedSize(message.At(a.index))});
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
