/*
 * Turns the bytes of a mail message into a flat list of parts in reading order, a parent before
 * its children, and answers questions about them by index. ReadPart records one part and goes on
 * into what it holds, through Split or SplitUnheld for a multipart and directly for a message
 * inside. Positions are offsets in one address space: the message first, then the decoded body of
 * every encoded message inside it. A large decoded body is kept as a head and some windows, and
 * Stream decodes the rest again when asked. The Part methods look up what was recorded, so they
 * need the Message alive.
 */
#include "Message.h"

#include "QuotedPrintable.h"
#include "Transfer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kevo {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// True for an empty string, so a delimiter with nothing after it counts. CR is among the blanks
// because a line cut by NextLine still has the CR of its CR LF.
bool AllBlank(std::string_view s) {
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    }
    return true;
}

// A line of `text` starting at `pos`: where it ends (before CR LF or LF) and where the next begins.
std::size_t NextLine(std::string_view text, std::size_t pos, std::size_t& end) {
    // With "ab\r\ncd" and pos 0, `end` is 3 (the line keeps its CR) and 4 is returned. Without an
    // LF both are text.size(), which is what ends the callers' loops.
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (!lf) {
        end = text.size();
        return text.size();
    }
    end = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    return end + 1;
}

// The length of the line break that ends just before `pos` (0, 1 or 2), not reaching before `from`.
std::size_t BreakBefore(std::string_view text, std::size_t pos, std::size_t from) {
    // For "x\r\n" and pos 3 this gives 2 from 0, but 1 from 2, since the CR then lies before the
    // range.
    if (pos > from && text[pos - 1] == '\n')
        return pos - 1 > from && text[pos - 2] == '\r' ? 2 : 1;
    return 0;
}

// A boundary for a multipart that lost its parameter: the first line that looks like a delimiter.
std::string GuessBoundary(std::string_view body) {
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end;
        const std::size_t next = NextLine(body, pos, end);
        std::string_view line = body.substr(pos, end - pos);
        if (StartsWith(line, "--") && line.size() > 2) {
            line.remove_prefix(2);
            while (!line.empty() &&
                   (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            // A signature line "-- " trims to nothing and is passed over, and so is a dashed line
            // of prose with a blank in it.
            if (!line.empty() && line.find(' ') == std::string_view::npos)
                return std::string(line);
        }
        pos = next;
    }
    return {};
}

// type "/" subtype, each a non-empty RFC 2045 token.
bool IsMediaType(std::string_view token, std::size_t slash) {
    // "text/" fails here: the slash is at 4 and 5 >= 5. A second slash fails in the loop, being in
    // the set of forbidden characters there.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= token.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto c = static_cast<unsigned char>(token[i]);
        if (i == slash)
            continue;
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?=", c))
            return false;
    }
    return true;
}

} // namespace

// The detail, where there is one, was cut to 40 bytes when ReadPart noted the defect. A value
// outside the cases gives an empty text.
std::string Defect::Text() const {
    switch (kind) {
    case PartDefect::NoBlankLine:
        return "no blank line after the header";
    case PartDefect::InvalidFieldName:
        return "a header name that is not one: " + detail;
    case PartDefect::NoMediaType:
        return "Content-Type without a type: " + detail;
    case PartDefect::NestedTooDeep:
        return "nested too deep: read as one body";
    case PartDefect::DecodedTooLarge:
        return "encoded messages nested past what is read: kept as one body";
    case PartDefect::NoBoundary:
        return "multipart without a boundary";
    case PartDefect::BoundaryGuessed:
        return "multipart boundary taken from its body";
    case PartDefect::NoPartInside:
        return "no part between the boundaries: read as one body";
    case PartDefect::NoClosingBoundary:
        return "the closing boundary is missing";
    }
    return {};
}

// Expects a lower-case name, as the parser's token is. Whole names are compared before the prefix
// that would also match them: "text/plain" after the "text/" test would come out as Text.
MimeType MimeTypeOf(std::string_view t) {
    if (t == "text/plain")
        return MimeType::TextPlain;
    if (StartsWith(t, "text/"))
        return MimeType::Text;
    if (t == "multipart/digest")
        return MimeType::MultipartDigest;
    if (StartsWith(t, "multipart/"))
        return MimeType::Multipart;
    if (t == "message/rfc822")
        return MimeType::MessageRfc822;
    if (t == "message/global")
        return MimeType::MessageGlobal;
    if (t == "message/delivery-status")
        return MimeType::DeliveryStatus;
    if (t == "message/disposition-notification")
        return MimeType::DispositionNotification;
    if (t == "message/global-delivery-status")
        return MimeType::GlobalDeliveryStatus;
    if (StartsWith(t, "message/"))
        return MimeType::MessageOther;
    return MimeType::Other;
}

bool IsTextType(MimeType type) {
    return type == MimeType::TextPlain || type == MimeType::Text;
}

bool IsMultipartType(MimeType type) {
    return type == MimeType::Multipart || type == MimeType::MultipartDigest;
}

// Rests on the order of the enumerators: every message type has to lie between MessageRfc822 and
// MessageOther, and no other type may be put there.
bool IsMessageFamily(MimeType type) {
    return type >= MimeType::MessageRfc822 && type <= MimeType::MessageOther;
}

bool IsReportType(MimeType type) {
    return type == MimeType::DeliveryStatus || type == MimeType::DispositionNotification ||
           type == MimeType::GlobalDeliveryStatus;
}

