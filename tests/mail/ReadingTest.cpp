// Whole messages of our own, each showing one way real mail arrives: what the reading form shows,
// which attachments come out under which names, and what the rewritten message holds.

#include "Reading.h"
#include "Decode.h"
#include "Message.h"
#include "Rewrite.h"
#include "Transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kevo {
namespace {

// Read in binary, since the line ends and 8-bit bytes are what is tested. A file that cannot be
// opened gives an empty string, which shows later as missing text.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(KEVO_MAIL_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What is expected of one fixture. The texts in shown just have to occur somewhere in the reading
// form; attachments and notes are compared as whole lists, so an extra entry or another order
// fails too.
struct Case {
    const char* fixture;
    std::vector<std::string> shown;       // in the reading form
    std::vector<std::string> attachments; // decoded names, in order
    std::vector<std::string> notes;       // texts read otherwise than labelled
};

// Built on the first call and kept for the whole run, so the reading and rewriting tests go
// through the same messages and the reference stays valid.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"bounce.eml",
         {"Subject: Undelivered Mail Returned to Sender", "The mail could not be delivered.",
          "Status: 5.1.1", "Subject: 会議の件", "From: 山田 <yamada@example.jp>",
          "明日の会議は十時からです。"},
         {},
         {}},
        {"lying-label.eml",
         {"Subject: 確認", "このメールは文字コードを間違えています。", "こちらはUTF-8です。①㈱髙"},
         {},
         // The UTF-8 part reads as it stands: only the EUC-JP one is a repair.
         {"Read it as EUC-JP."}},
        {"broken-boundary.eml",
         {"親の文字コードで読む。", "シフトJISの部分。", "ヘッダのない部分。"},
         {},
         {}},
        {"attachment-names.eml",
         {"添付が三つ。", "資料.pdf (application/pdf, 12 bytes)", "写真.png (image/png, 8 bytes)",
          "表.xls (application/octet-stream, 6 bytes)"},
         {"資料.pdf", "写真.png", "表.xls", "../../evil"},
         {}},
    };
    return cases;
}

TEST(Reading, WhatTheReaderSees) {
    for (const Case& c : Cases()) {
        const std::string bytes = Fixture(c.fixture);
        const Message m(bytes);
        std::vector<std::string> notes;
        const std::string form = ReadingForm(m, &notes);
        EXPECT_EQ(notes, c.notes) << c.fixture;
        for (const std::string& s : c.shown)
            EXPECT_NE(form.find(s), std::string::npos) << c.fixture << ": " << s << "\n" << form;
        // These are the names as decoded, so "../../evil" comes out unchanged. Making a name fit
        // for a folder is left to the step that writes files.
        std::vector<std::string> names;
        for (const Attachment& a : Attachments(m))
            names.push_back(a.name);
        EXPECT_EQ(names, c.attachments) << c.fixture;
    }
}

TEST(Reading, UnpaddedBase64GivesEveryByte) {
    const std::string bytes = Fixture("attachment-names.eml");
    const Message m(bytes);
    const std::vector<Attachment> a = Attachments(m);
    // Stops the test here if the count is off, since a[3] is read next.
    ASSERT_EQ(a.size(), 4u);
    // "four" in base64 is "Zm91cg" with two "=" behind it. Without those, a decoder that takes
    // whole groups of four characters alone would stop after "fou".
    EXPECT_EQ(DecodedBody(m.At(a[3].index)), "four");
}

// The texts of a message in order, as UTF-8 without CR.
std::vector<std::string> Texts(const Message& m) {
    // CR is dropped so that two messages with the same text compare equal even when their line
    // ends differ. Parts that are not text are left out and shift no number, because the result is
    // a plain list.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < m.Size(); ++i) {
        if (!IsTextPart(m.At(i)))
            continue;
        std::string t;
        for (char c : DecodeTextPart(m, i))
            if (c != '\r')
                t.push_back(c);
        out.push_back(t);
    }
    return out;
}

