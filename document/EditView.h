#pragma once
// What the document needs of its one view. The Qt edit view implements it in the shell; tests use
// an in-memory view. The plain texts are Shift-JIS byte strings, the repairs' own form; the
// encoding-aware ones serve files in UTF-8 as well.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kevo {

// The raw bytes of the file being opened, handed to the view by the document's Serialize.
struct CArchive {
    std::string_view bytes;
    std::string path;
};

// The encoding a document is written in.
enum class TextEncoding { ShiftJis, Utf8 };

// Characters Shift-JIS cannot hold: how many, and where the first one is (1-based).
struct EncodeReport {
    std::size_t unmappable = 0;
    std::size_t line = 0;
    std::size_t column = 0;
};

class CEditViewBase {
public:
    virtual ~CEditViewBase() = default;
    // The whole text as Shift-JIS; characters it cannot hold are "?".
    virtual std::string GetWindowText() const = 0;
    // Never marks the document modified.
    virtual void SetWindowText(std::string_view text) = 0;
    // Replaces the whole text as one edit the user can undo and redo (what the repairs and
    // Revert use). Like SetWindowText it leaves the modified flag to the caller.
    virtual void ReplaceWindowText(std::string_view text) { SetWindowText(text); }
    // Loads the archive's bytes unchanged.
    virtual void SerializeRaw(CArchive& ar) = 0;

    // The encoding the text is written in. A Shift-JIS text that receives a character Shift-JIS
    // cannot hold becomes UTF-8, so that nothing typed or pasted is lost.
    virtual TextEncoding GetEncoding() const { return TextEncoding::ShiftJis; }
    // The text is written in `encoding` from now on (after a save in another encoding).
    virtual void SetEncoding(TextEncoding) {}
    // Loads `bytes` written in `encoding`, which becomes the text's encoding. Not undoable.
    virtual void SetWindowTextAs(std::string_view bytes, TextEncoding encoding);
    // The text as bytes of `encoding`; for Shift-JIS the characters it cannot hold are "?",
    // counted in `report`.
    virtual std::string GetWindowTextAs(TextEncoding encoding,
                                        EncodeReport* report = nullptr) const;
    // Undoable replacement by `bytes` written in `bytesEncoding`. The text's encoding becomes
    // `textEncoding`; when not given it stays, turning to UTF-8 if the new text needs it.
    virtual void ReplaceWindowTextAs(std::string_view bytes, TextEncoding bytesEncoding,
                                     std::optional<TextEncoding> textEncoding = std::nullopt);
    // The selected text as bytes of `encoding`; false when nothing is selected.
    virtual bool GetSelectionAs(TextEncoding, std::string&) const { return false; }
    // The next undoable replacement (ReplaceWindowTextAs, ApplyRepair) takes `hook` into its
    // undo step: called with false when the step is undone and true when it is redone, so that
    // the document's own state (the message whose attachments it offers) follows the text.
    virtual void SetUndoHook(std::function<void(bool redo)> hook) { (void)hook; }
    // Puts a repair's UTF-8 result in place of the selection (or of the whole text), as one
    // undoable edit, and marks `spans` (byte ranges of `utf8`) as repaired until the next edit.
    virtual void ApplyRepair(std::string_view utf8, bool selectionOnly,
                             const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
        (void)selectionOnly;
        (void)spans;
        ReplaceWindowTextAs(utf8, TextEncoding::Utf8);
    }
};

} // namespace kevo