// The byte-order mark an editor may have saved before the first field belongs to no field.
Message::Message(std::string_view bytes, std::size_t largeBody)
    : m_bytes(SkipUtf8Bom(bytes)), m_largeBody(largeBody) {
    // Positions are kept as 32-bit offsets, so the size is checked before any is made. The
    // exception is the one an allocation failure would raise.
    if (m_bytes.size() > kMaxBytes)
        throw std::bad_alloc();
    bytes = m_bytes;
    std::size_t end;
    NextLine(bytes, 0, end);
    // `end < bytes.size()` says that an LF was found. A text that is one line ending in a lone CR
    // therefore gets "\n".
    m_lineEnd = end > 0 && end < bytes.size() && bytes[end - 1] == '\r' ? "\r\n" : "\n";
    // The root's parent is -1: no index is that large, so ReadPart takes no charset from a parent,
    // and Part::Parent turns the stored 32-bit form back into -1.
    ReadPart(bytes, 0, static_cast<std::size_t>(-1), 0, false);
    // The views in the scratch block point into the last header read, whose buffer may have been
    // cut since, so they are dropped here.
    m_scratch = HeaderBlock();
}

// The names and their MimeTypes grow together, so one number finds both, and MimeTypeOf runs once
// for each distinct name however many parts share it.
std::uint32_t Message::InternType(std::string_view name) {
    const auto [it, added] =
        m_typeIndex.try_emplace(std::string(name), static_cast<std::uint32_t>(m_typeNames.size()));
    if (added) {
        m_typeNames.emplace_back(name);
        m_typeMimes.push_back(MimeTypeOf(name));
    }
    return it->second;
}

std::uint32_t Message::InternLabel(std::string_view label) {
    const auto [it, added] =
        m_labelIndex.try_emplace(std::string(label), static_cast<std::uint32_t>(m_labels.size()));
    if (added)
        m_labels.emplace_back(label);
    return it->second;
}

// The two lists run in parallel, and m_defectParts must stay sorted by part because Part::Defects
// searches it by halves. A part's defects are therefore added before its children are read, or put
// in at a position noted before that.
void Message::AddDefect(std::size_t part, PartDefect kind, std::string detail) {
    m_defectParts.push_back(static_cast<std::uint32_t>(part));
    m_defects.push_back({kind, std::move(detail)});
}

const Message::Layer* Message::LayerOf(std::uint64_t start) const {
    // The last decoded body that starts at or before `start` (an empty one shares its start).
    const auto it = std::upper_bound(m_decodedStart.begin(), m_decodedStart.end(), start);
    if (it == m_decodedStart.begin())
        return nullptr;
    return &m_decoded[static_cast<std::size_t>(it - m_decodedStart.begin()) - 1];
}

// Whether View can give the range without decoding. A start that no layer covers counts as held:
// Stream then goes to View, which gives an empty view, and does not follow a null layer.
bool Message::Held(std::uint64_t start, std::uint64_t length) const {
    if (start + length <= m_bytes.size())
        return true;
    // The head or whole of a layer starts at its offset 0, so one comparison settles that case
    // before the windows are searched.
    const Layer* layer = LayerOf(start);
    return !layer || start - layer->start + length <= layer->bytes.size() ||
           WindowOf(*layer, start - layer->start, length);
}

std::string_view Message::View(std::uint32_t start, std::uint32_t length) const {
    if (std::size_t(start) + length <= m_bytes.size())
        return m_bytes.substr(start, length);
    const Layer* layer = LayerOf(start);
    if (!layer || length == 0)
        return {};
    const std::uint32_t offset = start - layer->start;
    if (std::size_t(offset) + length <= layer->bytes.size())
        return std::string_view(layer->bytes).substr(offset, length);
    // A range that is not held gives an empty view, the same as an empty range, so a caller that
    // must tell them apart asks Held first.
    const Window* w = WindowOf(*layer, offset, length);
    return w ? std::string_view(w->bytes).substr(offset - w->offset, length) : std::string_view();
}

// Passes a range on in order, as one piece when it is held and otherwise in the pieces the decoder
// makes. An empty range never reaches the sink.
void Message::Stream(std::uint64_t start, std::uint64_t length, const MailSink& sink) const {
    if (length == 0)
        return;
    if (Held(start, length)) {
        sink(View(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length)));
        return;
    }
    // Decoded again from its source (which may itself be decoded again), the wanted range passed
    // on as it comes.
    const Layer& layer = *LayerOf(start);
    const std::uint64_t from = start - layer.start, to = from + length;
    std::uint64_t at = 0;
    // Cuts each decoded piece to the wanted range. For from 100 and to 150, a piece of 60 bytes at
    // 80 passes its bytes 20 to 59, and the next one, at 140, passes its first 10.
    const MailSink pass = [&](std::string_view piece) {
        const std::uint64_t end = at + piece.size();
        if (end > from && at < to) {
            const std::uint64_t a = std::max(at, from), b = std::min(end, to);
            sink(piece.substr(static_cast<std::size_t>(a - at), static_cast<std::size_t>(b - a)));
        }
        at = end;
    };
    // The source is decoded to its end even when the range was passed on long before, so reading a
    // small range that is not held costs a pass over the whole layer. The recursion ends because a
    // layer's source lies at a lower address than the layer, in the message or an earlier layer.
    TransferDecoder decoder(layer.encoding);
    Stream(layer.sourceStart, layer.sourceLength,
           [&](std::string_view in) { decoder.Feed(in, pass); });
    // The decoder may still hold bytes back when its input ends, so these go through the same cut.
    decoder.Finish(pass);
}

// The decoded copy of a range that is not held, made once and kept. The views returned point into
// m_made, so its strings must stay in place as more are added.
std::string_view Message::Made(std::uint32_t start, std::uint32_t length) const {
    // This const method changes the cache, so it is locked. The lock spans the decoding too, so a
    // second caller for the same range waits and finds the result.
    const std::lock_guard<std::mutex> lock(m_madeLock);
    // Start and length together make the key: start 2 and length 3 give 0x0000000200000003.
    const std::uint64_t key = std::uint64_t(start) << 32 | length;
    if (const auto it = m_madeIndex.find(key); it != m_madeIndex.end())
        return m_made[it->second];
    std::string bytes;
    bytes.reserve(length);
    Stream(start, length, [&bytes](std::string_view piece) { bytes += piece; });
    m_madeIndex.emplace(key, m_made.size());
    return m_made.emplace_back(std::move(bytes));
}

