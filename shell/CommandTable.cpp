/*
 * Keeps one table of the program's commands and is the single way from a command id to its texts
 * and to the code that carries it out. A row ties an id to its menu, keys, button and strings, and
 * to pointers to member functions for running it and for updating its state. FindCommand picks the
 * row, and the prompt, tooltip and dispatch functions all build on it. DispatchCommand then works
 * out from the member pointer's class which of the caller's objects to call. The table is
 * constant; the objects come in with each call and may be absent.
 */
#include "CommandTable.h"

#include "CommandIds.h"
#include "KEVOApp.h"
#include "KEVODoc.h"
#include "KEVOView.h"
#include "MainFrame.h"

#include <type_traits>

namespace kevo {

namespace {

using M = Menu;

// Rows name only the fields they use; the others keep their defaults (GCC 12 warns all the same).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The string-table texts stand as they are, typos included ("ｺﾋﾟ-", "jisSから"): they are the
// program's own wording, not ours to correct.
const CommandInfo kCommands[] = {
    // File
    {.id = ID_FILE_NEW,
     .name = "ID_FILE_NEW",
     .menu = M::File,
     .menuText = "新規作成(&N)\tCtrl+N",
     .strings = "新規にﾌｧｲﾙを作成\n新規ﾌｧｲﾙ",
     .keys = {"Ctrl+N"},
     .button = 1,
     .handler = &CKEVOApp::OnFileNew},
    {.id = ID_FILE_OPEN,
     .name = "ID_FILE_OPEN",
     .menu = M::File,
     .menuText = "開く(&O)...\tCtrl+O",
     .strings = "既存のﾌｧｲﾙを開く\n開く",
     .keys = {"Ctrl+O"},
     .button = 2,
     .handler = &CKEVOApp::OnFileOpen},
    {.id = ID_FILE_SAVE_AS,
     .name = "ID_FILE_SAVE_AS",
     .menu = M::File,
     .menuText = "名前を付けて保存(&A)...",
     .strings = "作業中のﾌｧｲﾙに名前を付けて保存\n名前をつけて保存",
     .handler = &CDocument::OnFileSaveAs},
    {.id = ID_FILE_PRINT,
     .name = "ID_FILE_PRINT",
     .menu = M::File,
     .menuSeparator = true,
     .menuText = "印刷(&P)...\tCtrl+P",
     .strings = "作業中のﾌｧｲﾙを印刷\n印刷",
     .keys = {"Ctrl+P"},
     .button = 12,
     .buttonSeparator = true,
     .handler = &CKEVOView::OnFilePrint},
    {.id = ID_FILE_PRINT_PREVIEW,
     .name = "ID_FILE_PRINT_PREVIEW",
     .menu = M::File,
     .menuText = "印刷ﾌﾟﾚﾋﾞｭｰ(&V)",
     .strings = "ﾌﾙｽｸﾘｰﾝで表示\n印刷ﾌﾟﾚﾋﾞｭｰ",
     .handler = &CKEVOView::OnFilePrintPreview},
    {.id = ID_FILE_PRINT_SETUP,
     .name = "ID_FILE_PRINT_SETUP",
     .menu = M::File,
     .menuText = "ﾌﾟﾘﾝﾀの設定(&R)...",
     .strings = "ﾌﾟﾘﾝﾀ/印刷設定の変更\nﾌﾟﾘﾝﾀの設定",
     .handler = &CKEVOApp::OnFilePrintSetup},
    // The place of the recent-file list; every entry 57616..57631 runs through this row.
    {.id = ID_FILE_MRU_FILE1,
     .name = "ID_FILE_MRU_FILE1",
     .menu = M::File,
     .menuSeparator = true,
     .menuText = "最新のﾌｧｲﾙ",
     .strings = "指定のﾌｧｲﾙを開く",
     .handler = &CKEVOApp::OnOpenRecentFile,
     .enabled = &CKEVOApp::OnUpdateRecentFile},
    {.id = ID_APP_EXIT,
     .name = "ID_APP_EXIT",
     .menu = M::File,
     .menuSeparator = true,
     .menuText = "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)",
     .strings = "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了",
     .handler = &CKEVOApp::OnAppExit},
    // Edit
    {.id = ID_EDIT_UNDO,
     .name = "ID_EDIT_UNDO",
     .menu = M::Edit,
     .menuText = "元に戻す(&U)\tCtrl+Z",
     .strings = "直前に行った動作を元に戻す\n元に戻す",
     .keys = {"Ctrl+Z", "Alt+Backspace"},
     .handler = &CKEVOView::OnEditUndo,
     .enabled = &CKEVOView::OnUpdateEditUndo},
    {.id = ID_EDIT_REDO,
     .name = "ID_EDIT_REDO",
     .menu = M::Edit,
     .menuText = "やり直し(&R)\tCtrl+Y",
     .strings = "直前に行った動作を繰り返す\nやり直し",
     .keys = {"Ctrl+Y", "Ctrl+Shift+Z"},
     .handler = &CKEVOView::OnEditRedo,
     .enabled = &CKEVOView::OnUpdateEditRedo},
    {.id = ID_EDIT_CUT,
     .name = "ID_EDIT_CUT",
     .menu = M::Edit,
     .menuSeparator = true,
     .menuText = "切り取り(&T)\tCtrl+X",
     .strings = "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\n切り取り",
     .keys = {"Ctrl+X", "Shift+Del"},
     .button = 9,
     .handler = &CKEVOView::OnEditCut,
     .enabled = &CKEVOView::OnUpdateNeedSel},
    {.id = ID_EDIT_COPY,
     .name = "ID_EDIT_COPY",
     .menu = M::Edit,
     .menuText = "ｺﾋﾟｰ(&C)\tCtrl+C",
     .strings = "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟ-",
     .keys = {"Ctrl+C", "Ctrl+Ins"},
     .button = 10,
     .handler = &CKEVOView::OnEditCopy,
     .enabled = &CKEVOView::OnUpdateNeedSel},
    {.id = ID_EDIT_PASTE,
     .name = "ID_EDIT_PASTE",
     .menu = M::Edit,
     .menuText = "貼り付け(&P)\tCtrl+V",
     .strings = "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け\n貼り付け",
     .keys = {"Ctrl+V", "Shift+Ins"},
     .button = 11,
     .handler = &CKEVOView::OnEditPaste,
     .enabled = &CKEVOView::OnUpdateEditPaste},
    // Repair
    {.id = ID_AUTO_REPAIR,
     .name = "ID_AUTO_REPAIR",
     .menu = M::Repair,
     .menuText = "自動修復(&A)\tF5",
     .strings = "文字化けの種類を調べて自動で修復\n自動修復",
     .keys = {"F5"},
     .button = 3,
     .buttonSeparator = true,
     .handler = &CKEVODoc::OnAutoRepair},
    {.id = ID_CONVERT_JIS,
     .name = "ID_CONVERT_JIS",
     .menu = M::Repair,
     .menuSeparator = true,
     .menuText = "JISからSJISへ(&J)",
     .strings = "JISからSJISへ\nSJISへ",
     .button = 4,
     .handler = &CKEVODoc::OnConvertJis},
    {.id = ID_CONVERT_BASE64_SJIS,
     .name = "ID_CONVERT_BASE64_SJIS",
     .menu = M::Repair,
     .menuText = "base64 s-jis(&S)",
     .strings = "base64 s_jisのテキストを変換\nbase64 s-jis",
     .button = 5,
     .handler = &CKEVODoc::OnConvertBase64Sjis},
    {.id = ID_CONVERT_BASE64_JIS,
     .name = "ID_CONVERT_BASE64_JIS",
     .menu = M::Repair,
     .menuText = "base64 jis(&B)",
     .strings = "base64 jisSからs-jisへ\nbase64 jis",
     .button = 6,
     .handler = &CKEVODoc::OnConvertBase64Jis},
    {.id = ID_CONVERT_BASE64_BINARY,
     .name = "ID_CONVERT_BASE64_BINARY",
     .menu = M::Repair,
     .menuText = "base64 バイナリ(&Y)...",
     .strings = "base64からバイナリへ\nbase64 バイナリ",
     .button = 7,
     .handler = &CKEVODoc::OnConvertBase64Binary},
    {.id = ID_REVERT_TO_LOADED,
     .name = "ID_REVERT_TO_LOADED",
     .menu = M::Repair,
     .menuSeparator = true,
     .menuText = "読み込んだ状態に戻す(&O)",
     .strings = "ファイルを読み込んだ状態に戻す\n元に戻す",
     .button = 8,
     .buttonSeparator = true,
     .handler = &CKEVODoc::OnRevertToLoaded,
     .enabled = &CKEVODoc::OnUpdateRevertToLoaded},
    // View
    {.id = ID_VIEW_TOOLBAR,
     .name = "ID_VIEW_TOOLBAR",
     .menu = M::View,
     .menuText = "ﾂｰﾙ ﾊﾞｰ(&T)",
     .strings = "ﾂｰﾙ ﾊﾞｰの表示/非表示\nﾂｰﾙ ﾊﾞｰの表示/非表示",
     .checkable = true,
     .handler = &CMainFrame::OnViewToolBar,
     .enabled = &CMainFrame::OnUpdateViewToolBar},
    {.id = ID_VIEW_STATUS_BAR,
     .name = "ID_VIEW_STATUS_BAR",
     .menu = M::View,
     .menuText = "ｽﾃｰﾀｽ ﾊﾞｰ(&S)",
     .strings = "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示/非表示",
     .checkable = true,
     .handler = &CMainFrame::OnViewStatusBar,
     .enabled = &CMainFrame::OnUpdateViewStatusBar},
    // Help
    {.id = ID_APP_ABOUT,
     .name = "ID_APP_ABOUT",
     .menu = M::Help,
     .menuText = "ﾊﾞｰｼﾞｮﾝ情報(KEVO) (&A)...",
     .strings = "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報",
     .button = 13,
     .handler = &CKEVOApp::OnAppAbout},

    // Keys only.
    {.id = ID_FILE_SAVE,
     .name = "ID_FILE_SAVE",
     .strings = "作業中のﾌｧｲﾙを保存\n保存",
     .keys = {"Ctrl+S"},
     .handler = &CDocument::OnFileSave},
    {.id = ID_NEXT_PANE,
     .name = "ID_NEXT_PANE",
     .strings = "次のｳｨﾝﾄﾞｳに切り替える\n次ﾍﾟｰｼﾞ",
     .keys = {"F6"},
     .handler = &CKEVOView::OnNextPaneCmd,
     .enabled = &CKEVOView::OnUpdateNextPaneMenu},
    {.id = ID_PREV_PANE,
     .name = "ID_PREV_PANE",
     .strings = "前のｳｨﾝﾄﾞｳに切り替える\n前ﾍﾟｰｼﾞ",
     .keys = {"Shift+F6"},
     .handler = &CKEVOView::OnNextPaneCmd,
     .enabled = &CKEVOView::OnUpdateNextPaneMenu},
    // Sent by the command-line print only.
    {.id = ID_FILE_PRINT_DIRECT,
     .name = "ID_FILE_PRINT_DIRECT",
     .handler = &CKEVOView::OnFilePrintDirect},

    // A string and nothing else: nothing sends these.
    {.id = ID_REPAIR, .name = "ID_REPAIR", .strings = "修復\n修復"},
    {.id = ID_FILE_CLOSE, .name = "ID_FILE_CLOSE", .strings = "作業中のﾌｧｲﾙを閉じる\n閉じる"},
    {.id = ID_FILE_PAGE_SETUP, .name = "ID_FILE_PAGE_SETUP", .strings = "印刷設定の変更\n印刷設定"},
    {.id = ID_EDIT_CLEAR, .name = "ID_EDIT_CLEAR", .strings = "選択範囲を消去\n消去"},
    {.id = ID_EDIT_CLEAR_ALL, .name = "ID_EDIT_CLEAR_ALL", .strings = "すべて消去\nすべて消去"},
    {.id = ID_EDIT_FIND, .name = "ID_EDIT_FIND", .strings = "指定した文字列の検索\n検索"},
    {.id = ID_EDIT_REPEAT,
     .name = "ID_EDIT_REPEAT",
     .strings = "直前に行った動作を繰り返す\nﾘﾋﾟｰﾄ"},
    {.id = ID_EDIT_REPLACE,
     .name = "ID_EDIT_REPLACE",
     .strings = "指定した文字列を他の文字列で置換\n置換"},
    {.id = ID_EDIT_SELECT_ALL,
     .name = "ID_EDIT_SELECT_ALL",
     .strings = "ﾌｧｲﾙ全体を選択\nすべて選択"},
    {.id = ID_WINDOW_SPLIT, .name = "ID_WINDOW_SPLIT", .strings = "作業中のｳｨﾝﾄﾞｳを分割\n分割"},
};
#pragma GCC diagnostic pop

// The object of `targets` that owns a member of class T.
template <class T> T* TargetOf(const CommandTargets& targets);
// The specialisations map a handler's class to the pointer in CommandTargets. The general template
// has no body, so a row whose handler belongs to a class not listed here fails to build instead of
// going to the wrong object. Each may return null, which the dispatcher takes as "no one to handle
// it".
template <> CKEVOView* TargetOf(const CommandTargets& t) {
    return t.view;
}
template <> CDocument* TargetOf(const CommandTargets& t) {
    return t.doc;
}
// The targets hold the document by its base class, so the cast finds out whether it is the kind
// that has the repair commands. With no document, or one of another class, it gives null and those
// commands go unhandled, while the handlers of CDocument itself still work through the
// specialisation above.
template <> CKEVODoc* TargetOf(const CommandTargets& t) {
    return dynamic_cast<CKEVODoc*>(t.doc);
}
template <> CMainFrame* TargetOf(const CommandTargets& t) {
    return t.frame;
}
template <> CKEVOApp* TargetOf(const CommandTargets& t) {
    return t.app;
}

// Only the type of the member pointer is used, never its value: the compiler reads T from it and
// chooses the matching TargetOf. T is the class named in the pointer's type, so a member held as a
// CDocument pointer gets the CDocument target. The pattern takes any arguments and result, but a
// const member function would not match it.
template <class T, class R, class... A> T* OwnerOf(R (T::*)(A...), const CommandTargets& t) {
    return TargetOf<T>(t);
}

} // namespace

std::span<const CommandInfo> Commands() {
    return kCommands;
}

// Gives the row for an id, or null when there is none. The result points into the constant table,
// so it stays valid for the whole run and callers may keep it. Ids are expected to be unique; if
// two rows shared one, the first would win.
const CommandInfo* FindCommand(unsigned id) {
    // The recent files share one row, so an id such as 57618 is looked up as ID_FILE_MRU_FILE1.
    // The change is to this function's own copy: the caller still has the id that says which entry
    // was meant.
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_FILE16)
        id = ID_FILE_MRU_FILE1;
    for (const CommandInfo& c : kCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The prompt is the part of the strings before the line break, the tooltip the part after it. For
// ID_FILE_OPEN that is "既存のﾌｧｲﾙを開く" and "開く". The recent-file row has no break: find gives npos,
// so the whole text is the prompt.
std::string_view CommandPrompt(unsigned id) {
    const CommandInfo* c = FindCommand(id);
    return c ? c->strings.substr(0, c->strings.find('\n')) : std::string_view{};
}

std::string_view CommandTooltip(unsigned id) {
    const CommandInfo* c = FindCommand(id);
    // An unknown id and a text without a line break both end as npos, so one test covers the two
    // and c is not dereferenced when it is null. Otherwise nl + 1 steps over the break itself.
    const std::size_t nl = c ? c->strings.find('\n') : std::string_view::npos;
    return nl == std::string_view::npos ? std::string_view{} : c->strings.substr(nl + 1);
}

// Does one of two jobs, chosen by pCmdUI: when it is null the command is run, otherwise only its
// state is updated and nothing is run. True means that an object took the command; false means
// that the id is unknown, the row has no handler or the handler's object is absent, and the caller
// may then look elsewhere. Running does not consult the row's `enabled` handler, so a caller that
// must respect a disabled state has to ask for it first.
bool DispatchCommand(const CommandTargets& targets, unsigned nID, CCmdUI* pCmdUI) {
    const CommandInfo* c = FindCommand(nID);
    if (!c)
        return false;
    // The handler is a variant of member pointer types, and the lambda is compiled once for each
    // of them. That is why the tests on types use if constexpr: code that does not fit a type is
    // dropped instead of failing to compile. Each branch must return bool, since std::visit needs
    // one result type.
    return std::visit(
        [&](auto handler) {
            // Rows that hold only strings, such as ID_EDIT_FIND, end here, so their commands are
            // reported as unhandled in both modes.
            if constexpr (std::is_same_v<decltype(handler), std::monostate>) {
                return false;
            } else {
                // The owner is checked before either mode goes on, so a view command sent while
                // there is no view returns false and pCmdUI is left untouched.
                auto* owner = OwnerOf(handler, targets);
                if (!owner)
                    return false;
                if (!pCmdUI) {
                    // A handler that can take an unsigned gets the id as it was sent, not the
                    // row's. This lets one handler serve several ids: 57618 arrives as 57618
                    // although its row is ID_FILE_MRU_FILE1. The others are called without
                    // arguments.
                    if constexpr (std::is_invocable_v<decltype(handler), decltype(owner), unsigned>)
                        (owner->*handler)(nID);
                    else
                        (owner->*handler)();
                    return true;
                }
                // The update handler decides; without one, a handler means enabled.
                const bool decided = std::visit(
                    [&](auto update) {
                        if constexpr (std::is_same_v<decltype(update), std::monostate>) {
                            return false;
                        } else {
                            // The update handler's owner is looked up on its own, since its class
                            // need not be that of the command's handler. If it is absent, nothing
                            // has been decided and the default below applies.
                            auto* updater = OwnerOf(update, targets);
                            if (!updater)
                                return false;
                            (updater->*update)(pCmdUI);
                            return true;
                        }
                    },
                    c->enabled);
                // Most rows have no update handler and are enabled here. After an update handler
                // has run, its decision must stand: enabling again would undo a disabled state,
                // such as that of Cut without a selection.
                if (!decided)
                    pCmdUI->Enable(true);
                // True even if the command ended up disabled: the result says that the command has
                // an owner, not that it can be used now.
                return true;
            }
        },
        c->handler);
}

} // namespace kevo