TEST(Rewriting, SameStructureTextsAsUtf8OtherBytesKept) {
    for (const Case& c : Cases()) {
        const std::string bytes = Fixture(c.fixture);
        const Message before(bytes);
        const std::string rewritten = RewriteMessage(before);
        const Message after(rewritten);
        // The loop compares parts by number, so a different count has to end the test before it
        // starts.
        ASSERT_EQ(after.Size(), before.Size()) << c.fixture;
        for (std::size_t i = 0; i < after.Size(); ++i) {
            EXPECT_EQ(after.At(i).Type(), before.At(i).Type()) << c.fixture << " part " << i;
            // The text after << is built only when the check fails, that is when there is a
            // defect, so front() is not reached on an empty list.
            EXPECT_TRUE(after.At(i).Defects().empty())
                << c.fixture << " part " << i << ": " << after.At(i).Defects().front().Text();
            if (IsTextPart(after.At(i))) {
                EXPECT_EQ(after.At(i).ContentType().Find("charset")->value, "utf-8");
            } else if (after.At(i).Kind() == PartKind::Leaf) {
                // The transfer encoding may have changed, so the decoded bytes are compared and
                // not the bodies as they stand.
                EXPECT_EQ(DecodedBody(after.At(i)), DecodedBody(before.At(i)));
            }
        }
        EXPECT_EQ(Texts(after), Texts(before)) << c.fixture;
        EXPECT_EQ(DecodedHeader(after.Root(), "Subject"), DecodedHeader(before.Root(), "Subject"));
        EXPECT_EQ(DecodedHeader(after.Root(), "From"), DecodedHeader(before.Root(), "From"));
        // The result has to be pure ASCII: other characters sit in encoded words in the header and
        // in base64 or quoted-printable in the body. The cast matters where char is signed, as a
        // byte like 0xE3 would be negative there and pass as less than 0x80.
        for (const char ch : rewritten)
            ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << c.fixture << ": 8-bit byte written";
    }
}

