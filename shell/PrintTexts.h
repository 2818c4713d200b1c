#pragma once
// The texts of the print dialogs, the progress dialog, the preview bar and the print errors, kept
// together so that the Japanese wording is in one place.

#include <QString>

namespace kevo::texts {

inline const QString kPrintTitle = QStringLiteral("印刷");
inline const QString kPrintSetupTitle = QStringLiteral("ﾌﾟﾘﾝﾀの設定");
inline const QString kOk = QStringLiteral("OK");
inline const QString kCancel = QStringLiteral("ｷｬﾝｾﾙ");

// The preview's own bar.
inline const QString kPreviewPrint = QStringLiteral("印刷(&P)...");
inline const QString kPreviewNext = QStringLiteral("次ﾍﾟｰｼﾞ(&N)");
inline const QString kPreviewPrev = QStringLiteral("前ﾍﾟｰｼﾞ(&V)");
inline const QString kPreviewTwoPages = QStringLiteral("2 ﾍﾟｰｼﾞ(&T)");
inline const QString kPreviewOnePage = QStringLiteral("1 ﾍﾟｰｼﾞ(&T)");
inline const QString kPreviewZoomIn = QStringLiteral("拡大(&I)");
inline const QString kPreviewZoomOut = QStringLiteral("縮小(&O)");
inline const QString kPreviewClose = QStringLiteral("閉じる(&C)");

inline QString PrintingPage(int page, int count) {
    return QStringLiteral("印刷中: %1 / %2 ﾍﾟｰｼﾞ").arg(page).arg(count);
}
inline const QString kSending = QStringLiteral("ﾌﾟﾘﾝﾀへ送信中...");
inline QString PreviewPages(int first, int last, int count) {
    if (first == last)
        return QStringLiteral("%1 / %2 ﾍﾟｰｼﾞ").arg(first).arg(count);
    return QStringLiteral("%1-%2 / %3 ﾍﾟｰｼﾞ").arg(first).arg(last).arg(count);
}

inline QString NoPrinterInstalled() {
    return QStringLiteral("既定のﾌﾟﾘﾝﾀがありません。ﾌﾟﾘﾝﾀがｲﾝｽﾄｰﾙされていません。");
}
inline QString UnknownPrinter(const QString& name) {
    return QStringLiteral("ﾌﾟﾘﾝﾀ \"%1\" が見つかりません。").arg(name);
}
inline QString CannotStartPrinting(const QString& target) {
    return QStringLiteral("\"%1\" への印刷を開始できませんでした。").arg(target);
}
inline QString CannotFinishPrinting(const QString& target) {
    return QStringLiteral("\"%1\" への印刷を完了できませんでした。").arg(target);
}
inline QString PreviewFailed(const QString& why) {
    return QStringLiteral("印刷ﾌﾟﾚﾋﾞｭｰのｺﾏﾝﾄﾞの実行に失敗しました: %1").arg(why);
}
inline const QString kNoEditor = QStringLiteral("編集ｳｨﾝﾄﾞｳがありません。");
inline const QString kPreviewAlreadyOpen = QStringLiteral("印刷ﾌﾟﾚﾋﾞｭｰはすでに開いています。");

} // namespace kevo::texts
