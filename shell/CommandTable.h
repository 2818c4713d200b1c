#pragma once
// Every command of the window in one table: its number, where the menu, the toolbar and the keys
// show it, its string-table entry (the status-bar prompt and the tooltip), who carries it out and
// what decides whether it is enabled. The frame builds its menu, toolbar and accelerators from
// these rows, and the view, frame and application answer their commands through them; adding a
// command is adding a row.

#include "CmdUI.h"
#include "CommandIds.h"

#include <array>
#include <span>
#include <string_view>
#include <variant>

namespace kevo {

class CDocument;
class CKEVOApp;
class CKEVODoc;
class CKEVOView;
class CMainFrame;

// The popups of the menu bar, in their order; None for a command the menu does not show.
enum class Menu : unsigned char { None, File, Edit, Repair, View, Help };

// The member that carries a command out, on the target that owns it.
using CommandHandler =
    std::variant<std::monostate, void (CKEVOView::*)(), void (CKEVODoc::*)(), void (CDocument::*)(),
                 void (CMainFrame::*)(), void (CKEVOApp::*)(),
                 void (CKEVOApp::*)(unsigned)>; // given the command's number
// The member that decides whether the command is enabled (and checked); none means "enabled
// whenever its target exists".
using UpdateHandler =
    std::variant<std::monostate, void (CKEVOView::*)(CCmdUI*), void (CKEVODoc::*)(CCmdUI*),
                 void (CMainFrame::*)(CCmdUI*), void (CKEVOApp::*)(CCmdUI*)>;

struct CommandInfo {
    CommandId id{};
    std::string_view name;      // the identifier the command numbers go by
    Menu menu = Menu::None;     // the popup that lists it
    bool menuSeparator = false; // a separator before it in that popup
    std::string_view menuText;  // empty: no menu item
    std::string_view strings;   // the prompt, then "\n" and the tooltip when there is one
    std::array<std::string_view, 3> keys{}; // Qt key-sequence notation
    int button = 0;               // 1.. along the toolbar (its image is the strip's button-th)
    bool buttonSeparator = false; // a separator before the button
    bool checkable = false;       // the item shows a check mark
    CommandHandler handler;
    UpdateHandler enabled;
};

// The popups' titles, indexed by Menu.
inline constexpr std::array<std::string_view, 6> kMenuTitles = {"",         "ﾌｧｲﾙ(&F)", "編集(&E)",
                                                                "修復(&R)", "表示(&V)", "ﾍﾙﾌﾟ(&H)"};

// The rows, in menu order; rows the menu does not show follow.
std::span<const CommandInfo> Commands();
// The row of `id`, or null. The recent-file entries 57616..57631 share the row of 57616.
const CommandInfo* FindCommand(unsigned id);

// The string table's parts: the status-bar prompt and the tooltip (empty when none).
std::string_view CommandPrompt(unsigned id);
std::string_view CommandTooltip(unsigned id);

// Who may carry commands out; a null target handles nothing.
struct CommandTargets {
    CKEVOView* view = nullptr;
    CDocument* doc = nullptr;
    CMainFrame* frame = nullptr;
    CKEVOApp* app = nullptr;
};

// Runs the command (pCmdUI null) or decides its state (pCmdUI set) through its row, when one of
// `targets` owns its handler. False when none does, or the table has no such command.
bool DispatchCommand(const CommandTargets& targets, unsigned nID, CCmdUI* pCmdUI);

} // namespace kevo
