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

// File dialogs. The descriptions are shown as they stand; "*" is this platform's match-everything
// pattern ("*.*" would hide names without a dot).
inline constexpr std::string_view kAllFilesDescription = "すべてのﾌｧｲﾙ (*.*)";
inline constexpr std::string_view kAllFilesPattern = "*";
inline constexpr std::string_view kExportName = "mail.bin";
inline constexpr std::string_view kExportFilterDescription = "ECS File(*.*) ";

} // namespace kevo::res
