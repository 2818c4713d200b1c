#pragma once
// The mail document: the working text the repairs rewrite, the text as last loaded, and the five
// repair commands.

#include "Diagnose.h"
#include "Document.h"

#include <cstdint>
#include <optional>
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
    // The message the file held when it was opened (empty for a text file): what Revert brings
    // back beside the reading form.
    std::string m_strLoadedMessage;
    // The file's text stopped at a 0x1A byte: the bytes after it were never read, and a save over
    // the file would drop them. The number of bytes not read; 0 when the whole file was read.
    std::size_t m_nUnreadAfterEof = 0;
    std::string m_strStoppedPath;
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
    bool MayBeLarge(std::string_view head) const override;

private:
    // The readings of a text worth putting to the user: the repairs that read better than the
    // text as it stands, best first, close to the best one; and the text as it stands.
    struct Readings {
        std::vector<Candidate> repairs;
        Candidate keep;
    };
    // `shown`: the characters in the view, UTF-8; `bytes`: the bytes behind them where those
    // differ (a Shift-JIS text), or null.
    static Readings FindReadings(const std::string& shown, const std::string* bytes);
    // The repair to apply: the only plausible one, or the user's choice when `ask`; nothing when
    // the text is to stay.
    std::optional<Candidate> ChooseReading(Readings& readings, bool ask);
    // Shows `message` as it reads, Undo bringing back the text and the message before.
    void ShowMessage(std::string message, bool selection);
    // Repairs each section of the reading form shown, keeping the message behind it.
    void RepairReadingForm(const std::string& form);
    // The text as Shift-JIS into m_strText for the commands that work in it; false (and the user
    // told how many) when it holds characters Shift-JIS cannot.
    bool TextForOldRepair();
};

} // namespace kevo
