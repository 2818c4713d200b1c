// The message reader on small messages of our own that show each way real mail arrives broken.

#include "Message.h"
#include "Transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kevo {
namespace {

// The tree as one line: each part's type, children in brackets, leaves with their body.
std::string Shape(const Message& m, std::size_t i = 0) {
    // One call handles one part and recurses into its children, so the default index 0 starts at
    // the root and the whole tree comes out as one line.
    const Part p = m.At(i);
    std::string out(p.Type());
    // The kind decides between braces and brackets, not the type: a multipart in which no
    // delimiter was found is a leaf and prints as multipart/mixed{just text}.
    if (p.Kind() == PartKind::Leaf) {
        std::string body(p.Body());
        // A carriage return left in a body shows as '~'. In the CR LF row the body must come out
        // as "one"; were the CR before the delimiter kept, it would print as "one~".
        for (char& c : body)
            if (c == '\r')
                c = '~';
        return out + "{" + body + "}";
    }
    out += "[";
    // The space goes before each child but the first, which is known by its index, so two children
    // print as [a b] with no blank at either end.
    for (const std::size_t child : p.Children())
        out += (child == p.FirstChild() ? "" : " ") + Shape(m, child);
    return out + "]";
}

// The line break before a delimiter belongs to the delimiter, so a closed part reads "one". A body
// that runs to the end of the input keeps its break, as in the row without a closing boundary,
// "one\n".
TEST(MessageStructure, Shapes) {
    const struct {
        const char* name;
        std::string in;
        std::string shape;
    } cases[] = {
        {"no MIME at all", "Subject: hi\n\nbody\n", "text/plain{body\n}"},
        {"header only", "Subject: hi\n", "text/plain{}"},
        {"two parts",
         "Content-Type: multipart/mixed; boundary=b\n\npre\n--b\n\none\n--b\nContent-Type: "
         "image/gif\n\nGIF\n--b--\nepi\n",
         "multipart/mixed[text/plain{one} image/gif{GIF}]"},
        {"CR LF throughout",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\none\r\n--b--\r\n",
         "multipart/mixed[text/plain{one}]"},
        {"nested, the inner never closed",
         "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative; "
         "boundary=i\n\n--i\n\nplain\n--i\nContent-Type: text/html\n\n<p>\n--o\n\nlast\n--o--\n",
         "multipart/mixed[multipart/alternative[text/plain{plain} text/html{<p>}] "
         "text/plain{last}]"},
        {"closing boundary missing", "Content-Type: multipart/mixed; boundary=b\n\n--b\n\none\n",
         "multipart/mixed[text/plain{one\n}]"},
        {"boundary on a line that lost its folding",
         "Content-Type: multipart/alternative;\nboundary=\"x y\"\nMIME-Version: 1.0\n\n--x "
         "y\n\nA\n--x y--\n",
         "multipart/alternative[text/plain{A}]"},
        {"no ';' before the boundary",
         "Content-Type: multipart/mixed boundary=b\n\n--b\n\nA\n--b--\n",
         "multipart/mixed[text/plain{A}]"},
        {"boundary parameter lost: taken from the body",
         "Content-Type: multipart/mixed\n\n--zz\n\nA\n--zz--\n", "multipart/mixed[text/plain{A}]"},
        {"a part without headers or blank line",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nplain words\n--b--\n",
         "multipart/mixed[text/plain{plain words}]"},
        {"a bounce: message/rfc822 inside",
         "Content-Type: multipart/report; boundary=r\n\n--r\n\nfailed\n--r\nContent-Type: "
         "message/delivery-status\n\nStatus: 5.0.0\n--r\nContent-Type: message/rfc822\n\nSubject: "
         "orig\nContent-Type: text/plain; charset=iso-2022-jp\n\nhello\n--r--\n",
         "multipart/report[text/plain{failed} message/delivery-status{Status: 5.0.0} "
         "message/rfc822[text/plain{hello}]]"},
        {"message/rfc822 in base64",
         "Content-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n"
         "U3ViamVjdDogeAoKaW5uZXIK\n",
         "message/rfc822[text/plain{inner\n}]"},
        {"digest parts default to messages",
         "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: a\n\nA\n--d--\n",
         "multipart/digest[message/rfc822[text/plain{A}]]"},
        {"boundary-like line with more after it is text",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n--bx\n--b --\n--b--\n",
         "multipart/mixed[text/plain{--bx\n--b --}]"},
        // As Python's email reads them: a rewrite wrote an empty part at each.
        {"delimiters one after another hold no part",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\n--b\n\nA\n--b\n--b\n--b\n\nB\n"
         "--b\n\n--b--\n",
         "multipart/mixed[text/plain{A} text/plain{B} text/plain{}]"},
        {"no delimiter at all: one body",
         "Content-Type: multipart/mixed; boundary=b\n\njust text\n",
         "multipart/mixed{just text\n}"},
    };
    for (const auto& c : cases) {
        Message m(c.in);
        EXPECT_EQ(Shape(m), c.shape) << c.name;
    }
}

// A defect never stops the reading: the tree must be complete, and each defect must be found on
// the part it belongs to, in the order the reader met them.
TEST(MessageStructure, DefectsAreNotedAndReadingGoesOn) {
    // Two defects are built in: "Bad Name" has a space, which a field name may not hold, and the
    // body opens with --b but has no --b-- at its end.
    const std::string in = "Content-Type: multipart/mixed; boundary=b\nBad Name: x\n\n--b\n\nA\n";
    Message m(in);
    ASSERT_EQ(m.Root().Kind(), PartKind::Multipart);
    const auto d = m.Root().Defects();
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].kind, PartDefect::InvalidFieldName);
    EXPECT_EQ(d[0].detail, "Bad Name");
    EXPECT_EQ(d[1].kind, PartDefect::NoClosingBoundary);
    // Only a fragment of the readable text is compared, so the rest of the wording may change
    // without breaking the test.
    EXPECT_NE(d[1].Text().find("closing boundary"), std::string::npos);

    // The missing closing boundary is found after the parts inside, which have defects of
    // their own: each stays with its part.
    const std::string nested = "Content-Type: multipart/mixed; boundary=o\n\n--o\nBad 1: x\n\nA\n"
                               "--o\nContent-Type: multipart/mixed; boundary=i\n\n--i\nBad 2: y\n"
                               "\nB\n";
    Message n(nested);
    // The parts are numbered as they come in the text: 0 the outer multipart, 1 the part with "Bad
    // 1", 2 the inner multipart, 3 the part with "Bad 2". The checks below rely on these four
    // indexes.
    ASSERT_EQ(n.Size(), 4u);
    // Whole lists of kind and detail are compared, so a defect too many or on the wrong part fails
    // as surely as a missing one.
    auto kinds = [&](std::size_t i) {
        std::vector<std::pair<PartDefect, std::string>> out;
        for (const Defect& x : n.At(i).Defects())
            out.push_back({x.kind, x.detail});
        return out;
    };
    using Kinds = std::vector<std::pair<PartDefect, std::string>>;
    // Neither multipart is closed, so 0 and 2 each get the boundary defect, with no detail. It is
    // noted only after the children were read, and must not land on the child read last.
    EXPECT_EQ(kinds(0), (Kinds{{PartDefect::NoClosingBoundary, ""}}));
    EXPECT_EQ(kinds(1), (Kinds{{PartDefect::InvalidFieldName, "Bad 1"}}));
    EXPECT_EQ(kinds(2), (Kinds{{PartDefect::NoClosingBoundary, ""}}));
    EXPECT_EQ(kinds(3), (Kinds{{PartDefect::InvalidFieldName, "Bad 2"}}));
}