// A large body is decoded to count it and keep its head, up to the blank line that ends the
// header of the part it begins with; only one that turns out to need it (a multipart, a header
// that does not end in the head) is decoded whole.
namespace {

// The head of bytes that come in pieces: up to and with the first empty line (CR LF or LF, at the
// start or after a line's end), or as much as kHead when there is none in it.
class HeadKeeper {
public:
    static constexpr std::size_t kHead = 64 * 1024;

    void Add(std::string_view piece) {
        if (m_headed || m_bytes.size() >= kHead)
            return;
        // The last two bytes are looked at again, since an empty line may be cut between pieces:
        // with "A: b\r\n\r" kept and "\n" arriving, the search starts at 5 and finds the line
        // start at 6.
        const std::size_t from = m_bytes.size() >= 2 ? m_bytes.size() - 2 : 0;
        m_bytes += piece.substr(0, kHead - m_bytes.size());
        for (std::size_t p = from; p < m_bytes.size(); ++p) {
            const bool lineStart = p == 0 || m_bytes[p - 1] == '\n';
            if (!lineStart)
                continue;
            std::size_t end = p;
            if (end < m_bytes.size() && m_bytes[end] == '\r')
                ++end;
            if (end < m_bytes.size() && m_bytes[end] == '\n') {
                // The empty line itself is kept, as the header reader needs to see it, and what
                // came after it is dropped.
                m_bytes.resize(end + 1);
                m_headed = true;
                return;
            }
        }
    }
    // What was kept, of bytes that went on for `length`: whole lines only when the empty line
    // was not among them, so that the header reads the same as in the whole.
    std::string Take(std::uint64_t length) {
        // Kept bytes equal to `length` are everything there was, so an unfinished last line stays.
        // Otherwise a head that stops in "...\r\nSubj" loses "Subj", which would read as a field
        // of its own. With no LF at all nothing is left, and ReadPart then fetches the whole.
        if (m_bytes.size() < length && !m_headed) {
            const std::size_t lf = m_bytes.rfind('\n');
            m_bytes.resize(lf == std::string::npos ? 0 : lf + 1);
        }
        return std::move(m_bytes);
    }

private:
    std::string m_bytes;
    bool m_headed = false;
};

} // namespace

// Fills the layer's bytes and length from its source, either all of the bytes or the head.
// ReadPart may call it again with `whole` for a layer that has its head only. That replaces
// `bytes`, so views into the earlier ones end here.
void Message::DecodeLayer(Layer& layer, bool whole) {
    std::string bytes;
    if (whole)
        bytes.reserve(layer.sourceLength); // decoding never grows it
    std::uint64_t length = 0;
    HeadKeeper head;
    const MailSink keep = [&](std::string_view piece) {
        length += piece.size();
        if (whole)
            bytes += piece;
        else
            head.Add(piece);
    };
    TransferDecoder decoder(layer.encoding);
    Stream(layer.sourceStart, layer.sourceLength,
           [&](std::string_view in) { decoder.Feed(in, keep); });
    decoder.Finish(keep);
    layer.length = static_cast<std::uint32_t>(length);
    if (!whole)
        bytes = head.Take(length);
    // False also when the head turned out to be all there was, so a short result is treated as
    // held from then on.
    layer.head = bytes.size() < length;
    layer.bytes = std::move(bytes);
    if (!layer.head)
        layer.windows.clear(); // all of it is held now
}

// Decodes a stretch of the layer again and keeps it. Windows must be added in order of rising
// offset, because WindowOf searches them by halves. One that holds a part whole may follow its
// head at the same offset, and the later one is found.
std::string& Message::HoldWindow(Layer& layer, std::uint32_t offset, std::uint32_t length,
                                 bool head) {
    std::string bytes;
    HeadKeeper keeper;
    if (!head)
        bytes.reserve(length);
    Stream(std::uint64_t(layer.start) + offset, length, [&](std::string_view piece) {
        if (head)
            keeper.Add(piece);
        else
            bytes += piece;
    });
    if (head)
        bytes = keeper.Take(length);
    return layer.windows.emplace_back(Window{offset, std::move(bytes)}).bytes;
}

// Looks at one window, the last that starts at or before `offset`, and the range must fit in it
// entirely. With windows at 0 (500 bytes) and 9000 (200 bytes), offset 9100 and length 50 are
// found in the second, while offset 600 gives nullptr.
const Message::Window* Message::WindowOf(const Layer& layer, std::uint64_t offset,
                                         std::uint64_t length) const {
    const auto it = std::upper_bound(
        layer.windows.begin(), layer.windows.end(), offset,
        [](std::uint64_t o, const Window& w) { return o < w.offset; });
    if (it == layer.windows.begin())
        return nullptr;
    const Window& w = *(it - 1);
    return offset - w.offset + length <= w.bytes.size() ? &w : nullptr;
}

// The entries are in order of part, since ReadPart adds them in that order and an entry is taken
// away only while it is the last.
const Message::Multipart* Message::MultipartOf(std::size_t part) const {
    const auto it = std::lower_bound(
        m_multiparts.begin(), m_multiparts.end(), part,
        [](const Multipart& m, std::size_t p) { return m.part < p; });
    return it != m_multiparts.end() && it->part == part ? &*it : nullptr;
}

