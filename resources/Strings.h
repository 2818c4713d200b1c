#pragma once
// The program's own texts: the string table, the menu, the toolbar layout, the status-bar panes,
// the About box and the version block. Kept in one place so the widgets only arrange them.
// All texts are UTF-8.

#include <array>
#include <cstddef>
#include <string_view>

namespace kevo::res {

inline constexpr std::string_view kAppTitle = "KEVO";     // 57344
inline constexpr std::string_view kIdleMessage = "ﾚﾃﾞｨ";  // 57345
inline constexpr std::string_view kUntitled = "Untitled"; // 61443
inline constexpr std::string_view kCaptionSeparator = " - ";
inline constexpr std::string_view kDocTemplate = "KEVO\n\nKEVO\n\n\nKEVO.Document\nKEVO Document";
inline constexpr std::string_view kCreateEmptyFailed = "空のﾄﾞｷｭﾒﾝﾄの作成に失敗しました。"; // 61700
inline constexpr std::string_view kSaveChangesFormat = "%1 への変更を保存しますか?";
inline constexpr std::string_view kBecameUtf8Message =
    "Shift-JIS にない文字が入ったため、UTF-8 の文書になりました。";
inline constexpr std::string_view kEncodingShiftJis = "Shift-JIS";
inline constexpr std::string_view kEncodingUtf8 = "UTF-8";
inline constexpr std::string_view kCandidatesCaption = "修復の候補";
inline constexpr std::string_view kCandidatesPrompt =
    "どの修復も同じくらい確からしく見えます。結果を見て選んでください。";
inline constexpr std::string_view kCandidatesPreview = "結果:";
inline constexpr std::string_view kCandidateFormat = "%1  (評価 %2)";
inline constexpr std::string_view kCandidatesApply = "修復(&R)";
inline constexpr std::string_view kEncodingLabel = "文字コード(&E):";
inline constexpr std::string_view kUnmappableQuestion =
    "Shift-JIS で書けない文字が %1 個あります（最初は %2 行目の %3 文字目）。\n"
    "UTF-8 で保存しますか? そのまま Shift-JIS で保存すると、これらの文字は \"?\" になります。";
inline constexpr std::string_view kSaveAsUtf8Button = "UTF-8 で保存(&U)";
inline constexpr std::string_view kReplaceButton = "\"?\" にして保存(&R)";

struct CommandString {
    unsigned id;
    std::string_view text; // the prompt, then "\n" and the tooltip when there is one
};

// Prompts and tooltips. The recent-file entries 57616..57631 share one text.
inline constexpr CommandString kCommandStrings[] = {
    {32773, "修復\n修復"},
    {32775, "JISからSJISへ\nSJISへ"},
    {32776, "base64 jisSからs-jisへ\nbase64 jis"},
    {32777, "base64からバイナリへ\nbase64 バイナリ"},
    {32779, "ファイルを読み込んだ状態に戻す\n元に戻す"},
    {32781, "base64 s_jisのテキストを変換\nbase64 s-jis"},
    {32783, "文字化けの種類を調べて自動で修復\n自動修復"},
    {57345, "ﾚﾃﾞｨ"},
    {57600, "新規にﾌｧｲﾙを作成\n新規ﾌｧｲﾙ"},
    {57601, "既存のﾌｧｲﾙを開く\n開く"},
    {57602, "作業中のﾌｧｲﾙを閉じる\n閉じる"},
    {57603, "作業中のﾌｧｲﾙを保存\n保存"},
    {57604, "作業中のﾌｧｲﾙに名前を付けて保存\n名前をつけて保存"},
    {57605, "印刷設定の変更\n印刷設定"},
    {57606, "ﾌﾟﾘﾝﾀ/印刷設定の変更\nﾌﾟﾘﾝﾀの設定"},
    {57607, "作業中のﾌｧｲﾙを印刷\n印刷"},
    {57609, "ﾌﾙｽｸﾘｰﾝで表示\n印刷ﾌﾟﾚﾋﾞｭｰ"},
    {57616, "指定のﾌｧｲﾙを開く"},
    {57632, "選択範囲を消去\n消去"},
    {57633, "すべて消去\nすべて消去"},
    {57634, "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟ-"},
    {57635, "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\n切り取り"},
    {57636, "指定した文字列の検索\n検索"},
    {57637, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け\n貼り付け"},
    {57640, "直前に行った動作を繰り返す\nﾘﾋﾟｰﾄ"},
    {57641, "指定した文字列を他の文字列で置換\n置換"},
    {57642, "ﾌｧｲﾙ全体を選択\nすべて選択"},
    {57643, "直前に行った動作を元に戻す\n元に戻す"},
    {57644, "直前に行った動作を繰り返す\nやり直し"},
    {57653, "作業中のｳｨﾝﾄﾞｳを分割\n分割"},
    {57664, "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報"},
    {57665, "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了"},
    {57680, "次のｳｨﾝﾄﾞｳに切り替える\n次ﾍﾟｰｼﾞ"},
    {57681, "前のｳｨﾝﾄﾞｳに切り替える\n前ﾍﾟｰｼﾞ"},
    {59136, "EXT"},
    {59137, "CAP"},
    {59138, "NUM"},
    {59139, "SCRL"},
    {59140, "上書"},
    {59141, "記録"},
    {59142, "ｶﾅ"},
    {59392, "ﾂｰﾙ ﾊﾞｰの表示/非表示\nﾂｰﾙ ﾊﾞｰの表示/非表示"},
    {59393, "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示/非表示"},
};

// The string of `id`; empty when the table has none.
constexpr std::string_view CommandText(unsigned id) {
    if (id >= 57616 && id <= 57631)
        id = 57616;
    for (const auto& s : kCommandStrings)
        if (s.id == id)
            return s.text;
    return {};
}
constexpr std::string_view Prompt(unsigned id) {
    const auto text = CommandText(id);
    return text.substr(0, text.find('\n'));
}
constexpr std::string_view Tooltip(unsigned id) {
    const auto text = CommandText(id);
    const auto nl = text.find('\n');
    return nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
}

// Menu 128. A popup starts with its title and id 0; a separator is id 0 with no text.
struct MenuItem {
    bool popup;
    unsigned id;
    std::string_view text;
};
inline constexpr MenuItem kMenu[] = {
    {true, 0, "ﾌｧｲﾙ(&F)"},
    {false, 57600, "新規作成(&N)\tCtrl+N"},
    {false, 57601, "開く(&O)...\tCtrl+O"},
    {false, 57604, "名前を付けて保存(&A)..."},
    {false, 0, ""},
    {false, 57607, "印刷(&P)...\tCtrl+P"},
    {false, 57609, "印刷ﾌﾟﾚﾋﾞｭｰ(&V)"},
    {false, 57606, "ﾌﾟﾘﾝﾀの設定(&R)..."},
    {false, 0, ""},
    {false, 57616, "最新のﾌｧｲﾙ"},
    {false, 0, ""},
    {false, 57665, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"},
    {true, 0, "編集(&E)"},
    {false, 57643, "元に戻す(&U)\tCtrl+Z"},
    {false, 57644, "やり直し(&R)\tCtrl+Y"},
    {false, 0, ""},
    {false, 57635, "切り取り(&T)\tCtrl+X"},
    {false, 57634, "ｺﾋﾟｰ(&C)\tCtrl+C"},
    {false, 57637, "貼り付け(&P)\tCtrl+V"},
    {true, 0, "修復(&R)"},
    {false, 32783, "自動修復(&A)\tF5"},
    {false, 0, ""},
    {false, 32775, "JISからSJISへ(&J)"},
    {false, 32781, "base64 s-jis(&S)"},
    {false, 32776, "base64 jis(&B)"},
    {false, 32777, "base64 バイナリ(&Y)..."},
    {false, 0, ""},
    {false, 32779, "読み込んだ状態に戻す(&O)"},
    {true, 0, "表示(&V)"},
    {false, 59392, "ﾂｰﾙ ﾊﾞｰ(&T)"},
    {false, 59393, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)"},
    {true, 0, "ﾍﾙﾌﾟ(&H)"},
    {false, 57664, "ﾊﾞｰｼﾞｮﾝ情報(KEVO) (&A)..."},
};

// Accelerator table 128, in Qt's key-sequence notation.
struct Accelerator {
    std::string_view keys;
    unsigned id;
};
inline constexpr Accelerator kAccelerators[] = {
    {"Ctrl+N", 57600},    {"Ctrl+O", 57601},       {"Ctrl+S", 57603},
    {"Ctrl+P", 57607},    {"Ctrl+Z", 57643},       {"Ctrl+X", 57635},
    {"Ctrl+C", 57634},    {"Ctrl+V", 57637},       {"Alt+Backspace", 57643},
    {"Shift+Del", 57635}, {"Ctrl+Ins", 57634},     {"Shift+Ins", 57637},
    {"F6", 57680},        {"Shift+F6", 57681},     {"Ctrl+Y", 57644},
    {"F5", 32783},        {"Ctrl+Shift+Z", 57644},
};

// Toolbar 128: command ids in order, 0 for a separator. Images are taken from the strip in order,
// separators taking none.
inline constexpr std::array<unsigned, 16> kToolbar = {57600, 57601, 0,     32783, 32775, 32781,
                                                      32776, 32777, 0,     32779, 57635, 57634,
                                                      57637, 0,     57607, 57664};
inline constexpr int kButtonImageWidth = 32;
inline constexpr int kButtonImageHeight = 31;
inline constexpr int kButtonPadding = 7; // buttons are the image plus this on each axis

// Status-bar panes after the message pane: indicator id and text.
struct Indicator {
    unsigned id;
    std::string_view text;
};
inline constexpr Indicator kIndicators[] = {
    {59142, "ｶﾅ"}, {59137, "CAP"}, {59138, "NUM"}, {59139, "SCRL"}};

// About box, template 100. Positions and sizes in dialog units.
struct DialogRect {
    int x, y, cx, cy;
};
inline constexpr DialogRect kAboutSize = {0, 0, 275, 243};
inline constexpr std::string_view kAboutCaption = "Kevonarの説明とﾊﾞｰｼﾞｮﾝ情報";
inline constexpr std::string_view kDialogFont = "ＭＳ Ｐゴシック";
inline constexpr int kDialogFontPoints = 9;
inline constexpr DialogRect kAboutIcon = {11, 17, 18, 20};
inline constexpr DialogRect kAboutVersionRect = {40, 10, 119, 8};
inline constexpr std::string_view kAboutVersion = "Kevonar Version 1.0";
inline constexpr DialogRect kAboutOk = {64, 222, 32, 14};
inline constexpr std::string_view kAboutOkText = "OK";
inline constexpr DialogRect kAboutUsageRect = {7, 93, 261, 53};
inline constexpr std::string_view kAboutUsage =
    "インターネットやパソコン通信のメールで、異なる設定のため文字化けしてしまったメールを復元"
    "することができます。\n1B$B$=3D$l$#1#2#0#0....のような場合はJISを\nR0lGODlh6QEU...のような"
    "場合はbase64 s-jisかjisを\nバイナリだと思われる場合はbinaryを\n選択します.";
inline constexpr DialogRect kAboutNotesRect = {7, 151, 261, 43};
inline constexpr std::string_view kAboutNotes =
    "注意事項：\n編集できるのは６４ＫＢまでです。\nbase64変換する場合は、その部分のみ取り出して"
    "ください。\n余分な行は削除してください。";

// Version block.
inline constexpr std::string_view kFileVersion = "1, 0, 0, 1";
inline constexpr std::string_view kVersionDotted = "1.0.0.1";
inline constexpr std::string_view kFileDescription = "KEVO MFC ｱﾌﾟﾘｹｰｼｮﾝ";
inline constexpr std::string_view kInternalName = "KEVO";
inline constexpr std::string_view kProductName = "KEVO ｱﾌﾟﾘｹｰｼｮﾝ";

} // namespace kevo::res