TEST(MessageStructure, CharsetOfTheEnclosingPart) {
    // The charset stands on the multipart. Part 1 names none and takes it from there; part 2 names
    // utf-8, and its own label wins.
    const std::string in =
        "Content-Type: multipart/signed; charset=iso-2022-jp; boundary=s\n\n--s\nContent-Type: "
        "text/plain\n\nA\n--s\nContent-Type: text/plain; charset=utf-8\n\nB\n--s--\n";
    Message m(in);
    ASSERT_EQ(m.Size(), 3u);
    EXPECT_EQ(CharsetLabel(m, 1), "iso-2022-jp");
    EXPECT_EQ(CharsetLabel(m, 2), "utf-8");
}

// A part is text when its type is text and nothing marks it as a file. A name on the type or a
// file name in the disposition is enough to make it an attachment, even when the disposition says
// inline. No headers at all count as text/plain.
TEST(MessageStructure, TextOrAttachment) {
    const struct {
        const char* headers;
        bool text;
    } cases[] = {
        {"", true},
        {"Content-Type: text/html\n", true},
        {"Content-Type: text/plain; name=a.txt\n", false},
        {"Content-Type: text/plain\nContent-Disposition: attachment\n", false},
        {"Content-Type: text/plain\nContent-Disposition: inline; filename=a.txt\n", false},
        {"Content-Type: image/png\n", false},
    };
    for (const auto& c : cases) {
        // The line break added here is the blank line that ends the headers. With empty headers
        // the message begins with it, so the header is empty and "x" is the body. The string has a
        // name so that it outlives the message read from it.
        const std::string bytes = std::string(c.headers) + "\nx\n";
        Message m(bytes);
        EXPECT_EQ(IsTextPart(m.Root()), c.text) << c.headers;
    }
}

