/*
 * Converts the UTF-8 print texts of PrintStrings.h to QString for the dialogs and the preview.
 * Fixed texts become constants shared by the whole program and built during static initialization,
 * so other static initializers should not rely on them. Texts with numbers or names are functions
 * that fill a format on each call.
 */
#pragma once
// The print texts as the widgets use them: QStrings, with the numbers and names filled in.

#include "PrintStrings.h"

#include <QString>

#include <string_view>

namespace kevo::texts {

inline QString Q(std::string_view s) {
    // The size is passed because a string_view need not end in a zero byte.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

inline const QString kPrintTitle = Q(res::kPrintTitle);
inline const QString kPrintSetupTitle = Q(res::kPrintSetupTitle);
inline const QString kOk = Q(res::kPrintOk);
inline const QString kCancel = Q(res::kPrintCancel);

inline const QString kPreviewPrint = Q(res::kPreviewPrint);
inline const QString kPreviewNext = Q(res::kPreviewNext);
inline const QString kPreviewPrev = Q(res::kPreviewPrev);
inline const QString kPreviewTwoPages = Q(res::kPreviewTwoPages);
inline const QString kPreviewOnePage = Q(res::kPreviewOnePage);
inline const QString kPreviewZoomIn = Q(res::kPreviewZoomIn);
inline const QString kPreviewZoomOut = Q(res::kPreviewZoomOut);
inline const QString kPreviewClose = Q(res::kPreviewClose);

inline QString PrintingPage(int page, int count) {
    // Each arg() replaces the lowest-numbered marker left, so the order of the calls matters: page
    // first, then count.
    return Q(res::kPrintingPageFormat).arg(page).arg(count);
}
inline const QString kSending = Q(res::kSending);
inline QString PreviewPages(int first, int last, int count) {
    // Pages 3 to 3 of 5 take the single-page format with 3 and 5; pages 3 to 4 fill three markers
    // with 3, 4 and 5.
    if (first == last)
        return Q(res::kPreviewPageFormat).arg(first).arg(count);
    return Q(res::kPreviewPagesFormat).arg(first).arg(last).arg(count);
}

inline QString NoPrinterInstalled() {
    return Q(res::kNoPrinterInstalled);
}
inline QString UnknownPrinter(const QString& name) {
    // A "%1" inside the name stays as it is, but a second chained arg() would replace it.
    return Q(res::kUnknownPrinterFormat).arg(name);
}
inline QString CannotStartPrinting(const QString& target) {
    return Q(res::kCannotStartPrintingFormat).arg(target);
}
inline QString CannotFinishPrinting(const QString& target) {
    return Q(res::kCannotFinishPrintingFormat).arg(target);
}
inline QString PreviewFailed(const QString& why) {
    return Q(res::kPreviewFailedFormat).arg(why);
}
inline const QString kNoEditor = Q(res::kNoEditor);
inline const QString kPreviewAlreadyOpen = Q(res::kPreviewAlreadyOpen);

} // namespace kevo::texts
