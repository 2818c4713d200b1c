#pragma once
// Texts of the automatic repair that the document shows (UTF-8).

#include <string_view>

namespace kevo::res {

inline constexpr std::string_view kNothingToRepair = "修復するところはありません。";
// Between the names of the steps, and after them: "base64 → ISO-2022-JP を修復しました".
inline constexpr std::string_view kStepSeparator = " → ";
inline constexpr std::string_view kRepairedSuffix = " を修復しました";

} // namespace kevo::res
