// The view codec: bytes shown in the view and taken back are the same bytes, whatever they are;
// the size the view's limit is checked against is the size the bytes will have; and any text the
// user can produce turns into bytes without a crash, in the size promised.

#include "Pieces.h"
#include "ViewCodec.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevo::fuzz;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    kevo::LineBreakStyle style{};
    const QString text = kevo::SjisToDisplay(bytes, &style);
    Expect(style == kevo::DetectLineBreakStyle(bytes), "style reported as detected", bytes);
    int unmappable = 0;
    const std::string back = kevo::DisplayToSjis(text, style, &unmappable);
    ExpectEqual(back, bytes, "bytes -> text -> bytes", bytes);
    Expect(unmappable == 0, "nothing unmappable in a text the codec made", bytes);
    Expect(kevo::DisplaySjisSize(text, style) == back.size(), "DisplaySjisSize", bytes);

    // The same bytes read as UTF-16: any text a paste could bring.
    const QString pasted(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    for (auto s :
         {kevo::LineBreakStyle::CrLf, kevo::LineBreakStyle::Lf, kevo::LineBreakStyle::Cr}) {
        const std::string out = kevo::DisplayToSjis(pasted, s);
        Expect(kevo::DisplaySjisSize(pasted, s) == out.size(), "DisplaySjisSize of pasted text",
               bytes);
    }
    return 0;
}
