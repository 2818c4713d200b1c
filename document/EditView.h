#pragma once
// What the document needs of its one view. The Qt edit view implements it in the shell; tests use
// an in-memory view. Texts are Shift-JIS byte strings.

#include <string>
#include <string_view>

namespace kevo {

// The raw bytes of the file being opened, handed to the view by the document's Serialize.
struct CArchive {
    std::string_view bytes;
    std::string path;
};

class CEditViewBase {
public:
    virtual ~CEditViewBase() = default;
    virtual std::string GetWindowText() const = 0;
    // Never marks the document modified.
    virtual void SetWindowText(std::string_view text) = 0;
    // Replaces the whole text as one edit the user can undo and redo (what the repairs and
    // Revert use). Like SetWindowText it leaves the modified flag to the caller.
    virtual void ReplaceWindowText(std::string_view text) { SetWindowText(text); }
    // Loads the archive's bytes unchanged.
    virtual void SerializeRaw(CArchive& ar) = 0;
};

} // namespace kevo