// Reads one part and everything inside it, and returns its index. `text` is the part's bytes,
// which stand at `base` in the address space. With `head` set, `text` is just the beginning of a
// part whose full extent `head` gives.
std::size_t Message::ReadPart(std::string_view text, std::uint32_t base, std::size_t parent,
                              int depth, bool digest, const Unheld* head) {
    const std::size_t index = m_parts.size();
    Record record{};
    record.parent = static_cast<std::uint32_t>(parent);
    // Counts the part and all its descendants, and is set anew once they are read. A multipart at
    // index 2 with two leaves ends with 5 parts in the list, so 5 - 2 = 3, and its next sibling is
    // at 5.
    record.size = 1;
    record.depth = static_cast<std::uint8_t>(depth);
    // A part's fields end where those of the next part begin, so they must all be added before a
    // child is read.
    record.firstField = static_cast<std::uint32_t>(m_fields.size());
    record.kind = PartKind::Leaf;
    record.encoding = TransferEncoding::None;

    bool blank = false;
    std::size_t bodyStart = ReadHeaderBlock(text, m_scratch, &blank);
    // A header read up to its blank line reads the same in the head as in the whole: the reader
    // looks no further than the first blank line.
    auto whole = [&] {
        // Replaces the bytes that `text` and the scratch header look into, so `text` is set anew,
        // and the header must either be read again or not be needed any more. A part that spans
        // the layer has the layer itself decoded, any other gets a window.
        Layer& layer = *head->layer;
        if (head->offset == 0 && head->length == layer.length) {
            DecodeLayer(layer, true);
            text = layer.bytes;
        } else {
            text = HoldWindow(layer, head->offset, head->length, false);
        }
        head = nullptr;
    };
    // Without a blank line the reader may have stopped merely because the kept bytes did, so the
    // header is read again from all of them.
    if (head && !blank) {
        whole();
        bodyStart = ReadHeaderBlock(text, m_scratch, &blank);
    }
    const std::size_t length = head ? head->length : text.size();
    for (const HeaderField& f : m_scratch.fields) {
        // The offset is taken from the view's pointer, which works as long as the block was read
        // from this very `text`. Just the length of the name is stored, since the name starts the
        // raw field.
        m_fields.push_back({base + static_cast<std::uint32_t>(f.raw.data() - text.data()),
                            static_cast<std::uint32_t>(f.raw.size()),
                            static_cast<std::uint32_t>(f.name.size()), f.defects, f.validName});
    }
    // A header that runs to the end of the text has no body to be parted from, so a missing blank
    // line is no defect there.
    if (!blank && bodyStart < text.size())
        AddDefect(index, PartDefect::NoBlankLine);
    record.bodyStart = base + static_cast<std::uint32_t>(bodyStart);
    record.bodyLength = static_cast<std::uint32_t>(length - bodyStart);
    for (const auto& f : m_scratch.fields) {
        if (!f.validName)
            AddDefect(index, PartDefect::InvalidFieldName, std::string(f.name.substr(0, 40)));
    }

    // `type`, `label` and `boundary` below point into these strings, so this must live to the end
    // of the method.
    ParameterizedValue contentType;
    std::string_view type;
    if (const HeaderField* f = m_scratch.Find("Content-Type")) {
        contentType = ParseParameterizedValue(Unfold(f->value));
        const std::string& token = contentType.token;
        const std::size_t slash = token.find('/');
        if (IsMediaType(token, slash))
            type = token;
        else
            AddDefect(index, PartDefect::NoMediaType, token.substr(0, 40));
    }
    // The default RFC 2046 gives: message/rfc822 in a digest, text/plain elsewhere. A type that
    // could not be read gets it too.
    if (type.empty())
        type = digest ? "message/rfc822" : "text/plain";
    record.type = InternType(type);
    const MimeType mime = m_typeMimes[record.type];
    if (const HeaderField* f = m_scratch.Find("Content-Transfer-Encoding"))
        record.encoding = TransferEncodingOf(Lower(TrimBlanks(Unfold(f->value))));

    std::string_view label;
    if (const Parameter* p = contentType.Find("charset"))
        label = TrimBlanks(p->value);
    // A part without a charset takes its parent's, which may itself have come from further up. The
    // root without one gets label 0.
    record.charset = !label.empty() ? InternLabel(label)
                     : parent < m_parts.size() ? m_parts[parent].charset
                                               : 0;
    // A text part with a name, a file name or the disposition "attachment" is a file and not text
    // to be shown, even when it is marked inline.
    if (IsTextType(mime) && !contentType.Find("name")) {
        bool attachment = false;
        if (const HeaderField* f = m_scratch.Find("Content-Disposition")) {
            const ParameterizedValue d = ParseParameterizedValue(Unfold(f->value));
            attachment = d.token == "attachment" || d.Find("filename");
        }
        if (!attachment)
            record.flags |= kTextual;
    }
    // From here on the list may grow and move, so changes go through m_parts[index]. The local
    // `record` is still read for values that stay the same.
    m_parts.push_back(record);

    // Also bounds the recursion. The part stays a leaf of size 1, and the defect is noted just for
    // types that would have been opened.
    if (depth >= kMaxDepth) {
        if (IsMultipartType(mime) || IsMessageFamily(mime))
            AddDefect(index, PartDefect::NestedTooDeep);
        return index;
    }
    const bool encodedMessage =
        (mime == MimeType::MessageRfc822 || mime == MimeType::MessageGlobal) &&
        (record.encoding == TransferEncoding::Base64 ||
         record.encoding == TransferEncoding::QuotedPrintable);
    // The parts inside are read from the body's bytes: they must be held. A multipart that
    // names its boundary is split as it is decoded again, its small parts held and its large
    // ones not.
    const Parameter* boundary = contentType.Find("boundary");
    const bool splitUnheld =
        head && IsMultipartType(mime) && boundary && !boundary->value.empty();
    // What cannot be split while decoding is fetched whole: a multipart whose boundary is missing
    // or empty must have it guessed from the body, and an unencoded message is read in place. An
    // encoded message is left out, as DecodeLayer streams its source.
    if (head && !splitUnheld &&
        (IsMultipartType(mime) ||
         ((mime == MimeType::MessageRfc822 || mime == MimeType::MessageGlobal) && !encodedMessage)))
        whole();
    const std::string_view body = head ? std::string_view() : text.substr(bodyStart);
    if (IsMultipartType(mime)) {
        // Added before the split because Split and SplitUnheld find their entry as the last one.
        // It counts as closed until the closing delimiter is found missing.
        Multipart multipart{};
        multipart.part = static_cast<std::uint32_t>(index);
        multipart.closed = true;
        if (boundary)
            multipart.boundary = boundary->value;
        m_multiparts.push_back(std::move(multipart));
        if (!splitUnheld) {
            Split(index, body, record.bodyStart);
        } else if (!SplitUnheld(index, *head, static_cast<std::uint32_t>(bodyStart))) {
            whole();
            Split(index, text.substr(bodyStart), record.bodyStart);
        }
    } else if (mime == MimeType::MessageRfc822 || mime == MimeType::MessageGlobal) {
        // The message inside is read from the same bytes, with no layer: its offsets are those of
        // this body.
        if (!encodedMessage) {
            m_parts[index].kind = PartKind::Message;
            ReadPart(body, record.bodyStart, index, depth + 1, false);
            m_parts[index].size = static_cast<std::uint32_t>(m_parts.size() - index);
            return index;
        }
        // Each encoded layer is decoded once more for each layer inside it, and each small one
        // is held: past twice the message (and a few MB) of them, a layer is kept as it came,
        // which the writer copies whole.
        if (m_decodedBytes + record.bodyLength > 2 * m_bytes.size() + (std::size_t(16) << 20)) {
            AddDefect(index, PartDefect::DecodedTooLarge);
            return index;
        }
        // Encoded sizes are summed here, not decoded ones. For a message of 10 MiB the sum may
        // reach 2 * 10 + 16 = 36 MiB.
        m_decodedBytes += record.bodyLength;
        // The reference is used after the parts inside are read, which may add further layers, so
        // m_decoded must not move its elements as it grows.
        Layer& layer = m_decoded.emplace_back();
        // Layers follow the message one after another: in a message of 1000 bytes, two that decode
        // to 300 and 200 bytes start at 1000 and 1300.
        layer.start = static_cast<std::uint32_t>(m_bytes.size() + m_decodedEnd);
        layer.sourceStart = record.bodyStart;
        layer.sourceLength = record.bodyLength;
        layer.encoding = record.encoding;
        DecodeLayer(layer, record.bodyLength < m_largeBody);
        // The layer must be findable, and the end moved past it, before ReadPart goes inside: that
        // looks up ranges in this layer and may add others behind it.
        m_decodedStart.push_back(layer.start);
        m_decodedEnd += layer.length;
        m_parts[index].flags |= kEncodedMessage;
        m_parts[index].kind = PartKind::Message;
        const Unheld unheld{&layer, 0, layer.length};
        ReadPart(layer.bytes, layer.start, index, depth + 1, false, layer.head ? &unheld : nullptr);
        // Tested again, since reading the part inside may have had the layer decoded whole. That
        // part is at index + 1, the first one added after this.
        if (layer.head) {
            // Only the header of the part inside is read from the head again.
            layer.bytes.resize(m_parts[index + 1].bodyStart - layer.start);
            layer.bytes.shrink_to_fit();
        }
    }
    m_parts[index].size = static_cast<std::uint32_t>(m_parts.size() - index);
    return index;
}

