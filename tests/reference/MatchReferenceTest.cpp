// The real converters against the plain reference on every short input built from the pieces that
// matter (escapes, their parts, line breaks, pad characters), whole and streamed with a cut at
// every position. The fuzz targets search further; this runs in every build.

#include "Base64.h"
#include "EscapedJis.h"
#include "JisMail.h"
#include "QuotedPrintable.h"
#include "Reference.h"
#include "TextRules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ref = kevo::reference;

namespace {

// Calls `visit` with every concatenation of up to `maxPieces` pieces.
void ForEachInput(const std::vector<std::string>& pieces, int maxPieces,
                  const std::function<void(const std::string&)>& visit) {
    // Depth-first: the string built so far is visited before it is extended, so the empty input
    // and every shorter one come up too. With 15 pieces and a limit of 5 that makes 813,616
    // visits. Different pieces can build the same string ("=", "1", "B", "$", "B" equals "=1B$B"),
    // and it is then visited again. The lambda has to be a std::function because it calls itself.
    std::function<void(const std::string&, int)> grow = [&](const std::string& s, int left) {
        visit(s);
        if (left == 0)
            return;
        for (const std::string& p : pieces)
            grow(s + p, left - 1);
    };
    grow("", maxPieces);
}

// One fresh decoder takes both parts and appends to the same output, so the result compares
// directly with the whole-text answer. "=1B$B" cut at 2 arrives as "=1" and "B$B", which the
// decoder must join across the two calls. Finish comes last because only then is it known that no
// more input follows. A cut beyond the end would make substr throw; callers stay between 1 and
// size - 1, so neither part is empty.
template <class Decoder> std::string Split(const std::string& in, std::size_t cut) {
    Decoder d;
    std::string out;
    d.Feed(std::string_view(in).substr(0, cut), out);
    d.Feed(std::string_view(in).substr(cut), out);
    d.Finish(out);
    return out;
}

// Stops a test after the first few mismatches instead of flooding the log.
class MismatchLimit {
public:
    // Counts each mismatch but prints only the first five, and returns false from the fifth on.
    // ADD_FAILURE does not leave the test, so a caller that wants to stop has to act on the
    // result.
    bool Report(const std::string& what, const std::string& in) {
        if (++m_count <= 5)
            ADD_FAILURE() << what << " differs for input \"" << Escape(in) << "\"";
        return m_count < 5;
    }

private:
    static std::string Escape(const std::string& s) {
        std::string e;
        // Read as unsigned char, so that 0x82 compares and shifts as 130 and not as a negative
        // number: 0x82 >> 4 is 8 and 0x82 & 15 is 2, printed as \x82.
        for (unsigned char c : s) {
            if (c == '\r')
                e += "\\r";
            else if (c == '\n')
                e += "\\n";
            else if (c < 0x20 || c >= 0x7F) {
                static const char kHex[] = "0123456789ABCDEF";
                e += "\\x";
                e += kHex[c >> 4];
                e += kHex[c & 15];
            } else
                e += static_cast<char>(c);
        }
        return e;
    }
    int m_count = 0;
};

TEST(MatchReference, EscapedJis) {
    // Whole escapes stand beside their parts so that five pieces are enough to enter a mode, open
    // a pair and then break an escape. After "=1B$B" and "$", for example, the "=" of a following
    // "=1B(B" is the second byte of a pair and starts no escape. The zero byte is built with a
    // count because the literal "\0" would convert to an empty string.
    const std::vector<std::string> pieces = {"=1B$B", "=1B(J",
                                             "=1B(B", "=1B$@",
                                             "=1B(I", "=",
                                             "1",     "B",

                                             "$",     "(",
                                             "\r",    "\n",
                                             "x",

                                             "\x82",  std::string(1, '\0')};
    MismatchLimit limit;
    ForEachInput(pieces, 5, [&](const std::string& in) {
        const std::string want = ref::DecodeEscapedJis(in);
        // Report is reached only on a mismatch, thanks to the short circuit. The return leaves
        // this one input; the enumeration then goes on to the next.
        if (kevo::DecodeEscapedJis(in) != want && !limit.Report("whole text", in))
            return;
        // Five escapes make 25 bytes; two escapes and two single bytes make 12 and are still cut.
        if (in.size() > 12)
            return; // cutting everywhere: short inputs are enough to reach every state
        for (std::size_t cut = 1; cut < in.size(); ++cut)
            if (Split<kevo::EscapedJisDecoder>(in, cut) != want &&
                !limit.Report("cut at " + std::to_string(cut), in))
                return;
    });
}

TEST(MatchReference, Base64) {
    // Two alphabet letters, "/" for a value with all six bits set, the pad, two foreign bytes and
    // both line break characters. Six pieces reach past one full group: "QUQUQU" is a group of
    // four and an unpadded one of two, giving 3 + 1 bytes.
    const std::vector<std::string> pieces = {"Q", "U", "=", "/", " ", "\r", "\n", "\xFF"};
    MismatchLimit limit;
    ForEachInput(pieces, 6, [&](const std::string& in) {
        // The results of Report are not used here, so each check runs for each input, and only the
        // printing is limited.
        const auto bytes = ref::DecodeBase64ToBytes(in);
        const std::string wantBytes(bytes.begin(), bytes.end());
        std::vector<std::uint8_t> got;
        kevo::DecodeBase64ToBytes(in, got);
        if (std::string(got.begin(), got.end()) != wantBytes)
            limit.Report("DecodeBase64ToBytes", in);
        if (kevo::DecodeBase64ToText(in) != ref::DecodeBase64ToText(in))
            limit.Report("DecodeBase64ToText", in);
        const std::string wantJis = ref::DecodeBase64ToEscapedJis(in);
        if (kevo::DecodeBase64ToEscapedJis(in) != wantJis)
            limit.Report("DecodeBase64ToEscapedJis", in);
        for (std::size_t cut = 1; cut < in.size(); ++cut) {
            if (Split<kevo::Base64ToEscapedJisDecoder>(in, cut) != wantJis)
                limit.Report("escaped-JIS decoder cut at " + std::to_string(cut), in);
            std::vector<std::uint8_t> split;
            kevo::Base64ToBytesDecoder bytesDecoder;
            std::string out;
            bytesDecoder.Feed(std::string_view(in).substr(0, cut), out);
            bytesDecoder.Feed(std::string_view(in).substr(cut), out);
            bytesDecoder.Finish(out);
            if (out != wantBytes)
                limit.Report("bytes decoder cut at " + std::to_string(cut), in);
        }
    });
}

TEST(MatchReference, QuotedPrintable) {
    // "D" and "b" cover hex digits of either case, "x" is no hex digit, and the blanks may stand
    // between "=" and the end of a soft break. No input is longer than 12 bytes, so all of them
    // are cut at each position.
    const std::vector<std::string> pieces = {"=", "3", "D", "b", "1B", " ", "\t", "\r", "\n", "x"};
    MismatchLimit limit;
    ForEachInput(pieces, 6, [&](const std::string& in) {
        const std::string want = ref::DecodeQuotedPrintable(in);
        if (kevo::DecodeQuotedPrintable(in) != want && !limit.Report("whole text", in))
            return;
        for (std::size_t cut = 1; cut < in.size(); ++cut)
            if (Split<kevo::QuotedPrintableDecoder>(in, cut) != want &&
                !limit.Report("cut at " + std::to_string(cut), in))
                return;
    });
}

TEST(MatchReference, JisMail) {
    // "=1b" differs from "=1B" in one way that matters: it opens the quoted-printable window,
    // while "=1B" does not. A bare "=" can then turn that reading down again. At 25 bytes at most,
    // these inputs never reach the end of the window.
    const std::vector<std::string> pieces = {"=1B$B", "=1B(B", "=", "=3D", "=1b", "$3",
                                             "B",     "\x1B",  " ", "\r",  "\n"};
    MismatchLimit limit;
    ForEachInput(pieces, 5, [&](const std::string& in) {
        const std::string want = ref::DecodeJisMail(in);
        if (kevo::DecodeJisMail(in) != want && !limit.Report("whole text", in))
            return;
        if (in.size() > 12)
            return; // cutting everywhere: short inputs are enough to reach every state
        for (std::size_t cut = 1; cut < in.size(); ++cut)
            if (Split<kevo::JisMailDecoder>(in, cut) != want &&
                !limit.Report("cut at " + std::to_string(cut), in))
                return;
    });
}

TEST(MatchReference, TextFileRules) {
    const std::vector<std::string> pieces = {"a", "\r", "\n", std::string(1, '\0'), "\x1A"};
    MismatchLimit limit;
    ForEachInput(pieces, 7, [&](const std::string& in) {
        const std::string wantRead = ref::ReadTextFile(in);
        const std::string wantWrite = ref::WriteTextFile(in);
        if (kevo::ReadTextFile(in) != wantRead)
            limit.Report("ReadTextFile", in);
        if (kevo::WriteTextFile(in) != wantWrite)
            limit.Report("WriteTextFile", in);
        // A cut between CR and LF is the telling one: the writer must remember the CR from the
        // first part, or "a\r\n" would gain a second CR.
        for (std::size_t cut = 1; cut < in.size(); ++cut) {
            if (Split<kevo::TextFileReader>(in, cut) != wantRead)
                limit.Report("reader cut at " + std::to_string(cut), in);
            if (Split<kevo::TextFileWriter>(in, cut) != wantWrite)
                limit.Report("writer cut at " + std::to_string(cut), in);
        }
    });
}

TEST(MatchReference, JisPairToSjisEveryPair) {
    // Counts by hand because the input is a pair of numbers, not a string. The loops use int,
    // since an 8-bit counter would never reach 256.
    int mismatches = 0;
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second)
            if (kevo::JisPairToSjis(first, second) != ref::JisPairToSjis(first, second) &&
                ++mismatches <= 5)
                ADD_FAILURE() << "JisPairToSjis(" << first << ", " << second << ")";
}

} // namespace
