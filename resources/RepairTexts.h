#pragma once
// Texts of the automatic repair that the window shows (UTF-8).

#include "Diagnose.h"
#include "Reading.h"

#include <string_view>

namespace kevo::res {

inline constexpr std::string_view kNothingToRepair = "修復するところはありません。";
// The user kept the text in the candidates dialog, or closed it.
inline constexpr std::string_view kLeftAsItIs = "文字列はそのままにしました。";
// Between the names of the steps, and after them: "base64 → ISO-2022-JP を修復しました".
inline constexpr std::string_view kStepSeparator = " → ";
inline constexpr std::string_view kRepairedSuffix = " を修復しました";
// A message shown as it reads, more than one of whose sections was repaired.
inline constexpr std::string_view kSectionsRepaired = "メッセージのいくつかの部分を修復しました。";
// The candidates dialog's choice that changes nothing.
inline constexpr std::string_view kKeepAsItIs = "このままにする";
// Before the old repair commands, which work in Shift-JIS, would lose characters. %1: how many.
inline constexpr std::string_view kOldRepairCannotCarry =
    "この文字列には Shift-JIS で表せない文字が %1 個あるため、このコマンドでは修復できません。"
    "文字列は変更していません。自動修復 (F5) をお使いください。";

// The name of a repair step in the status bar.
inline std::string_view StepNameJa(Step step) {
    switch (step) {
    case Step::Base64: return "base64";
    case Step::QuotedPrintable: return "quoted-printable";
    case Step::EscapedJis: return "ESC が「=1B」と書かれた JIS";
    case Step::Iso2022Jp: return "ISO-2022-JP";
    case Step::LostEscJis: return "ESC の抜けた JIS";
    case Step::EucJp: return "EUC-JP";
    case Step::Cp932: return "Shift-JIS";
    case Step::Utf8: return "UTF-8";
    case Step::Utf16: return "UTF-16";
    case Step::Utf16Le: return "UTF-16 (リトルエンディアン)";
    case Step::Utf16Be: return "UTF-16 (ビッグエンディアン)";
    case Step::Utf7: return "UTF-7";
    case Step::EncodedWords: return "符号化された語 (=?…?=)";
    case Step::UndoUtf8AsCp932: return "Shift-JIS として読まれた UTF-8";
    case Step::UndoCp932AsWindows1252: return "Windows-1252 として読まれた Shift-JIS";
    case Step::UndoCp932AsLatin1: return "Latin-1 として読まれた Shift-JIS";
    case Step::UndoUtf8AsWindows1252: return "Windows-1252 として読まれた UTF-8";
    case Step::UndoUtf8AsLatin1: return "Latin-1 として読まれた UTF-8";
    case Step::UndoEucAsCp932: return "Shift-JIS として読まれた EUC-JP";
    default: break;
    }
    // A step newer than this table: its own name rather than none.
    return StepName(step);
}

// The reading form's own words in the window.
inline constexpr std::string_view kReadingAttachments = "添付ファイル";
inline ReadingLabels ReadingLabelsJa() {
    ReadingLabels labels;
    labels.enclosedMessage = "同封のメッセージ";
    labels.attachments = std::string(kReadingAttachments);
    labels.noName = "(名前なし)";
    labels.byteOne = "%1 バイト";
    labels.bytesMany = "%1 バイト";
    return labels;
}

} // namespace kevo::res
