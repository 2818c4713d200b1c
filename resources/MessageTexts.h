#pragma once
// Texts of whole messages in the window and of saving their attachments (UTF-8).

#include <string_view>

namespace kevo::res {

inline constexpr std::string_view kMessageShown = "メッセージを読める形で表示しました。";
inline constexpr std::string_view kAttachmentsCaption = "添付ファイルの保存";
inline constexpr std::string_view kAttachmentsPrompt = "保存する添付ファイルを選んでください。";
inline constexpr std::string_view kAttachmentName = "名前";
inline constexpr std::string_view kAttachmentType = "種類";
inline constexpr std::string_view kAttachmentSize = "サイズ";
// "%1" is the size in bytes, with thousands separators.
inline constexpr std::string_view kAttachmentBytes = "%1 バイト";
inline constexpr std::string_view kAttachmentNoName = "(名前なし)";
inline constexpr std::string_view kAttachmentsFolder = "保存先フォルダ:";
inline constexpr std::string_view kAttachmentsBrowse = "参照...";
inline constexpr std::string_view kAttachmentsSave = "保存";
// "%1" how many, "%2" the folder.
inline constexpr std::string_view kAttachmentsSaved = "%1 個の添付ファイルを %2 に保存しました。";
inline constexpr std::string_view kAttachmentCannotSave = "添付ファイルを保存できません。";

} // namespace kevo::res