// Reads the parts of a multipart whose body is held. Its entry has to be the last in m_multiparts.
// If no part is found, the entry is removed and the part stays a leaf.
void Message::Split(std::size_t index, std::string_view body, std::uint32_t base) {
    // A copy, because reading the parts may add multiparts and move the entry.
    std::string boundary = m_multiparts.back().boundary;
    if (boundary.empty()) {
        boundary = GuessBoundary(body);
        m_multiparts.back().boundary = boundary;
        AddDefect(index, boundary.empty() ? PartDefect::NoBoundary : PartDefect::BoundaryGuessed);
    }
    // The delimiters are found as the parts are read: no list of them, however many there are.
    const std::string dashes = "--" + boundary;
    struct Delimiter {
        std::size_t start, next;
        bool close;
    };
    auto find = [&](std::size_t pos, Delimiter& d) {
        // With no boundary the dashes would be a bare "--", which text lines can match, so nothing
        // is searched.
        if (boundary.empty())
            return false;
        while (pos < body.size()) {
            std::size_t end;
            const std::size_t next = NextLine(body, pos, end);
            const std::string_view line = body.substr(pos, end - pos);
            if (StartsWith(line, dashes)) {
                const std::string_view rest = line.substr(dashes.size());
                // For the boundary "abc", "--abc", "--abc " and "--abc--" are delimiters and
                // "--abcd" is not, so an inner boundary that merely begins like this one is not
                // taken for it.
                if (StartsWith(rest, "--") || AllBlank(rest)) {
                    d = {pos, next, StartsWith(rest, "--")};
                    return true;
                }
            }
            pos = next;
        }
        return false;
    };
    Delimiter d{};
    // A closing delimiter that comes first leaves nothing between the boundaries, the same as none
    // at all.
    if (!find(0, d) || d.close) {
        m_multiparts.pop_back();
        AddDefect(index, PartDefect::NoPartInside);
        return;
    }
    m_parts[index].kind = PartKind::Multipart;
    // The line break before a delimiter belongs to the delimiter, so it is left out of the
    // preamble, and below out of the parts.
    const std::size_t preamble = d.start - BreakBefore(body, d.start, 0);
    m_multiparts.back().preambleStart = base;
    m_multiparts.back().preambleLength = static_cast<std::uint32_t>(preamble);
    // An index and not a reference, since the list may move while the parts inside are read.
    const std::size_t record = m_multiparts.size() - 1;
    const std::size_t defectsBefore = m_defects.size();
    const bool digest = m_typeMimes[m_parts[index].type] == MimeType::MultipartDigest;
    const int depth = m_parts[index].depth;
    for (;;) {
        const std::size_t start = d.next;
        if (!find(start, d)) {
            ReadPart(body.substr(start), base + static_cast<std::uint32_t>(start), index,
                     depth + 1, digest);
            // Said before the defects of the parts inside, as it concerns the whole.
            m_multiparts[record].closed = false;
            // Put where the defects stood before the first child, in both lists, to keep them
            // sorted: for index 3, the parts 1, 4, 4 become 1, 3, 4, 4.
            m_defectParts.insert(m_defectParts.begin() + static_cast<std::ptrdiff_t>(defectsBefore),
                                 static_cast<std::uint32_t>(index));
            m_defects.insert(m_defects.begin() + static_cast<std::ptrdiff_t>(defectsBefore),
                             Defect{PartDefect::NoClosingBoundary, {}});
            return;
        }
        // A delimiter right after a delimiter holds no part at all, not an empty one (as Python's
        // email reads it); a rewrite then writes no part there.
        if (d.start == start && !d.close)
            continue;
        // `start` is the limit, so that the break ending the delimiter line above is not taken
        // twice. In "--a\n--a--" both start and d.start are 4, and the part is empty.
        const std::size_t end = d.start - BreakBefore(body, d.start, start);
        ReadPart(body.substr(start, end - start), base + static_cast<std::uint32_t>(start), index,
                 depth + 1, digest);
        // The first closing delimiter ends the search. Whatever follows its line is the epilogue,
        // even if it holds lines like delimiters.
        if (d.close) {
            m_multiparts[record].epilogueStart = base + static_cast<std::uint32_t>(d.next);
            m_multiparts[record].epilogueLength = static_cast<std::uint32_t>(body.size() - d.next);
            return;
        }
    }
}

