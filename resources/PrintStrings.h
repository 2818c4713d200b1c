/*
 * Supplies the Japanese wording of printing as compile-time constants, inline so that each source
 * file including the header shares one definition. Nothing is filled in here: code that shows a
 * format has to replace its markers first.
 */
#pragma once
// Texts of the print dialogs, the progress dialog, the preview bar and the print errors (UTF-8).
// %1, %2 and %3 stand for the numbers and names the shell fills in.

#include <string_view>

namespace kevo::res {

inline constexpr std::string_view kPrintTitle = "印刷";
inline constexpr std::string_view kPrintSetupTitle = "ﾌﾟﾘﾝﾀの設定";
inline constexpr std::string_view kPrintOk = "OK";
inline constexpr std::string_view kPrintCancel = "ｷｬﾝｾﾙ";

// The preview's own bar.
inline constexpr std::string_view kPreviewPrint = "印刷(&P)...";
// The letter after "&" is the keyboard mnemonic, so a new caption on this bar needs a letter not
// yet taken.
inline constexpr std::string_view kPreviewNext = "次ﾍﾟｰｼﾞ(&N)";
inline constexpr std::string_view kPreviewPrev = "前ﾍﾟｰｼﾞ(&V)";
// This caption and the next share the mnemonic T, so showing both at once would make the key
// ambiguous.
inline constexpr std::string_view kPreviewTwoPages = "2 ﾍﾟｰｼﾞ(&T)";
inline constexpr std::string_view kPreviewOnePage = "1 ﾍﾟｰｼﾞ(&T)";
inline constexpr std::string_view kPreviewZoomIn = "拡大(&I)";
inline constexpr std::string_view kPreviewZoomOut = "縮小(&O)";
inline constexpr std::string_view kPreviewClose = "閉じる(&C)";

inline constexpr std::string_view kPrintingPageFormat = "印刷中: %1 / %2 ﾍﾟｰｼﾞ";
inline constexpr std::string_view kSending = "ﾌﾟﾘﾝﾀへ送信中...";
inline constexpr std::string_view kPreviewPageFormat = "%1 / %2 ﾍﾟｰｼﾞ";
// Pages 2 and 3 of 12 read "2-3 / 12 ﾍﾟｰｼﾞ".
inline constexpr std::string_view kPreviewPagesFormat = "%1-%2 / %3 ﾍﾟｰｼﾞ";

inline constexpr std::string_view kNoPrinterInstalled =
    "既定のﾌﾟﾘﾝﾀがありません。ﾌﾟﾘﾝﾀがｲﾝｽﾄｰﾙされていません。";
// The quotes are part of the text, so the name goes in without any.
inline constexpr std::string_view kUnknownPrinterFormat = "ﾌﾟﾘﾝﾀ \"%1\" が見つかりません。";
inline constexpr std::string_view kCannotStartPrintingFormat =
    "\"%1\" への印刷を開始できませんでした。";
inline constexpr std::string_view kCannotFinishPrintingFormat =
    "\"%1\" への印刷を完了できませんでした。";
inline constexpr std::string_view kPreviewFailedFormat =
    "印刷ﾌﾟﾚﾋﾞｭｰのｺﾏﾝﾄﾞの実行に失敗しました: %1";
inline constexpr std::string_view kNoEditor = "編集ｳｨﾝﾄﾞｳがありません。";
inline constexpr std::string_view kPreviewAlreadyOpen = "印刷ﾌﾟﾚﾋﾞｭｰはすでに開いています。";

} // namespace kevo::res