// Python's email package is what many tools read mail with: the rewritten message must give it
// nothing to complain of.
TEST(Rewriting, PythonFindsNoDefect) {
    if (std::system("python3 -c 'import email' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    std::string paths;
    for (const Case& c : Cases()) {
        const std::string path = testing::TempDir() + "/rewritten-" + c.fixture;
        // The stream is local to the loop body and closes at its end, so the file is complete when
        // Python opens it.
        std::ofstream out(path, std::ios::binary);
        const std::string bytes = Fixture(c.fixture);
        out << RewriteMessage(Message(bytes));
        // The shell splits this list at the spaces, so a path must not contain one.
        paths += " " + path;
    }
    // Defects of the structure and of every header, and every text part decoded.
    const std::string command =
        "python3 -c \"import email, email.policy, sys\n"
        "bad = 0\n"
        "for p in sys.argv[1:]:\n"
        "    m = email.message_from_bytes(open(p, 'rb').read(), policy=email.policy.default)\n"
        "    d = [type(x).__name__ for q in m.walk() for x in q.defects]\n"
        "    d += [k + ': ' + str(x) for q in m.walk() for k, h in q.items() for x in h.defects]\n"
        "    [q.get_content() for q in m.walk() if q.get_content_maintype() == 'text']\n"
        "    if d: print(p, d); bad = 1\n"
        "sys.exit(bad)\"" +
        paths;
    // The script ends with 1 when it printed a defect. A text part that get_content cannot decode
    // raises, and that gives a nonzero status as well.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(Rewriting, HeaderWords) {
    // Words that are ASCII stay readable, so "Re:" is left alone. Neighbouring words that need
    // encoding go into one encoded word together with the spaces between them, because a reader
    // drops the space between two encoded words. In an address the name alone is encoded, never
    // the part in angle brackets, and the quotes round "山田, 太郎" can go because the comma is hidden
    // inside the word. A control character makes its word need encoding too.
    const struct {
        const char* in;
        bool address;
        const char* out;
    } cases[] = {
        {"plain ascii", false, "plain ascii"},
        {"Re: 会議", false, "Re: =?utf-8?B?5Lya6K2w?="},
        {"会議 (再送) です", false, "=?utf-8?B?5Lya6K2wICjlho3pgIEpIOOBp+OBmQ==?="},
        {"山田 <yamada@example.jp>", true, "=?utf-8?B?5bGx55Sw?= <yamada@example.jp>"},
        {"\"山田, 太郎\" <y@example.jp>, 佐藤 <s@example.jp>", true,
         "=?utf-8?B?5bGx55SwLCDlpKrpg44=?= <y@example.jp>, =?utf-8?B?5L2Q6Jek?= <s@example.jp>"},
        {"Yamada, Taro <y@example.jp>", true, "Yamada, Taro <y@example.jp>"},
        {"nul\x01 here", false, "=?utf-8?B?bnVsAQ==?= here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeHeaderValue(c.in, c.address, "\n"), c.out) << c.in;
    // Long values: words of at most 75 characters, split between characters.
    const std::string longValue = std::string(40, 'x') + " " + std::string(30 * 3, '\xE3');
    // 30 characters of 3 bytes are 90 bytes, or 120 in base64. An encoded word of 75 has 63 left
    // beside "=?utf-8?B?" and "?=", so 15 characters fit and the value has to be split.
    std::string jp;
    for (int i = 0; i < 30; ++i)
        jp += "あ";
    const std::string encoded = EncodeHeaderValue("x " + jp, false, "\n");
    std::size_t start = 0;
    // 76 is a word of 75 characters and the space that begins a folded line.
    for (std::size_t p; (p = encoded.find('\n', start)) != std::string::npos; start = p + 1)
        EXPECT_LE(p - start, 76u);
}

// A text far larger than the blocks the writer passes on is encoded a block at a time; it must
// read back whole, in both encodings, with lines of every length (one longer than a block).
TEST(Rewriting, LongTextEncodedWholeAcrossBlocks) {
    // The Japanese line is 27 bytes above 0x7F: 81 characters in quoted-printable against 36 in
    // base64. The other line has 2 such bytes in 18, and also an "=" and a space at its end, the
    // two things quoted-printable must escape in plain text.
    const struct {
        const char* name;
        std::string line; // repeated with growing lengths
        const char* eol;
        const char* encoding;
    } cases[] = {
        {"mostly Japanese", "日本語の文章です。", "\n", "base64"},
        {"mostly ASCII", "caf\xC3\xA9 au lait = 1 ", "\n", "quoted-printable"},
        {"mostly ASCII, CR LF", "caf\xC3\xA9 au lait = 1 ", "\r\n", "quoted-printable"},
    };
    for (const auto& c : cases) {
        std::string text;
        // i % 23 gives lines of 0 to 22 repeats, empty ones among them, so line ends fall at ever
        // new places in a block.
        for (int i = 0; text.size() < 600 * 1024; ++i) {
            for (int k = 0; k < i % 23; ++k)
                text += c.line;
            // 5000 repeats add 135000 bytes for the Japanese line and 90000 for the other, without
            // a break in between.
            if (i == 40)
                for (int k = 0; k < 5000; ++k)
                    text += c.line; // a line longer than a block
            text += c.eol;
        }
        const std::string in = std::string("From: a@example.jp") + c.eol +
                               "Subject: long" + c.eol +
                               "Content-Type: text/plain; charset=utf-8" + c.eol +
                               "Content-Transfer-Encoding: 8bit" + c.eol + c.eol + text;
        const Message before(in);
        const std::string out = RewriteMessage(before);
        EXPECT_NE(out.find(std::string("Content-Transfer-Encoding: ") + c.encoding),
                  std::string::npos)
            << c.name;
        const Message after(out);
        // Compared inside EXPECT_TRUE, so a failure does not print two texts of 600 KiB.
        EXPECT_TRUE(DecodeTextPart(after, 0) == text) << c.name;
        std::size_t start = 0, longest = 0;
        // The LF is not counted but the CR of a CR LF is, so the limit below has to leave room for
        // it.
        for (std::size_t p; (p = out.find('\n', start)) != std::string::npos; start = p + 1)
            longest = std::max(longest, p - start);
        EXPECT_LE(longest, 78u) << c.name;
    }
}

// A text part too large to hold twice is read by its label a piece at a time, looked at, then read
// and written again a piece at a time: the message and its reading form must come out as they do
// from the whole text, whatever its line breaks, its set and its transfer encoding. (Held whole below 1 MiB; read
// in pieces when the limit is 0.)
TEST(Rewriting, LargeTextsWrittenInPiecesAsWhole) {
    // Lines of every length round 76, breaks of every kind (a CR at the end of a piece among
    // them), lines a reader could take for a separator or a boundary.
    auto lines = [](const std::string& word, const std::vector<std::string>& breaks) {
        // 65535 letters with a line break at each 71st, so the CR added next is byte 65536 and its
        // LF opens the following 64 KiB. Taken apart, the two would count as two line ends.
        std::string text(65535, 'x');
        for (std::size_t i = 70; i < text.size(); i += 71)
            text[i] = '\n';
        text += "\r\n"; // its CR the last byte of the first piece
        for (int i = 0; text.size() < 300 * 1024; ++i) {
            // The three remainders 11, 83 and the number of breaks go round at different speeds,
            // so word counts, fill and kinds of break meet in many combinations.
            for (int k = 0; k < i % 11; ++k)
                text += word;
            text += std::string(static_cast<std::size_t>(i % 83), 'a');
            text += breaks[static_cast<std::size_t>(i) % breaks.size()];
            // Even multiples of 97, with 0 among them, give the boundary-like line and odd ones
            // the "From " line: i = 0 the first, i = 97 the second.
            if (i % 97 == 0)
                text += i % 2 ? "From here\n" : "--boundary-like\n";
        }
        return text;
    };
    // mixed holds the hard ones: CR CR LF and a CR by itself, which must neither be joined with
    // what follows nor lost when a piece ends there.
    const std::vector<std::string> lf{"\n"}, crlf{"\r\n"}, mixed{"\n", "\r\n", "\r\r\n", "\r"};
    const std::string kanji = "日本語の文章です。";
    const std::string sjisKanji("\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\x8F\xCD", 12);
    // The same six characters as in the Shift-JIS and EUC-JP strings. The escape at the end goes
    // back to ASCII, so the letters and line breaks added after a word are not read as halves of
    // kanji.
    const std::string jisKanji = "\x1B$BF|K\\8l$NJ8>O\x1B(B";
    const std::string eucKanji("\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xCA\xB8\xBE\xCF", 12);
    const struct {
        const char* name;
        std::string charset, encoding, body;
        const char* eol;
        // Whether the label holds for the whole text, so that it can be read piece by piece. Where
        // it does not, the text is diagnosed, and that takes all of it at once.
        bool streamed;
    } cases[] = {
        {"ASCII, short lines", "", "7bit", lines("word ", lf), "\n", true},
        {"ASCII, every break", "us-ascii", "7bit", lines("word ", mixed), "\n", true},
        {"ASCII, every break, CR LF message", "", "7bit", lines("word ", mixed), "\r\n", true},
        {"UTF-8 in base64", "utf-8", "base64", lines(kanji, mixed), "\n", true},
        {"UTF-8 in quoted-printable", "utf-8", "quoted-printable", lines("caf\xC3\xA9 ", crlf),
         "\r\n", true},
        {"Shift-JIS in quoted-printable", "shift_jis", "quoted-printable", lines(sjisKanji, lf),
         "\n", true},
        {"JIS", "iso-2022-jp", "7bit", lines(jisKanji, crlf), "\r\n", true},
        {"EUC-JP labelled as JIS: diagnosed whole", "iso-2022-jp", "8bit",
         lines(eucKanji, lf), "\n", false},
        {"bytes under a Latin label: diagnosed whole", "iso-8859-1", "8bit",
         lines(sjisKanji, lf), "\n", false},
    };
    for (const auto& c : cases) {
        // lines gives the text as it should read back; for base64 and quoted-printable it is
        // encoded here, with the line ends of the message round it.
        std::string body = c.body;
        if (c.encoding == "base64")
            body = EncodeBase64Lines(c.body, c.eol);
        else if (c.encoding == "quoted-printable")
            body = EncodeQuotedPrintable(c.body, c.eol);
        const std::string eol = c.eol;
        // An empty charset leaves out the whole Content-Type field, which makes the part plain
        // text by default.
        const std::string in =
            "From: a@example.jp" + eol + "Subject: large" + eol +
            (c.charset.empty() ? std::string()
                               : "Content-Type: text/plain; charset=" + c.charset + eol) +
            "Content-Transfer-Encoding: " + c.encoding + eol + eol + body;
        const Message whole(in), pieces(in, 0);
        // Makes sure the case really takes the way it is meant to test. Without it, a change that
        // reads everything whole would leave the comparisons below equal and prove nothing.
        EXPECT_EQ(ReadsAsLabelled(pieces, 0).has_value(), c.streamed) << c.name;
        RewriteReport wholeReport, piecesReport;
        const std::string a = RewriteMessage(whole, &wholeReport);
        const std::string b = RewriteMessage(pieces, &piecesReport);
        // The sizes come first: a failure then shows two numbers instead of two messages of 300
        // KiB.
        ASSERT_EQ(a.size(), b.size()) << c.name;
        EXPECT_TRUE(a == b) << c.name;
        // What is told about the message must agree too, not just its bytes.
        EXPECT_EQ(wholeReport.notes, piecesReport.notes) << c.name;
        EXPECT_EQ(wholeReport.textParts, piecesReport.textParts) << c.name;
        std::vector<std::string> wholeNotes, piecesNotes;
        EXPECT_TRUE(ReadingForm(whole, &wholeNotes) == ReadingForm(pieces, &piecesNotes)) << c.name;
        EXPECT_EQ(wholeNotes, piecesNotes) << c.name;
    }
}

// Wrapped as message/rfc822 in base64 or quoted-printable.
std::string Enclosed(const std::string& message, bool base64, const std::string& eol = "\n") {
    // The result is a complete message with its own header, so it can be passed in again to build
    // another layer. eol is used for the new header and for the encoded lines.
    return "Content-Type: message/rfc822" + eol +
           "Content-Transfer-Encoding: " + (base64 ? "base64" : "quoted-printable") + eol + eol +
           (base64 ? EncodeBase64Lines(message, eol) : EncodeQuotedPrintable(message, eol));
}

// Layers inside layers decode to what was put in them, and reading and writing come out the same
// whether the decoded layers are held or decoded again from their sources whenever they are read.
TEST(Rewriting, EncodedMessagesAlikeHeldOrNot) {
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x96\x7b\x95\xb6\n"; // 日本語の本文
    const std::string text = "From: a@example.jp\nSubject: inner\nContent-Type: text/plain; "
                             "charset=shift_jis\nContent-Transfer-Encoding: 8bit\n\n" +
                             sjis;
    // The length is given because the second byte is a NUL, which would end a plain literal.
    const std::string raw = std::string("\xff\x00\x80 raw\n", 8);
    // raw ends in a line feed and the closing delimiter follows at once. That line feed belongs to
    // the delimiter, so the body of the last part is 7 bytes and not 8.
    const std::string multipart =
        "From: b@example.jp\nContent-Type: multipart/mixed; boundary=zz\n\n--zz\n\n"
        "hello\n--zz\nContent-Type: application/octet-stream; name=a.bin\n"
        "Content-Transfer-Encoding: base64\n\nAAEC\n--zz\nContent-Type: application/x-raw\n\n" +
        raw + "--zz--\n";
    std::string received;
    // 1200 lines of 82 to 85 bytes make 100890 bytes of header.
    for (int i = 0; i < 1200; ++i)
        received += "Received: from relay" + std::to_string(i) +
                    ".example.jp by mx.example.jp;"
                    " Mon, 1 Jan 2024 00:00:00 +0900\n";
    std::string crlf = Enclosed(text, true);
    // Changes the line ends of the outer layer alone; the message inside the base64 still has LF.
    // p moves by 2 to get past the pair just written, or the same LF would be found again.
    for (std::size_t p = 0; (p = crlf.find('\n', p)) != std::string::npos; p += 2)
        crlf.replace(p, 1, "\r\n");
    // Full of lines close to a delimiter: a longer name, blanks after it, a single dash after it,
    // words after the closing one. There is also a part with nothing in it and a multipart inside
    // the multipart. Both ways of reading have to cut at the same places.
    const std::string full =
        "From: b@example.jp\nContent-Type: multipart/mixed; boundary=zz\n\n"
        "the preamble\n--zzz not a delimiter\n--zz  \t\n\n"
        "first\n--zz\n--zz\nContent-Type: multipart/alternative; boundary=\"in\"\n\n"
        "--in\n\nplain\n--in\nContent-Type: text/html\n\n<p>html</p>\n--in--\n"
        "--zz-\n--zz\nContent-Type: application/octet-stream\n"
        "Content-Transfer-Encoding: base64\n\n" +
        EncodeBase64Lines(raw + raw + raw, "\n") + "--zz--  trailing\nthe epilogue\n";
    // 40 parts of a few bytes each, the case where the decoded layer is expected to stay held.
    std::string tiny;
    for (int i = 0; i < 40; ++i)
        tiny += "--zz\n\n" + std::to_string(i) + "\n";
    // Takes the string by value and returns the changed copy, so full can be used with both line
    // ends.
    const auto CrLf = [](std::string s) {
        for (std::size_t p = 0; (p = s.find('\n', p)) != std::string::npos; p += 2)
            s.replace(p, 1, "\r\n");
        return s;
    };
    // `again`: some body is not held but decoded again when read (the others are decoded whole
    // to read inside them).
    const struct {
        const char* name;
        std::string in;
        bool again;
    } cases[] = {
        {"text in base64 in quoted-printable in base64",
         "From: o@example.jp\n" + Enclosed(Enclosed(Enclosed(text, true), false), true), true},
        {"a multipart inside", Enclosed(multipart, true), true},
        {"a multipart inside, with all a multipart may hold", Enclosed(full, true), true},
        {"the same, CR LF", Enclosed(CrLf(full), true, "\r\n"), true},
        {"a multipart inside of many small parts, held whole",
         Enclosed("Content-Type: multipart/mixed; boundary=zz\n\n" + tiny + "--zz--\n", true),
         false},
        {"a multipart inside that is never closed",
         Enclosed("Content-Type: multipart/mixed; boundary=zz\n\n--zz\n\none\n--zz\n\ntwo\n",
                  false),
         true},
        {"a multipart inside with no part",
         Enclosed("Content-Type: multipart/mixed; boundary=zz\n\ntext\n--zz--\n", true), true},
        {"a multipart inside that lost its boundary",
         Enclosed("Content-Type: multipart/mixed\n\n--q\n\none\n--q--\n", true), false},
        {"inside a multipart labelled as encoded, 8bit inside",
         "Content-Type: multipart/mixed; boundary=yy\nContent-Transfer-Encoding: base64\n\n"
         "--yy\n" +
             Enclosed(Enclosed(multipart, false), true) + "\n--yy--\n",
         true},
        {"a damaged base64 attachment inside",
         Enclosed("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
                  "QUJD*REVG=x\n",
                  false),
         true},
        {"no blank line after the header inside",
         Enclosed("Subject: x\nthis line is no field\nbody\n", true), false},
        {"a header longer than what is read first", Enclosed(received + "\nbody\n", true), false},
        {"message/rfc822 as it is inside",
         Enclosed("Content-Type: message/rfc822\n\n" + text, false), false},
        {"an empty one", Enclosed("", true), false},
        {"CR LF", crlf, true},
    };
    for (const auto& c : cases) {
        // The second argument is the limit up to which content is held. The default holds these
        // layers, 0 has them decoded again where that is possible, and 64 lies between, so held
        // and unheld bodies can meet in one message.
        const Message held(c.in), unheld(c.in, 0), some(c.in, 64);
        EXPECT_EQ(RewriteMessage(some), RewriteMessage(held)) << c.name;
        EXPECT_EQ(ReadingForm(some), ReadingForm(held)) << c.name;
        RewriteReport heldReport, unheldReport;
        EXPECT_EQ(RewriteMessage(unheld, &unheldReport), RewriteMessage(held, &heldReport))
            << c.name;
        EXPECT_EQ(unheldReport.notes, heldReport.notes) << c.name;
        EXPECT_EQ(ReadingForm(unheld), ReadingForm(held)) << c.name;
        // The parts are compared by number below, so the counts have to agree first.
        ASSERT_EQ(unheld.Size(), held.Size()) << c.name;
        bool decodedAgain = false;
        for (std::size_t i = 0; i < held.Size(); ++i) {
            const Part a = held.At(i), b = unheld.At(i);
            // One part whose body is not held is enough to show that the case went the other way.
            decodedAgain = decodedAgain || !b.BodyHeld();
            EXPECT_EQ(b.Body(), a.Body()) << c.name << " part " << i;
            EXPECT_EQ(DecodedBody(b), DecodedBody(a)) << c.name << " part " << i;
            // The size is asked for separately and has to match the bytes that decoding really
            // gives.
            EXPECT_EQ(DecodedSize(b), DecodedBody(a).size()) << c.name << " part " << i;
            ASSERT_EQ(b.FieldCount(), a.FieldCount()) << c.name << " part " << i;
            for (std::size_t k = 0; k < a.FieldCount(); ++k)
                EXPECT_EQ(b.Field(k).raw, a.Field(k).raw) << c.name << " part " << i;
        }
        // Keeps the comparisons honest: if limit 0 held everything as well, both messages would be
        // read alike and agree without testing anything.
        EXPECT_EQ(decodedAgain, c.again) << c.name;
    }

    // What the three layers hold comes out of them.
    const Message m(cases[0].in, 0);
    // Parts 0 to 2 are the three message/rfc822 layers, part 3 is the Shift-JIS text inside the
    // innermost one.
    ASSERT_EQ(m.Size(), 4u);
    EXPECT_EQ(DecodedBody(m.At(3)), sjis);
    EXPECT_NE(ReadingForm(m).find("日本語の本文"), std::string::npos);
    const std::string rewritten = RewriteMessage(m);
    // The header of the innermost message can be found as plain text only if the layers round it
    // were written without their encoding.
    EXPECT_NE(rewritten.find("Subject: inner"), std::string::npos);
    // Written decoded: no layer is left in base64 ("Q29udGVudC1UeXBl" is "Content-Type").
    EXPECT_EQ(rewritten.find("Content-Transfer-Encoding: base64\n\n"
                             "Q29udGVudC1UeXBl"),
              std::string::npos);
}

} // namespace
} // namespace kevo