// Does what Split does for a body that is not held: one pass finds the delimiters, then further
// passes fetch what is to be kept. It gives up with false, before changing anything, when there
// are more delimiters than size / 64 + 16, which is 16400 for a body of 1 MiB.
bool Message::SplitUnheld(std::size_t index, const Unheld& range, std::uint32_t bodyStart) {
    Layer& layer = *range.layer;
    const std::uint32_t first = range.offset + bodyStart; // the body, in the layer
    const std::uint32_t size = range.length - bodyStart;
    const std::string dashes = "--" + m_multiparts.back().boundary;
    // The delimiter lines, found as Split finds them: a line that starts with the dashes and goes
    // on with "--" or blanks. Offsets from the body's start; `crlf`: a CR LF ends the line before.
    struct Delimiter {
        std::uint32_t start, next;
        bool close, crlf;
    };
    std::vector<Delimiter> found;
    {
        // Of the line being read: how much of it was looked at, whether it still reads as a
        // delimiter, and what of the rest after the dashes was seen. A line that cannot be one,
        // or is one already, is skipped to its end.
        std::uint32_t lineStart = 0, at = 0;
        std::size_t length = 0, restDashes = 0;
        bool matched = true, blankRest = true, close = false, looking = true;
        bool crlf = false, lastCr = false;
        const auto endLine = [&](std::uint32_t next) {
            // The length test rejects a line such as "--ab" for the boundary "abc": all of it
            // matched, but it ended too early.
            if (matched && length >= dashes.size() && (close || blankRest))
                found.push_back({lineStart, next, close, crlf});
            lineStart = next;
            length = restDashes = 0;
            matched = blankRest = looking = true;
            close = false;
        };
        Stream(std::uint64_t(layer.start) + first, size, [&](std::string_view piece) {
            std::size_t i = 0;
            while (i < piece.size()) {
                if (!looking) {
                    const void* lf = std::memchr(piece.data() + i, '\n', piece.size() - i);
                    const std::size_t to =
                        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - piece.data())
                           : piece.size();
                    // When a piece begins with the LF nothing was skipped, and lastCr keeps what
                    // the end of the previous piece said. A CR LF cut between two pieces is still
                    // seen as one.
                    if (to > i)
                        lastCr = piece[to - 1] == '\r';
                    at += static_cast<std::uint32_t>(to - i);
                    i = to;
                    if (!lf)
                        return;
                }
                const char c = piece[i++];
                ++at;
                if (c == '\n') {
                    // Comes before crlf is changed: the line just ended needs the break before it,
                    // and the break read now is for the line after.
                    endLine(at);
                    crlf = lastCr; // the break before the next line
                    lastCr = false;
                    continue;
                }
                lastCr = c == '\r';
                if (length < dashes.size()) {
                    // One mismatch stops the looking for the rest of the line, so a later
                    // character cannot set this back to true.
                    matched = c == dashes[length];
                } else {
                    const std::size_t r = length - dashes.size();
                    // The two dashes must come first after the boundary. In "--abc -" the dash is
                    // at r = 1 with none counted yet, so it does not close, and it makes the rest
                    // not blank.
                    if (r < 2 && c == '-' && restDashes == r)
                        close = ++restDashes == 2;
                    if (c != ' ' && c != '\t' && c != '\r')
                        blankRest = false;
                }
                ++length;
                // Decided: not a delimiter, or a closing one whatever follows.
                looking = matched && !close && (blankRest || restDashes == length - dashes.size());
            }
        });
        // A last line without an LF may still be a delimiter.
        if (lineStart < size)
            endLine(size);
    }
    // The line break before a delimiter belongs to it, never reaching before `from`.
    const auto breakBefore = [](const Delimiter& d, std::uint32_t from) -> std::uint32_t {
        // A delimiter past `from` starts a line, so an LF stands before it. Whether a CR did too
        // was noted during the pass, as the bytes are no longer at hand.
        if (d.start <= from)
            return 0;
        return d.start - 1 > from && d.crlf ? 2 : 1;
    };
    // A list of many small parts would cost more than the bytes it spares holding.
    if (found.size() > size / 64 + 16)
        return false;
    // Returns true although there is no part: Split would find the same, so decoding the whole for
    // it would gain nothing.
    if (found.empty() || found.front().close) {
        m_multiparts.pop_back();
        AddDefect(index, PartDefect::NoPartInside);
        return true;
    }
    // The parts as Split reads them, offsets from the body's start.
    struct Range {
        std::uint32_t start, length;
    };
    std::vector<Range> parts;
    bool closed = false;
    std::uint32_t epilogue = size;
    // Each part lies between delimiter k - 1 and delimiter k. With "--abc\r\n" at 0 and 50 and
    // "--abc--\r\n" at 90, the parts are 41 bytes at 7 (50 - 2 - 7) and 31 at 57, and the epilogue
    // starts at 99.
    for (std::size_t k = 1;; ++k) {
        const std::uint32_t start = found[k - 1].next;
        if (k == found.size()) {
            parts.push_back({start, size - start});
            break;
        }
        const Delimiter& d = found[k];
        if (d.start == start && !d.close)
            continue;
        parts.push_back({start, d.start - breakBefore(d, start) - start});
        if (d.close) {
            closed = true;
            epilogue = d.next;
            break;
        }
    }
    m_parts[index].kind = PartKind::Multipart;
    const std::size_t record = m_multiparts.size() - 1;
    m_multiparts[record].preambleStart = layer.start + first;
    m_multiparts[record].preambleLength = found.front().start - breakBefore(found.front(), 0);
    if (closed) {
        m_multiparts[record].epilogueStart = layer.start + first + epilogue;
        m_multiparts[record].epilogueLength = size - epilogue;
    }
    // Held: one window for each stretch between large parts (the small parts in it, the text
    // before, between and after them), and the head of each large part.
    const bool digest = m_typeMimes[m_parts[index].type] == MimeType::MultipartDigest;
    const int depth = m_parts[index].depth;
    const std::size_t defectsBefore = m_defects.size();
    std::string_view stretch;
    std::uint32_t stretchStart = 0;
    // Keeps the body from `from` up to the next large part, or to its end, as one window. With a
    // single large part from 500 to 90000 the stretches are 0 to 500 and 90000 to the end, so
    // preamble, delimiters and epilogue are held too.
    const auto hold = [&](std::uint32_t from, std::size_t next) {
        std::uint32_t to = size;
        for (; next < parts.size(); ++next) {
            if (parts[next].length >= m_largeBody) {
                to = parts[next].start;
                break;
            }
        }
        stretchStart = from;
        stretch = to > from ? std::string_view(HoldWindow(layer, first + from, to - from, false))
                            : std::string_view();
    };
    hold(0, 0);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Range& p = parts[k];
        const std::uint32_t offset = first + p.start;
        if (p.length < m_largeBody) {
            // The stretch has all of this part, so it is read as held. Its base is its place in
            // the layer, which is where View later looks for the window.
            ReadPart(stretch.substr(p.start - stretchStart, p.length), layer.start + offset, index,
                     depth + 1, digest);
            continue;
        }
        // The reference is used after the part is read, which may add windows to this layer, so
        // `windows` must keep its elements in place.
        std::string& head = HoldWindow(layer, offset, p.length, true);
        const Unheld part{&layer, offset, p.length};
        const std::size_t child =
            ReadPart(head, layer.start + offset, index, depth + 1, digest, &part);
        // Only its header is read from its head again.
        const std::uint32_t header = m_parts[child].bodyStart - (layer.start + offset);
        // Not so when the header did not end in the head: it was then read from a window of the
        // whole part, and the head is left as it is.
        if (header < head.size()) {
            head.resize(header);
            head.shrink_to_fit();
        }
        // Waits until the large part is read, because that part may have added windows of its own,
        // and offsets must keep rising.
        hold(p.start + p.length, k + 1);
    }
    if (!closed) {
        // Said before the defects of the parts inside, as it concerns the whole.
        m_multiparts[record].closed = false;
        m_defectParts.insert(m_defectParts.begin() + static_cast<std::ptrdiff_t>(defectsBefore),
                             static_cast<std::uint32_t>(index));
        m_defects.insert(m_defects.begin() + static_cast<std::ptrdiff_t>(defectsBefore),
                         Defect{PartDefect::NoClosingBoundary, {}});
    }
    return true;
}

