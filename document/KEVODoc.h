#pragma once
// The mail document: the working text the repairs rewrite, the text as last loaded, and the five
// repair commands.

#include "Document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

class CKEVODoc : public CDocument {
public:
    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    void Serialize(CArchive& ar) override;
    bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) override;

    // Repair commands (toolbar only).
    void OnConvertJis();
    void OnConvertBase64Jis();
    void OnConvertBase64Binary();
    void OnRevertToLoaded();
    void OnUpdateRevertToLoaded(CCmdUI* pCmdUI);
    void OnConvertBase64Sjis();
    // Finds what happened to the selection, or the whole text, and undoes it.
    void OnAutoRepair();

    // The converters applied to m_strText.
    static int Base64Value(std::uint8_t c);
    static void DecodeBase64Quartet(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2,
                                    std::uint8_t c3, std::uint8_t& b0, std::uint8_t& b1,
                                    std::uint8_t& b2);
    void DecodeEscapedJis();
    void DecodeBase64ToEscapedJis();
    void DecodeBase64ToText();
    void DecodeBase64ToBytes(std::vector<std::uint8_t>& bytes);
    void ExportBase64Binary();

    // The attachments of the message shown, offered by the export instead of a base64 block.
    bool HasAttachments() const;
    void ExportAttachments();

    // True when a file's bytes open as UTF-8: a byte-order mark, or valid UTF-8 that holds more
    // than ASCII. Everything else opens as Shift-JIS.
    static bool IsUtf8File(std::string_view bytes);

    std::string m_strText;
    // The text as loaded, in m_originalEncoding (Shift-JIS after the text-file reading, or the
    // UTF-8 file's bytes without their byte-order mark).
    std::string m_strOriginal;
    TextEncoding m_originalEncoding = TextEncoding::ShiftJis;
    // The file began with a UTF-8 byte-order mark: saves in UTF-8 write it again.
    bool m_bUtf8Bom = false;
    // The message whose reading form was shown (opened, or found by the automatic repair); its
    // attachments are what the export offers. Empty when none.
    std::string m_strMessage;
    // The window shows the reading form of the opened file, not its content: Save asks for a
    // name so that the message file is never overwritten by it.
    bool m_bReadingForm = false;

protected:
    bool SavesInPlace() const override { return !m_bReadingForm; }
};

} // namespace kevo
