#pragma once
// The dialogs and message boxes the document uses. The shell answers them with Qt dialogs; tests
// answer them from a script and record what was shown. Texts are UTF-8; paths are file-system
// byte strings.

#include "EditView.h"

#include <optional>
#include <string>
#include <vector>

namespace kevo {

struct FileDialogRequest {
    bool open = false;             // false: a Save As dialog
    std::string initialName;       // e.g. "mail.bin"
    std::string defaultExt;        // empty: nothing is added to typed names
    std::string filterDescription; // e.g. "ECS File(*.*) "
    std::string filterPattern;     // e.g. "*"
    bool overwritePrompt = true;
    // A Save As dialog that also offers the encoding; `encoding` is the one chosen.
    bool chooseEncoding = false;
    TextEncoding encoding = TextEncoding::ShiftJis;
};

enum class SaveChangesAnswer { Yes, No, Cancel };

// One way of repairing the text, as the candidates dialog lists it.
struct RepairChoice {
    std::string what;    // what happened, in words a user understands
    double score = 0;    // how much the result reads like text (for tests; never shown)
    std::string preview; // the start of the result, UTF-8
    std::string differs; // a few characters where this result parts from the others
    bool keep = false;   // the choice that leaves the text as it is
};
// One attachment of the message shown, as the attachments dialog lists it.
struct AttachmentItem {
    std::string name; // decoded, as the message gives it (may be empty)
    std::string type; // media type
    std::size_t size = 0;
};
// The attachments the user chose (indices into the list) and the folder to save them in.
struct AttachmentsAnswer {
    std::vector<std::size_t> chosen;
    std::string folder;
};
// Before text is written as Shift-JIS with characters it cannot hold.
enum class UnmappableAnswer { SaveAsUtf8, Replace, Cancel };

class CUiServices {
public:
    virtual ~CUiServices() = default;
    // A message box with an OK button and a warning icon (AfxMessageBox with MB_OK).
    virtual void MessageBox(const std::string& text) = 0;
    // A message whose fixed text does not say which file or why (e.g. "Open Error"): `detail`
    // adds "<path>: <cause>". A dialog may show it as secondary text.
    virtual void ErrorBox(const std::string& text, const std::string& detail) {
        MessageBox(detail.empty() ? text : text + "\n" + detail);
    }
    // The path the user chose, or nothing when cancelled.
    virtual std::optional<std::string> FileDialog(const FileDialogRequest& request) = 0;
    // "Save changes to <title>?"
    virtual SaveChangesAnswer AskSaveChanges(const std::string& title) = 0;
    // The Save As dialog of a document: as FileDialog, and when `request.chooseEncoding` the
    // user's choice of encoding is left in `request.encoding`.
    virtual std::optional<std::string> SaveAsDialog(FileDialogRequest& request) {
        return FileDialog(request);
    }
    // Characters Shift-JIS cannot hold: save as UTF-8, write them as "?", or do not save.
    // Nothing is ever replaced without asking, so a layer that cannot ask does not save.
    virtual UnmappableAnswer AskUnmappable(const EncodeReport&) { return UnmappableAnswer::Cancel; }
    // Candidates of an automatic repair that came out close, best first, the last one leaving
    // the text as it is; `preselect` is the one selected at first. The index chosen, or nothing
    // when cancelled.
    virtual std::optional<std::size_t> ChooseRepair(const std::vector<RepairChoice>&,
                                                    std::size_t preselect) {
        return preselect;
    }
    // A yes/no question; a layer that cannot ask answers no.
    virtual bool AskYesNo(const std::string& text) {
        (void)text;
        return false;
    }
    // The attachments of the message shown, to save into a folder (`folder` proposed): what
    // to save and where, or nothing when cancelled.
    virtual std::optional<AttachmentsAnswer> ChooseAttachments(const std::vector<AttachmentItem>&,
                                                               const std::string& folder) {
        (void)folder;
        return std::nullopt;
    }
    // A short message in the status bar.
    virtual void StatusMessage(const std::string&) {}
};

} // namespace kevo