PartKind Part::Kind() const {
    return m_message->m_parts[m_index].kind;
}

std::string_view Part::Type() const {
    return m_message->m_typeNames[m_message->m_parts[m_index].type];
}

MimeType Part::Mime() const {
    return m_message->m_typeMimes[m_message->m_parts[m_index].type];
}

TransferEncoding Part::Encoding() const {
    return m_message->m_parts[m_index].encoding;
}

std::string_view Part::Body() const {
    const auto& r = m_message->m_parts[m_index];
    // A body that is not held is decoded in full and stays in memory with the Message. ReadBody
    // passes the same bytes on without keeping them.
    if (m_message->Held(r.bodyStart, r.bodyLength))
        return m_message->View(r.bodyStart, r.bodyLength);
    return m_message->Made(r.bodyStart, r.bodyLength);
}

std::size_t Part::BodySize() const {
    return m_message->m_parts[m_index].bodyLength;
}

void Part::ReadBody(const MailSink& sink) const {
    const auto& r = m_message->m_parts[m_index];
    m_message->Stream(r.bodyStart, r.bodyLength, sink);
}

bool Part::BodyHeld() const {
    const auto& r = m_message->m_parts[m_index];
    return m_message->Held(r.bodyStart, r.bodyLength);
}

std::size_t Part::Parent() const {
    const std::uint32_t p = m_message->m_parts[m_index].parent;
    // Compared in 32 bits and widened by hand: a plain conversion would give 4294967295 and not
    // the -1 of a wider size_t.
    return p == std::uint32_t(-1) ? static_cast<std::size_t>(-1) : p;
}

