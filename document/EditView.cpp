#include "EditView.h"

#include "Charsets.h"

namespace kevo {

// A view that holds only Shift-JIS (the in-memory views of the tests) converts at its edge.

void CEditViewBase::SetWindowTextAs(std::string_view bytes, TextEncoding encoding) {
    SetWindowText(encoding == TextEncoding::Utf8 ? EncodeUtf8ToCp932(bytes) : std::string(bytes));
}

std::string CEditViewBase::GetWindowTextAs(TextEncoding encoding, EncodeReport* report) const {
    if (report)
        *report = {};
    const std::string sjis = GetWindowText();
    return encoding == TextEncoding::Utf8 ? DecodeToUtf8(Charset::Cp932, sjis) : sjis;
}

void CEditViewBase::ReplaceWindowTextAs(std::string_view bytes, TextEncoding bytesEncoding,
                                        std::optional<TextEncoding>) {
    ReplaceWindowText(bytesEncoding == TextEncoding::Utf8 ? EncodeUtf8ToCp932(bytes)
                                                          : std::string(bytes));
}

} // namespace kevo
