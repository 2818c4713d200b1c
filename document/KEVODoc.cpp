#include "KEVODoc.h"

#include "Base64.h"
#include "CommandIds.h"
#include "EscapedJis.h"
#include "JisMail.h"
#include "TextRules.h"

namespace kevo {

namespace {

// The export's file dialog. "*" is this platform's match-everything pattern: "*.*" would hide
// names without a dot.
constexpr const char* kExportName = "mail.bin";
constexpr const char* kExportFilterDescription = "ECS File(*.*) ";
constexpr const char* kExportFilterPattern = "*";

// The document's own commands, in the order the shell's tables list them; anything else goes on
// to the base document (Save, Save As).
constexpr MessageMapEntry<CKEVODoc> kMessageMap[] = {
    {ID_CONVERT_JIS, &CKEVODoc::OnConvertJis, nullptr},
    {ID_CONVERT_BASE64_JIS, &CKEVODoc::OnConvertBase64Jis, nullptr},
    {ID_CONVERT_BASE64_BINARY, &CKEVODoc::OnConvertBase64Binary, nullptr},
    {ID_REVERT_TO_LOADED, &CKEVODoc::OnRevertToLoaded, nullptr},
    {ID_REVERT_TO_LOADED, nullptr, &CKEVODoc::OnUpdateRevertToLoaded},
    {ID_CONVERT_BASE64_SJIS, &CKEVODoc::OnConvertBase64Sjis, nullptr},
};

} // namespace

bool CKEVODoc::OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) {
    return DispatchMessageMap(*this, kMessageMap, nID, pCmdUI) || CDocument::OnCmdMsg(nID, pCmdUI);
}

bool CKEVODoc::OnNewDocument() {
    if (!CDocument::OnNewDocument())
        return false;
    m_pView->SetWindowText("");
    return true;
}

bool CKEVODoc::OnOpenDocument(const std::string& path) {
    if (!CDocument::OnOpenDocument(path))
        return false;
    // The bytes were read once by the open stage; the text reading works on the same bytes, so
    // the view never shows one version of the file and the document another.
    m_strText = ReadTextFile(m_loadedBytes);
    m_loadedBytes.clear();
    m_loadedBytes.shrink_to_fit();
    m_pView->SetWindowText(m_strText);
    m_strOriginal = m_strText;
    return true;
}

bool CKEVODoc::OnSaveDocument(const std::string& path) {
    m_strText = m_pView->GetWindowText();
    if (!WriteFileReplacing(path, WriteTextFile(m_strText)))
        return false;
    SetModifiedFlag(false);
    return true;
}

void CKEVODoc::Serialize(CArchive& ar) {
    m_pView->SerializeRaw(ar);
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

void CKEVODoc::OnConvertBase64Binary() {
    m_strText = m_pView->GetWindowText();
    ExportBase64Binary();
}

void CKEVODoc::OnRevertToLoaded() {
    m_pView->ReplaceWindowText(m_strOriginal);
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
    request.initialName = kExportName;
    request.defaultExt.clear();
    request.filterDescription = kExportFilterDescription;
    request.filterPattern = kExportFilterPattern;
    request.overwritePrompt = true;
    std::optional<std::string> path = m_pUi->FileDialog(request);
    if (!path || path->empty())
        return;

    WriteFileReplacing(*path,
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace kevo