int Part::Depth() const {
    return m_message->m_parts[m_index].depth;
}

std::size_t Part::FieldCount() const {
    const std::size_t first = m_message->m_parts[m_index].firstField;
    const std::size_t end = m_index + 1 < m_message->m_parts.size()
                                ? m_message->m_parts[m_index + 1].firstField
                                : m_message->m_fields.size();
    return end - first;
}

// `k` must be below FieldCount, which is not checked here. The views point into bytes the Message
// holds.
HeaderField Part::Field(std::size_t k) const {
    const auto& r = m_message->m_fields[m_message->m_parts[m_index].firstField + k];
    HeaderField f;
    f.raw = m_message->View(r.rawStart, r.rawLength);
    f.name = f.raw.substr(0, r.nameLength);
    // The value runs to the end of the field's last line, as the header reader read it.
    std::string_view value = f.raw.substr(std::min<std::size_t>(f.raw.size(), r.nameLength + 1));
    if (!value.empty() && value.back() == '\n')
        value.remove_suffix(1);
    if (!value.empty() && value.back() == '\r')
        value.remove_suffix(1);
    f.value = value;
    f.validName = r.validName;
    f.defects = r.defects;
    return f;
}

// Compares the stored names first and builds a HeaderField just for the first match. The name is
// trimmed because a blank before the ":" is kept as written.
std::optional<HeaderField> Part::Find(std::string_view name) const {
    const std::size_t n = FieldCount();
    for (std::size_t k = 0; k < n; ++k) {
        const auto& r = m_message->m_fields[m_message->m_parts[m_index].firstField + k];
        if (EqualsNoCase(TrimBlanks(m_message->View(r.rawStart, r.nameLength)), name))
            return Field(k);
    }
    return std::nullopt;
}

ParameterizedValue Part::ContentType() const {
    const std::optional<HeaderField> f = Find("Content-Type");
    return f ? ParseParameterizedValue(Unfold(f->value)) : ParameterizedValue();
}

std::string_view Part::Boundary() const {
    const auto* m = m_message->MultipartOf(m_index);
    return m ? std::string_view(m->boundary) : std::string_view();
}

// A part without an entry gives an empty view. For a multipart split while decoding, the text lies
// in one of the windows SplitUnheld held.
std::string_view Part::Preamble() const {
    const auto* m = m_message->MultipartOf(m_index);
    return m ? m_message->View(m->preambleStart, m->preambleLength) : std::string_view();
}

std::string_view Part::Epilogue() const {
    const auto* m = m_message->MultipartOf(m_index);
    return m ? m_message->View(m->epilogueStart, m->epilogueLength) : std::string_view();
}

// True also for a part that is no multipart, so false means that delimiters were found but no
// closing one.
bool Part::Closed() const {
    const auto* m = m_message->MultipartOf(m_index);
    return !m || m->closed;
}

bool Part::EncodedMessage() const {
    return (m_message->m_parts[m_index].flags & Message::kEncodedMessage) != 0;
}

// Children follow their parent directly, so the range runs from m_index + 1 to the end of the
// subtree. For a leaf both ends are the same and the range is empty.
Part::ChildRange Part::Children() const {
    const auto& r = m_message->m_parts[m_index];
    return ChildRange(*m_message, r.kind == PartKind::Leaf ? m_index + r.size : m_index + 1,
                      m_index + r.size);
}

std::size_t Part::ChildCount() const {
    std::size_t n = 0;
    for (std::size_t child : Children()) {
        (void)child;
        ++n;
    }
    return n;
}

Part::ChildRange::Iterator& Part::ChildRange::Iterator::operator++() {
    // Steps over a child with everything inside it. Under a root of size 4 whose first child has
    // size 2, the walk goes 1, 3 and ends at 4.
    m_index += m_message->m_parts[m_index].size;
    return *this;
}

std::span<const Defect> Part::Defects() const {
    const auto& parts = m_message->m_defectParts;
    // The bounds found in the list of parts serve for the defects as well, as the two run in
    // parallel. A part without any gets an empty span.
    const auto lo = std::lower_bound(parts.begin(), parts.end(), m_index);
    const auto hi = std::upper_bound(lo, parts.end(), m_index);
    return std::span<const Defect>(m_message->m_defects)
        .subspan(static_cast<std::size_t>(lo - parts.begin()), static_cast<std::size_t>(hi - lo));
}

bool Part::IsText() const {
    const auto& r = m_message->m_parts[m_index];
    return r.kind == PartKind::Leaf && (r.flags & Message::kTextual) != 0;
}

std::string_view Part::Charset() const {
    return m_message->m_labels[m_message->m_parts[m_index].charset];
}

bool IsTextPart(const Part& part) {
    return part.IsText();
}

// An index past the last part gives an empty label.
std::string CharsetLabel(const Message& message, std::size_t index) {
    return index < message.Size() ? std::string(message.At(index).Charset()) : std::string();
}

} // namespace kevo
