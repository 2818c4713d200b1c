#pragma once
// The program's own texts: the window's messages, the status-bar panes, the About box and the
// version block. Kept in one place so the widgets only arrange them. The commands' texts (menu,
// prompts, tooltips) live in the shell's command table beside what each command does.
// All texts are UTF-8.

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
    "読み方がいくつか考えられます。結果を見て、正しく読めるものを選んでください。";
inline constexpr std::string_view kCandidatesPreview = "結果:";
// A choice: what it does, then where its result differs from the others.
inline constexpr std::string_view kCandidateFormat = "%1\n    違うところ: 「%2」";
inline constexpr std::string_view kCandidatesApply = "これにする(&R)";
inline constexpr std::string_view kEncodingLabel = "文字コード(&E):";
inline constexpr std::string_view kUnmappableQuestion =
    "Shift-JIS で書けない文字が %1 個あります（最初は %2 行目の %3 文字目）。\n"
    "UTF-8 で保存しますか? そのまま Shift-JIS で保存すると、これらの文字は \"?\" になります。";
inline constexpr std::string_view kSaveAsUtf8Button = "UTF-8 で保存(&U)";
inline constexpr std::string_view kReplaceButton = "\"?\" にして保存(&R)";

// Toolbar images: the strip holds one per button, in the buttons' order.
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
