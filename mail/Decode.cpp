#include "Decode.h"

#include "CarrierEmoji.h"
#include "Charsets.h"
#include "Diagnose.h"
#include "EncodedWord.h"
#include "ForeignCharset.h"
#include "Transfer.h"
#include "Unicode.h"

#include <cstring>

namespace kevo {
namespace {

bool IsPlainAscii(std::string_view s) {
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || u == 0x1B || u == 0x0E || u == 0x0F)
            return false;
    }
    return true;
}

// Unlabelled bytes -> UTF-8: clean UTF-8 as it is, anything else as the diagnosis reads it.
std::string DiagnoseBytes(std::string_view bytes) {
    if (IsPlainAscii(bytes))
        return std::string(bytes);
    if (bytes.find('\x1B') == std::string_view::npos && IsValidUtf8(bytes))
        return std::string(bytes);
    return DecodeBody(bytes, {});
}

// Line breaks become blanks (a value must not grow a second header when written back), and a run
// of blanks, as folding leaves it, one blank.
std::string Sanitize(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out.push_back(c);
    }
    return out;
}

// Mail from a phone carrier's service holds its pictographs, which code page 932 reads as
// private-use characters: the carrier's emoji instead, where the sender says which carrier.
std::optional<Carrier> CarrierOfSender(const Part& headers) {
    const std::optional<HeaderField> from = headers.Find("From");
    return from ? CarrierOfAddress(TrimBlanks(Unfold(from->value))) : std::nullopt;
}

std::string WithCarrierEmoji(const Part& headers, std::string text) {
    if (text.find('\xEE') == std::string::npos)
        return text;
    const std::optional<Carrier> carrier = CarrierOfSender(headers);
    return carrier ? CarrierPictographsToEmoji(*carrier, text) : text;
}

// How a label is taken, from two facts of the bytes: whether any is over 0x7F, whether any is ESC.
struct LabelTest {
    Charset cs;    // the set to try: the label's, ASCII for none or one not known
    bool european; // a Latin set, which the diagnosis may still be asked about
    bool tried;    // whether the label is tried at all
};

LabelTest TestOfLabel(Charset cs, bool high, bool esc) {
    // A label of a Latin or unknown set on Japanese mail is a wrong label more often than not:
    // only plain ASCII is taken at its word.
    const bool european = cs == Charset::Latin1 || cs == Charset::Windows1252 ||
                          cs == Charset::Latin2 || cs == Charset::Windows1250;
    const bool latin = european || cs == Charset::Ascii || cs == Charset::Unknown;
    // ISO-2022-JP holds no byte over 0x7F: trying the label would only count them as invalid.
    const bool cannotFit = cs == Charset::Iso2022Jp && high;
    return {cs == Charset::Unknown ? Charset::Ascii : cs, european,
            !(latin && (high || esc)) && !cannotFit};
}

// Whether the label tried reads the bytes: every one a character, and an ESC only in JIS.
bool LabelReads(const LabelTest& test, bool esc, const DecodeStats& stats) {
    return test.tried && stats.invalid == 0 && (test.cs == Charset::Iso2022Jp || !esc);
}

// Raw bytes in a header: ASCII before the first high byte and after the last reads the same in
// every candidate, and a long ASCII tail ("会議 item0 item1 ...") would only drown the evidence
// of the short run the diagnosis has to judge. With an escape (JIS) the whole is diagnosed.
std::string DiagnoseHeaderBytes(std::string_view value) {
    if (value.find('\x1B') != std::string_view::npos)
        return DiagnoseBytes(value);
    std::size_t first = 0, last = value.size();
    while (first < value.size() && static_cast<unsigned char>(value[first]) < 0x80)
        ++first;
    while (last > first && static_cast<unsigned char>(value[last - 1]) < 0x80)
        --last;
    // Whole words: the ASCII next to the run inside a word belongs to its reading.
    while (first > 0 && value[first - 1] != ' ')
        --first;
    while (last < value.size() && value[last] != ' ')
        ++last;
    return std::string(value.substr(0, first)) + DiagnoseBytes(value.substr(first, last - first)) +
           std::string(value.substr(last));
}

} // namespace

