#pragma once
// Texts of opening and saving files, shown by the document and the application (UTF-8). Standard
// library only: the document layer uses them.

#include <string_view>

namespace kevo::res {

inline constexpr std::string_view kOpenError = "Open Error";
inline constexpr std::string_view kFileTooLarge = "ﾌｧｲﾙが大きすぎて開けません。";
inline constexpr std::string_view kCannotOpen = "ﾌｧｲﾙを開けません。";
inline constexpr std::string_view kCannotRead = "ﾌｧｲﾙを読み込めません。";
inline constexpr std::string_view kCannotWrite = "ﾌｧｲﾙに書き込めません。";
inline constexpr std::string_view kCannotWriteProfile = "設定ﾌｧｲﾙに書き込めません。";
inline constexpr std::string_view kInterruptedSave = "保存が中断されたﾌｧｲﾙがあります。";

// Why a path is no file to edit or save to: the detail after "<path>: ".
inline constexpr std::string_view kIsFolder = "フォルダーで、ファイルではありません";
inline constexpr std::string_view kIsFifo = "名前付きパイプ (FIFO) で、ファイルではありません";
inline constexpr std::string_view kIsSocket = "ソケットで、ファイルではありません";
inline constexpr std::string_view kIsDevice = "デバイスで、ファイルではありません";
inline constexpr std::string_view kIsNotRegular = "通常のファイルではありません";
inline constexpr std::string_view kIsSystemFolder =
    "システムのフォルダー (/proc, /sys) の中にあり、ファイルを置けません";
// %1: the largest size that opens, in bytes.
inline constexpr std::string_view kMoreThanBytes = "%1 バイトを超えています";

// A text file whose reading stopped at a 0x1A byte. %1: the bytes after it, never read.
inline constexpr std::string_view kStoppedAtEof =
    "0x1A のバイトで読むのをやめました。その後ろの %1 バイトは表示していません。";
// Before a save over that file. %1: its name; %2: the bytes that would be lost.
inline constexpr std::string_view kSaveOverStoppedFile =
    "「%1」は 0x1A のバイトより後ろを読んでいません。上書きすると、その後ろの %2 バイトは"
    "失われます。上書きしますか?";

// File dialogs. The descriptions are shown as they stand; "*" is this platform's match-everything
// pattern ("*.*" would hide names without a dot).
inline constexpr std::string_view kAllFilesDescription = "すべてのﾌｧｲﾙ (*.*)";
inline constexpr std::string_view kAllFilesPattern = "*";
inline constexpr std::string_view kExportName = "mail.bin";
inline constexpr std::string_view kExportFilterDescription = "ECS File(*.*) ";

} // namespace kevo::res
