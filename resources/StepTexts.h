#pragma once
// What the diagnosis says it did, in Japanese (UTF-8): the clause of each repair step and the
// sentences built from them. Kept with the program's other Japanese texts; the repair library
// includes this file, so it holds plain C++ only.

#include "Diagnose.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kevo::res {

// What a step did, as a clause ending in a verb stem: the clauses of a chain are joined by
// kClauseSeparatorJa and the last is ended by kClauseEndJa ("base64 を復号し、… として読みました。").
inline constexpr std::string_view StepClauseJa(Step step) {
    switch (step) {
    case Step::Base64: return "base64 を復号し";
    case Step::QuotedPrintable: return "quoted-printable を復号し";
    case Step::EscapedJis: return "ESC が「=1B」と書かれた JIS として読み";
    case Step::Iso2022Jp: return "JIS (ISO-2022-JP) として読み";
    case Step::LostEscJis: return "ESC の抜けた JIS として読み";
    case Step::EucJp: return "EUC-JP として読み";
    case Step::Cp932: return "Shift-JIS として読み";
    case Step::Utf8: return "UTF-8 として読み";
    case Step::Utf16: return "UTF-16 として読み";
    case Step::Utf16Le: return "UTF-16 (リトルエンディアン) として読み";
    case Step::Utf16Be: return "UTF-16 (ビッグエンディアン) として読み";
    case Step::Utf7: return "UTF-7 として読み";
    case Step::EncodedWords: return "符号化された語 (=?…?=) を復号し";
    case Step::UndoUtf8AsCp932: return "Shift-JIS として読まれた UTF-8 を元に戻し";
    case Step::UndoCp932AsWindows1252: return "Windows-1252 として読まれた Shift-JIS を元に戻し";
    case Step::UndoCp932AsLatin1: return "Latin-1 として読まれた Shift-JIS を元に戻し";
    case Step::UndoUtf8AsWindows1252: return "Windows-1252 として読まれた UTF-8 を元に戻し";
    case Step::UndoUtf8AsLatin1: return "Latin-1 として読まれた UTF-8 を元に戻し";
    case Step::UndoMojibakeInPlaces: return "文字化けした行や語だけを元に戻し";
    case Step::UndoEucAsCp932: return "Shift-JIS として読まれた EUC-JP を元に戻し";
    }
    return "base64 を復号し";
}

inline constexpr std::string_view kClauseSeparatorJa = "、";
inline constexpr std::string_view kClauseEndJa = "ました。";
// Ends a sentence; also what separates the descriptions of the parts of a text.
inline constexpr std::string_view kSentenceEndJa = "。";
inline constexpr std::string_view kNothingToRepairJa = "修復するところはありません。";

// The text was left as it is although readings of it were weighed; `closest` names the best of
// them, `singleByte` the European set the text reads in, when it does.
inline std::string LeftAsItIsJa(std::string_view singleByte, std::string_view closest) {
    std::string text = "元のままにしました。";
    if (!singleByte.empty())
        text += std::string(singleByte) +
                " のテキストとして読め、日本語としての読み方はどれもはっきりよくはなりません";
    else
        text += "どの読み方も、今のテキストよりはっきり読みやすくはなりません";
    return text + "(いちばん近いもの: " + std::string(closest) + ")。";
}

// Some of a text's parts were repaired, each by its own chain: `steps` says how, part by part.
inline std::string PartsRepairedJa(std::size_t parts, std::size_t repaired, std::string_view steps) {
    return std::to_string(parts) + " 部分のうち " + std::to_string(repaired) +
           " 部分をそれぞれ修復しました: " + std::string(steps) + "。";
}

} // namespace kevo::res