std::string DecodeHeaderValue(std::string_view raw) {
    std::string value(TrimBlanks(Unfold(raw)));
    if (!IsPlainAscii(value))
        value = DiagnoseHeaderBytes(value);
    if (HasEncodedWords(value))
        value = DecodeEncodedWords(value);
    return Sanitize(value);
}

std::string DecodedHeader(const Part& part, std::string_view name) {
    const std::optional<HeaderField> f = part.Find(name);
    return f ? WithCarrierEmoji(part, DecodeHeaderValue(f->value)) : std::string();
}

std::string DecodedBody(const Part& part) {
    if (part.BodyHeld())
        return UndoTransferEncoding(part.Encoding(), part.Body());
    std::string out;
    out.reserve(part.BodySize()); // undoing never grows it
    ReadDecodedBody(part, [&out](std::string_view piece) { out += piece; });
    return out;
}

void ReadDecodedBody(const Part& part, const MailSink& sink) {
    TransferDecoder decoder(part.Encoding());
    part.ReadBody([&](std::string_view piece) { decoder.Feed(piece, sink); });
    decoder.Finish(sink);
}

std::size_t DecodedSize(const Part& part) {
    if (part.Encoding() == TransferEncoding::Base64 && part.BodyHeld())
        return MimeBase64Size(part.Body());
    if (part.Encoding() != TransferEncoding::Base64 &&
        part.Encoding() != TransferEncoding::QuotedPrintable)
        return part.BodySize();
    // Decoded a block at a time and counted.
    std::size_t size = 0;
    ReadDecodedBody(part, [&size](std::string_view piece) { size += piece.size(); });
    return size;
}

std::string DecodeTextPart(const Message& message, std::size_t index, std::string* how) {
    const Part part = message.At(index);
    // A body with no transfer encoding is read where it lies, not copied first.
    std::string undone;
    std::string_view bytes = part.BodyHeld() ? part.Body() : std::string_view();
    if (part.Encoding() == TransferEncoding::Base64 ||
        part.Encoding() == TransferEncoding::QuotedPrintable || !part.BodyHeld()) {
        undone = DecodedBody(part);
        bytes = undone;
    }
    std::string what;
    BodyReading reading = BodyReading::AsLabelled;
    std::string text =
        DecodeBody(bytes, CharsetLabel(message, index), how ? &what : nullptr, &reading);
    // Read as labelled, or nothing found to undo: the label said all there was to say.
    if (how)
        *how = reading == BodyReading::Repaired ? std::move(what) : std::string();
    return WithCarrierEmoji(message.At(0), std::move(text));
}

namespace {
constexpr std::size_t kTextPiece = 64 * 1024;
} // namespace

std::optional<Charset> ReadsAsLabelled(const Message& message, std::size_t index) {
    const std::string label = CharsetLabel(message, index);
    const Charset labelled = CharsetFromLabel(label);
    // Sets only ICU reads, and pictographs a sender's carrier gives meaning to, are read whole.
    if ((labelled == Charset::Unknown && !label.empty() && !IsJapaneseLabel(label)) ||
        CarrierOfSender(message.At(0)))
        return std::nullopt;
    bool high = false, esc = false;
    CharsetDecoder decoder(TestOfLabel(labelled, false, false).cs);
    std::string scratch;
    ReadDecodedBody(message.At(index), [&](std::string_view bytes) {
        high = high || CountHighBytes(bytes) > 0;
        esc = esc || (!bytes.empty() && std::memchr(bytes.data(), 0x1B, bytes.size()));
        for (std::size_t at = 0; at < bytes.size(); at += kTextPiece) {
            scratch.clear();
            decoder.Feed(bytes.substr(at, kTextPiece), scratch);
        }
    });
    decoder.Finish(scratch);
    const LabelTest test = TestOfLabel(labelled, high, esc);
    if (!LabelReads(test, esc, decoder.Stats()))
        return std::nullopt;
    return test.cs;
}