// Bad input: every one read in bounded time and memory, without a crash.
TEST(MessageStructure, HostileShapes) {
    // Every level has a boundary of its own, b0, b1 and so on, so no delimiter can close or
    // continue another level and the nesting is really 10000 deep.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" +
                std::to_string(i) + "\n";
    deep += "\nbottom\n";
    Message d(deep);
    // Each level holds one child, so the tree is a chain: with depths from 0 to kMaxDepth it has
    // at most kMaxDepth + 1 parts.
    EXPECT_LE(d.Size(), static_cast<std::size_t>(Message::kMaxDepth) + 1);

    std::string many = "Content-Type: multipart/mixed; boundary=b\n\n";
    // Only depth has a limit here. Siblings are all kept, however many there are.
    for (int i = 0; i < 100000; ++i)
        many += "--b\n\nx\n";
    Message w(many);
    EXPECT_EQ(w.Root().ChildCount(), 100000u);

    // 10 << 20 is 10485760, so a single header line of 10 MiB stands before the blank line, and
    // the body after it must still be found.
    const std::string header = "Subject: " + std::string(10 << 20, 'a') + "\n\nbody\n";
    Message h(header);
    EXPECT_EQ(h.Root().Body(), "body\n");
}

// Encoded messages inside encoded messages: each layer read is decoded again for every layer
// inside it, so past a budget of the message's size the rest is kept as one body (which a rewrite
// copies as it came).
TEST(MessageStructure, EncodedLayersWithinABudget) {
    // 65536 lines of 15 bytes make 983040 bytes, a little under 1 MiB.
    std::string message = "Subject: inner\n\n";
    for (int i = 0; i < (1 << 20) / 16; ++i)
        message += "fifteen chars.\n";
    // Each round makes the whole message so far the encoded body of a new one. Short plain lines
    // need no escapes in quoted-printable, so a layer adds little more than its header, and
    // reading all 40 would mean decoding about 1 MB forty times.
    for (int i = 0; i < 40; ++i)
        message = "Content-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\n" +
                  EncodeQuotedPrintable(message, "\n");
    const Message m(message);
    std::size_t layers = 0;
    bool kept = false;
    for (std::size_t i = 0; i < m.Size(); ++i) {
        // The comparison counts as 0 or 1, so this is the number of layers opened as messages.
        layers += m.At(i).Kind() == PartKind::Message;
        for (const Defect& d : m.At(i).Defects())
            kept = kept || d.kind == PartDefect::DecodedTooLarge;
    }
    EXPECT_TRUE(kept);
    // The bounds are loose on purpose, as the exact number follows from the budget: more than two
    // layers are opened, but not all 40.
    EXPECT_GT(layers, 2u);
    EXPECT_LT(layers, 40u);
}

// The decoder is lenient, and three ways to the same answer are held together: decoding at once,
// the size worked out beforehand, and decoding in pieces. After padding the rest is ignored, so
// "QQ==QUJD" gives only "A"; a single leftover character carries 6 bits, less than a byte, and is
// dropped.
TEST(Transfer, Base64AsMailWritesIt) {
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"padded", "QUJD\nREU=\n", "ABCDE"},
        {"unpadded last group of 3", "QUJD\nREU\n", "ABCDE"},
        {"unpadded last group of 2", "QUJDRA", "ABCD"},
        {"a group across a line break", "QU\r\nJD", "ABC"},
        {"blanks and junk skipped", " Q U J D !", "ABC"},
        {"stops at padding", "QQ==QUJD", "A"},
        {"lone character dropped", "QUJDR", "ABC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeMimeBase64(c.in), c.out) << c.name;
        // The size must be exact, not an upper bound: "QUJDRA" has 6 characters and gives 4 bytes.
        EXPECT_EQ(MimeBase64Size(c.in), c.out.size()) << c.name;
        // The same in pieces of any size, a group or the padding cut anywhere.
        for (std::size_t piece = 1; piece <= c.in.size(); ++piece) {
            // A decoder keeps an unfinished group between calls, so each piece length starts with
            // a new one.
            MimeBase64Decoder decoder;
            std::string out;
            for (std::size_t p = 0; p < c.in.size(); p += piece)
                decoder.Feed(std::string_view(c.in).substr(p, piece), out);
            // The result is complete only after this call: while feeding, nothing tells that an
            // unpadded last group such as REU has no fourth character still to come.
            decoder.Finish(out);
            EXPECT_EQ(out, c.out) << c.name << ", pieces of " << piece;
        }
    }
}

