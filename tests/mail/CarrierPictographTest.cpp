// Mail from a phone carrier's service: its pictographs read as that carrier's emoji; the same
// codes from anyone else stay the private-use characters code page 932 reads them as.

#include "Decode.h"
#include "Message.h"
#include "Reading.h"

#include <gtest/gtest.h>

#include <string>

namespace kevo {
namespace {

std::string Mail(const std::string& from) {
    // Subject 題名 + 0xF8D7, body 本文 + 0xF987, in Shift-JIS.
    return "From: " + from +
           "\nSubject: =?shift_jis?B?keiWvPjX?=\nContent-Type: text/plain; charset=shift_jis\n\n"
           "\x96{\x95\xB6\xF9\x87\n";
}

TEST(CarrierPictographs, ReadByTheSendersCarrier) {
    const struct {
        const char* from;
        const char* subject;
        const char* body;
    } cases[] = {
        {"taro@docomo.ne.jp", "題名\U0001F3A4", "本文1\u20E3\n"},
        // SoftBank has no pictograph at 0xF8D7: U+FFFD.
        {"Taro <taro@softbank.ne.jp>", "題名\uFFFD", "本文\U0001F370\n"},
        {"taro@example.com", "題名\uE676", "本文\uE6E2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const std::string bytes = Mail(c.from);
        const Message message(bytes);
        EXPECT_EQ(DecodedHeader(message.At(0), "Subject"), c.subject);
        EXPECT_EQ(DecodeTextPart(message, 0), c.body);
    }
}

} // namespace
} // namespace kevo