void ReadTextAsLabelled(const Part& part, Charset cs, const MailSink& sink) {
    CharsetDecoder decoder(cs);
    std::string out;
    // A body with no transfer encoding comes whole: decoded a piece at a time all the same.
    ReadDecodedBody(part, [&](std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += kTextPiece) {
            out.clear();
            decoder.Feed(bytes.substr(at, kTextPiece), out);
            if (!out.empty())
                sink(out);
        }
    });
    out.clear();
    decoder.Finish(out);
    if (!out.empty())
        sink(out);
}

std::string DecodeParameterValue(const Parameter& parameter) {
    if (parameter.extended && !parameter.charset.empty()) {
        const Charset cs = CharsetFromLabel(parameter.charset);
        if (cs != Charset::Unknown) {
            DecodeStats stats;
            std::string text = DecodeToUtf8(cs, parameter.value, &stats);
            if (stats.invalid == 0)
                return text;
        }
    }
    std::string value = DiagnoseBytes(parameter.value);
    if (HasEncodedWords(value))
        value = DecodeEncodedWords(value);
    return value;
}

std::string AttachmentName(const Part& part) {
    if (const std::optional<HeaderField> f = part.Find("Content-Disposition")) {
        const ParameterizedValue d = ParseParameterizedValue(Unfold(f->value));
        if (const Parameter* p = d.Find("filename"); p && !p->value.empty())
            return Sanitize(DecodeParameterValue(*p));
    }
    const ParameterizedValue type = part.ContentType();
    if (const Parameter* p = type.Find("name"); p && !p->value.empty())
        return Sanitize(DecodeParameterValue(*p));
    return {};
}

std::string DecodeBody(std::string_view bytes, std::string_view charsetLabel, std::string* whatEn,
                       BodyReading* reading) {
    Charset cs = CharsetFromLabel(charsetLabel);
    // A label of a set the diagnosis does not read (Cyrillic, Chinese, Korean, Greek...) is
    // believed when every byte is a character of it: the diagnosis looks for Japanese and would
    // make kana of such text. An escape in it is ISO-2022-JP under a wrong label.
    if (cs == Charset::Unknown && !IsJapaneseLabel(charsetLabel)) {
        std::string text;
        DecodeStats stats;
        if (DecodeForeign(charsetLabel, bytes, text, &stats) && stats.invalid == 0 &&
            stats.substituted == 0 && text.find('\x1B') == std::string::npos) {
            if (whatEn)
                *whatEn = "Read as " + std::string(charsetLabel) + ", as labelled.";
            if (reading)
                *reading = BodyReading::AsLabelled;
            return text;
        }
    }
    // Only two facts are needed here, and a mail reader asks for every body: one cheap pass, not
    // the diagnosis's look (the diagnosis looks again when it runs).
    const bool high = CountHighBytes(bytes) > 0;
    const bool esc =
        !bytes.empty() && std::memchr(bytes.data(), 0x1B, bytes.size()) != nullptr;
    const LabelTest test = TestOfLabel(cs, high, esc);
    const bool european = test.european;
    if (test.tried) {
        cs = test.cs;
        DecodeStats stats;
        std::string text = DecodeToUtf8(cs, bytes, &stats);
        if (LabelReads(test, esc, stats)) {
            if (whatEn)
                *whatEn = "Read as " + std::string(CharsetName(cs)) + ", as labelled.";
            if (reading)
                *reading = BodyReading::AsLabelled;
            return text;
        }
    }
    Candidate best = Repair(bytes);
    // A European text that is what its label says reads better as labelled than as anything the
    // diagnosis, which looks for Japanese, makes of it.
    if (european && !esc) {
        DecodeStats stats;
        std::string text = DecodeToUtf8(cs, bytes, &stats);
        // (So does one the diagnosis read as clean European text, maybe in a sister set.)
        if (!best.singleByte.empty() || ScoreText(text) > ScoreText(best.text)) {
            if (whatEn)
                *whatEn = "Read as " + std::string(CharsetName(cs)) + ", as labelled.";
            if (reading)
                *reading = BodyReading::AsLabelled;
            return text;
        }
    }
    if (whatEn)
        *whatEn = best.whatEn;
    if (reading)
        *reading = best.unchanged ? BodyReading::AsItStands : BodyReading::Repaired;
    return std::move(best.text);
}

} // namespace kevo