// Clean is stricter than decodable. "QUJDREU" decodes well in the test above but is not clean,
// because its last group lacks padding; so do padding inside the data, a foreign character, or an
// '=' after the padding is complete spoil it. Line breaks and an empty text do not.
TEST(Transfer, CleanBase64) {
    const std::pair<std::string, bool> cases[] = {
        {"QUJD\r\nREU=\r\n", true}, {"", true},         {"QUJDREU\n", false},
        {"QU=JD\n", false},         {"QUJD!\n", false}, {"QUJD\nREU=\n=", false},
    };
    for (const auto& [in, clean] : cases) {
        EXPECT_EQ(IsCleanBase64(in), clean) << in;
        for (std::size_t piece = 1; piece <= in.size(); ++piece) {
            CleanBase64Check check;
            for (std::size_t p = 0; p < in.size(); p += piece)
                check.Feed(std::string_view(in).substr(p, piece));
            EXPECT_EQ(check.Clean(), clean) << in << ", pieces of " << piece;
        }
    }
}

TEST(Transfer, EncodersRoundTrip) {
    std::string bytes;
    // 7 is odd, so i * 7 runs through all 256 byte values before it repeats, NUL, CR, LF and the
    // bytes above 0x7F among them.
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    // Every remainder, and lengths either side of a whole line (57 bytes).
    for (std::size_t n : {0, 1, 2, 3, 56, 57, 58, 114, 115, 1000}) {
        const std::string part = bytes.substr(0, n);
        const std::string b64 = EncodeBase64Lines(part, "\r\n");
        EXPECT_TRUE(IsCleanBase64(b64)) << n;
        EXPECT_EQ(DecodeMimeBase64(b64), part) << n;
        // Every 3 bytes begun give 4 characters, and every 57 bytes begun give one line end of 2.
        // For n = 58 that is 80 + 2 * 2 = 84, for n = 57 it is 76 + 2 = 78, and for n = 0 nothing,
        // not even a line end.
        EXPECT_EQ(b64.size(), (n + 2) / 3 * 4 + (n + 56) / 57 * 2) << n;
        for (std::size_t p = 0, q; (q = b64.find("\r\n", p)) != std::string::npos; p = q + 2)
            EXPECT_LE(q - p, 76u) << n;
        // Any line end, however long, goes between the lines whole.
        const std::string longEnd(70, '\n');
        const std::string spaced = EncodeBase64Lines(part, longEnd);
        // The same sum with 70 characters for a line end: n = 115 gives 156 + 3 * 70 = 366.
        EXPECT_EQ(spaced.size(), (n + 2) / 3 * 4 + (n + 56) / 57 * longEnd.size()) << n;
        EXPECT_EQ(DecodeMimeBase64(spaced), part) << n;
    }

    // Each text holds something quoted-printable must treat with care: blanks before a line break,
    // the escape sign itself, a lone dot and "From " at a line start, lines over the limit, bytes
    // above 0x7F, and a last line without a break.
    const std::string texts[] = {
        "plain\nlines\n",
        "trailing blank \nand tab\t\n",
        "= signs =3D\n",
        ".\nFrom here\n",
        std::string(300, 'x') + "\n" + std::string(200, '\xE3'),
        "no final break",
    };
    for (const std::string& t : texts) {
        const std::string qp = EncodeQuotedPrintable(t, "\n");
        std::size_t lineStart = 0;
        // The limit of 76 counts the escapes too: a byte such as E3 becomes three characters, so
        // the 200 of them need 600 and several soft line breaks.
        for (std::size_t p; (p = qp.find('\n', lineStart)) != std::string::npos; lineStart = p + 1)
            EXPECT_LE(p - lineStart, 76u) << t;
        // Soft breaks must vanish again and no line break may be added at the end, or the text
        // would not come back byte for byte.
        EXPECT_EQ(UndoTransferEncoding(TransferEncoding::QuotedPrintable, qp), t);
    }
}

} // namespace
} // namespace kevo
