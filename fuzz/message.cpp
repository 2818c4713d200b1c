// The mail reader on any bytes: reading, the reading form, attachment names and rewriting never
// crash; a message read without a defect keeps its structure when rewritten (the same parts, of
// the same kinds and types, in the same order); an mbox split in pieces gives back every byte.
// Reading takes heap bounded by the input's size, and reading and rewriting take time that grows
// no faster than the input (repeated to two sizes, as the diagnosis target checks it). The fields
// a part holds as ranges read back as the header reader reads them. Encoded messages read and
// write the same whether their decoded bodies are held or decoded again whenever they are read,
// and an mbox message written in pieces comes out as written whole.

#include "Message.h"
#include "Mailbox.h"
#include "Pieces.h"
#include "Reading.h"
#include "Rewrite.h"
#include "SafeName.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

using namespace kevo::fuzz;

// A part is a small record pointing into the bytes; the smallest part ("--b" and a blank line)
// is a few bytes, so the bound per byte is generous.
constexpr std::size_t kHeapPerByte = 128;
constexpr std::size_t kHeapSlack = 1 << 20;
constexpr std::size_t kRepeated = 32 * 1024;
constexpr double kSecondsPerByte = 100e-6;
// Read a second time with no decoded body held, below this size.
constexpr std::size_t kCompared = 64 * 1024;

bool Clean(const kevo::Message& m) {
    for (std::size_t i = 0; i < m.Size(); ++i) {
        if (!m.At(i).Defects().empty())
            return false;
    }
    return true;
}

std::string Shape(const kevo::Message& m) {
    std::string out;
    for (std::size_t i = 0; i < m.Size(); ++i) {
        const kevo::Part p = m.At(i);
        out += std::to_string(static_cast<int>(p.Kind())) + std::string(p.Type()) + "/" +
               std::to_string(p.ChildCount()) + ";";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    {
        HeapPeak heap;
        const kevo::Message bounded(in);
        if (heap.Bytes() > kHeapPerByte * size + kHeapSlack) {
            std::fprintf(stderr, "heap grew by %zu bytes for %zu input bytes\n", heap.Bytes(),
                         size);
            Expect(false, "heap bounded by the input", in);
        }
    }
    if (size >= 8 && OneIn(in, 16)) {
        ExpectLinearTime(in, kRepeated, kSecondsPerByte, [](const std::string& text) {
            const kevo::Message m(text);
            (void)kevo::RewriteMessage(m);
        });
    }
    const kevo::Message message(in);
    // The fields a part keeps as ranges read back as the header reader read them.
    kevo::HeaderBlock block;
    kevo::ReadHeaderBlock(kevo::SkipUtf8Bom(in), block);
    const kevo::Part root = message.Root();
    Expect(root.FieldCount() == block.fields.size(), "as many fields as the header reader read",
           in);
    for (std::size_t k = 0; k < block.fields.size() && k < root.FieldCount(); ++k) {
        const kevo::HeaderField f = root.Field(k);
        Expect(f.raw == block.fields[k].raw && f.name == block.fields[k].name &&
                   f.value == block.fields[k].value && f.validName == block.fields[k].validName,
               "a field read back as the header reader read it", in);
    }
    const std::string reading = kevo::ReadingForm(message);
    std::size_t n = 0;
    for (const kevo::Attachment& a : kevo::Attachments(message)) {
        const std::string name = kevo::SafeFileName(a.name, ++n);
        Expect(!name.empty() && name.find('/') == std::string::npos && name != "." &&
                   name.find("..") == std::string::npos && name[0] != '-',
               "safe attachment name", in);
    }
    const std::string rewritten = kevo::RewriteMessage(message);
    if (size <= kCompared) {
        const kevo::Message unheld(in, 0);
        ExpectEqual(kevo::RewriteMessage(unheld), rewritten, "rewritten alike, bodies not held",
                    in);
        ExpectEqual(kevo::ReadingForm(unheld), reading, "read alike, bodies not held", in);
    }
    if (Clean(message)) {
        const kevo::Message again(rewritten);
        ExpectEqual(Shape(again), Shape(message), "structure kept by rewriting", in);
    }

    kevo::MboxSplitter splitter;
    std::string joined, from, one;
    const std::size_t cut = size ? Seed(in) % size + 1 : 1;
    auto took = [&] {
        joined += from + one;
        std::string whole, pieces;
        kevo::AppendMboxMessage(whole, from, one);
        const kevo::MailSink sink = [&pieces](std::string_view p) { pieces += p; };
        kevo::MboxMessageWriter writer(from, sink);
        for (std::size_t p = 0; p < one.size(); p += cut)
            writer.Add(std::string_view(one).substr(p, cut));
        writer.Finish();
        ExpectEqual(pieces, whole, "an mbox message written in pieces as whole", in);
    };
    for (std::size_t p = 0; p < size; p += cut) {
        splitter.Feed(std::string_view(in).substr(p, cut));
        while (splitter.Next(from, one, false))
            took();
    }
    while (splitter.Next(from, one, true))
        took();
    ExpectEqual(joined, in, "mbox split gives back every byte", in);
    return 0;
}
