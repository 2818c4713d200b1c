#include "ChainStream.h"
#include "Diagnose.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kevo {
namespace {

// One short letter, garbled every way; the bytes are what Python's codecs, quopri and base64
// make of it.
// A literal that holds zero bytes, all of it.
template <std::size_t N> std::string Bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

const std::string kLetter = "会議は明日の午後三時からです。\nよろしくお願いします。\n";

std::string Lf(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    }
    return out;
}

struct GarbleCase {
    const char* what;
    std::string bytes;
    std::vector<Step> chain;
};

const std::vector<GarbleCase> kGarbles = {
    {"EUC-JP",
     "\xB2\xF1\xB5\xC4\xA4\xCF\xCC\xC0\xC6\xFC\xA4\xCE\xB8\xE1\xB8\xE5\xBB\xB0\xBB\xFE\xA4\xAB"
     "\xA4\xE9\xA4\xC7\xA4\xB9\xA1\xA3\n\xA4\xE8\xA4\xED\xA4\xB7\xA4\xAF\xA4\xAA\xB4\xEA\xA4\xA4"
     "\xA4\xB7\xA4\xDE\xA4\xB9\xA1\xA3\n",
     {Step::EucJp}},
    {"ISO-2022-JP",
     "\x1B$B2q5D$OL@F|$N8a8e;0;~$+$i$G$9!#\x1B(B\n\x1B$B$h$m$7$/$*4j$$$7$^$9!#\x1B(B\n",
     {Step::Iso2022Jp}},
    {"escaped JIS",
     "=1B$B2q5D$OL@F|$N8a8e;0;~$+$i$G$9!#=1B(B\n=1B$B$h$m$7$/$*4j$$$7$^$9!#=1B(B\n",
     {Step::EscapedJis}},
    {"JIS that lost its ESC", "$B2q5D$OL@F|$N8a8e;0;~$+$i$G$9!#(B\n$B$h$m$7$/$*4j$$$7$^$9!#(B\n",
     {Step::LostEscJis}},
    {"base64 of JIS",
     "GyRCMnE1RCRPTEBGfCROOGE4ZTswO34kKyRpJEckOSEjGyhCChskQiRoJG0kNyQvJCo0aiQkJDck\n"
     "XiQ5ISMbKEIK\n",
     {Step::Base64, Step::Iso2022Jp}},
    {"base64 of Shift-JIS, CR LF",
     "ie+LY4LNlr6T+oLMjN+M445Pjp6CqYLngsWCt4FCCoLmguuCtYKtgqiK6IKigrWC3IK3gUIK\r\n",
     {Step::Base64, Step::Cp932}},
    {"base64 of UTF-8",
     "5Lya6K2w44Gv5piO5pel44Gu5Y2I5b6M5LiJ5pmC44GL44KJ44Gn44GZ44CCCuOCiOOCjeOBl+OB\n"
     "j+OBiumhmOOBhOOBl+OBvuOBmeOAggo=\n",
     {Step::Base64, Step::Utf8}},
    {"quoted-printable UTF-8",
     "=E4=BC=9A=E8=AD=B0=E3=81=AF=E6=98=8E=E6=97=A5=E3=81=AE=E5=8D=88=E5=BE=8C=E4=\n=B8=89=E6=99="
     "82=E3=81=8B=E3=82=89=E3=81=A7=E3=81=99=E3=80=82\n=E3=82=88=E3=82=8D=E3=81=97=E3=81=8F=E3=81="
     "8A=E9=A1=98=E3=81=84=E3=81=97=E3=\n=81=BE=E3=81=99=E3=80=82\n",
     {Step::QuotedPrintable, Step::Utf8}},
    {"quoted-printable JIS with a soft break",
     "=1B$B2q5D$OL@F|$N8a8e;0;~$+$i=\n$G$9!#=1B(B\n=1B$B$h$m$7$/$*4j$$$7$^$9!#=1B(B\n",
     {Step::QuotedPrintable, Step::Iso2022Jp}},
    {"UTF-16 with a byte-order mark",
     Bytes("\xFF\xFE\x1AOp\x8Bo0\x0E"
                 "f\xE5"
                 "en0HS\x8C_\x09NBfK0\x89"
                 "0g0Y0\x02"
                 "0\n\x00\x88"
                 "0\x8D"
                 "0W0O0J0X\x98"
                 "D0W0~0Y0\x02"
                 "0\n\x00"),
     {Step::Utf16}},
    {"UTF-7", "+TxqLcDBvZg5l5TBuU0hfjE4JZkIwSzCJMGcwWTAC\n+MIgwjTBXME8wSphYMEQwVzB+MFkwAg\n",
     {Step::Utf7}},
};

TEST(Diagnose, EachGarbleIsFoundAndRepaired) {
    for (const auto& c : kGarbles) {
        SCOPED_TRACE(c.what);
        std::vector<Candidate> candidates = Diagnose(c.bytes);
        ASSERT_FALSE(candidates.empty());
        const Candidate& best = candidates.front();
        EXPECT_FALSE(best.unchanged);
        EXPECT_EQ(ChainName(best.chain), ChainName(c.chain));
        EXPECT_EQ(Lf(best.text), kLetter);
        EXPECT_FALSE(best.whatEn.empty());
        EXPECT_FALSE(best.whatJa.empty());
        // Doing nothing is always among the candidates.
        EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(),
                                [](const Candidate& k) { return k.unchanged; }));
        EXPECT_EQ(Lf(Repair(c.bytes).text), kLetter);
    }
}

// Text misread in another charset and saved again as UTF-8: the misreading is undone.
TEST(Diagnose, MojibakeIsUndone) {
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
        Step undo;
    } cases[] = {
        {"UTF-8 read as Shift-JIS",
         "\xE8\xAD\x8F\xE5\x8F\x96\xE5\xBE\x8B\xE7\xB8\xBA\xEF\xBD\xAE\xE8\x8E\xA8\xE5\xA4\x8A"
         "\xEF\xBD\xAD\xEF\xBD\xB0\n",
         "明日の会議\n", Step::UndoUtf8AsCp932},
        {"Shift-JIS read as Windows-1252", "‚æ‚ë‚µ‚­‚¨Šè‚¢‚µ‚Ü‚·\n", "よろしくお願いします\n",
         Step::UndoCp932AsWindows1252},
        // Katakana's trail bytes below 0x80 are ASCII: "ƒv" is all there is of プ.
        {"Shift-JIS katakana read as Windows-1252, one", "top - ƒv\n", "top - プ\n",
         Step::UndoCp932AsWindows1252},
        {"Shift-JIS read as Latin-1",
         "\xC2\x82\xC3\xA6\xC2\x82\xC3\xAB\xC2\x82\xC2\xB5\xC2\x82\xC2\xAD\xC2\x82\xC2\xA8\xC2"
         "\x8A\xC3\xA8\xC2\x82\xC2\xA2\xC2\x82\xC2\xB5\xC2\x82\xC3\x9C\xC2\x82\xC2\xB7\n",
         "よろしくお願いします\n", Step::UndoCp932AsLatin1},
        {"UTF-8 read as Latin-1",
         "\xC3\xA4\xC2\xBC\xC2\x9A\xC3\xA8\xC2\xAD\xC2\xB0\xC3\xA3\xC2\x81\xC2\xAE\xC3\xA8\xC2"
         "\xB3\xC2\x87\xC3\xA6\xC2\x96\xC2\x99\xC3\xA3\xC2\x82\xC2\x92\xC3\xA9\xC2\x80\xC2\x81"
         "\xC3\xA3\xC2\x82\xC2\x8A\xC3\xA3\xC2\x81\xC2\xBE\xC3\xA3\xC2\x81\xC2\x99\n",
         "会議の資料を送ります\n", Step::UndoUtf8AsLatin1},
        {"UTF-8 read as Windows-1252, in base64",
         "w6PGkuKAoMOj4oCawrnDo8aSy4YK\n", "テスト\n", Step::UndoUtf8AsWindows1252},
        {"European text, UTF-8 read as Windows-1252", "JÃ¤mfÃ¶r alla operander med FIL2\n",
         "Jämför alla operander med FIL2\n", Step::UndoUtf8AsWindows1252},
        {"UTF-8 read as Windows-1252 twice",
         "\xC3\x83\xC2\xA3\xC3\x86\xE2\x80\x99\xC3\xA2\xE2\x82\xAC\xC2\xA0\xC3\x83\xC2\xA3"
         "\xC3\xA2\xE2\x82\xAC\xC5\xA1\xC3\x82\xC2\xB9\xC3\x83\xC2\xA3\xC3\x86\xE2\x80\x99"
         "\xC3\x8B\xE2\x80\xA0\n",
         "テスト\n", Step::UndoUtf8AsWindows1252},
        // A browser copy: the characters of 0x81 (in こ and に) are gone, and only one character
        // code page 932 has fits each gap.
        {"UTF-8 read as Windows-1252, undefined bytes dropped", "ã“ã‚“ã«ã¡ã¯\n",
         "こんにちは\n", Step::UndoUtf8AsWindows1252},
        // Kana of UTF-8 shown as Windows-1252 show the marks of Shift-JIS kana too ("ã‚»"):
        // read as Shift-JIS, these bytes gave mojibake of their own (遏･隴倥ｒ謖罐…).
        {"UTF-8 read as Windows-1252, many undefined bytes dropped",
         "(çŸ¥è­˜ã‚’æŒã£ã¦ã„ã‚‹äººãŒè¨˜è¿°ã—ã¦ã»ã—ã„)\n",
         "(知識を\uFFFDって\uFFFDる人\uFFFD記述\uFFFDて\uFFFD\uFFFD\uFFFD)\n",
         Step::UndoUtf8AsWindows1252},
        // 惞 and 昀 are each two codes in code page 932, and both make EUC-JP pairs: the codes
        // that make 引数 and 文字列 are the ones, not 壱ｔ and 詩回.
        {"EUC-JP read as Shift-JIS", "ｰ惞\uE353ﾏﾊｸｻ昀\uE297ﾇ｡｢ﾄｹ､ｵ､ﾎｾ蟶ﾂ､ｬ､｢､熙ﾞ､ｻ､\uE294｣\n",
         "引数は文字列で、長さの上限がありません。\n", Step::UndoEucAsCp932},
        // The bytes code page 932 could not read are lost: each character that had one is too.
        {"EUC-JP read as Shift-JIS, bytes lost", "､｢､､､ｦ､ｨ､ｪ｡｢ﾆ\uFFFDﾋﾜｸ\uFFFD､ﾎ･ﾆ･ｭ･ｹ･ﾈ\n",
         "あいうえお、\uFFFD本\uFFFDのテキスト\n", Step::UndoEucAsCp932},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Candidate best = Repair(c.bytes);
        EXPECT_EQ(best.text, c.text);
        ASSERT_FALSE(best.chain.empty());
        EXPECT_EQ(best.chain.back(), c.undo) << ChainName(best.chain);
    }
}

// What a misreading as code page 932 left of a subject line's Japanese: a character or two, or
// only the bytes before a lost one. What marks the misreading is where the U+FFFD stand (after
// a lead byte's character) and how half-width kana begin a word; the characters whose bytes
// were lost stay lost, but the garbage beside them goes.
TEST(Diagnose, ShortMisreadingsWithLostBytesAreUndone) {
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
        Step undo;
        bool eitherUndo = false; // both misreadings give the text
    } cases[] = {
        {"EUC-JP: a katakana begins the word", "tar - ･ﾆ\n", "tar - テ\n", Step::UndoEucAsCp932},
        {"EUC-JP: a sign begins the word", "sort ｡ｦ uniq\n", "sort ・ uniq\n",
         Step::UndoEucAsCp932},
        // (Read as UTF-8 with its last byte lost, "ﾈ" is lost as well.)
        {"EUC-JP: a kanji's second byte lost", "diff - ﾈ\uFFFD\n", "diff - \uFFFD\n",
         Step::UndoEucAsCp932, true},
        // Mostly kanji, so few marks of kana: what the kanji read as is what tells.
        {"EUC-JP: kanji with one kana", "ﾁｴﾂﾎ､ﾎｳｵﾍﾗ\n", "全体の概要\n", Step::UndoEucAsCp932},
        {"UTF-8: a kana's last byte lost", "Subject: 繝\uFFFD\n", "Subject: \uFFFD\n",
         Step::UndoUtf8AsCp932},
        {"UTF-8: two kanji's last bytes lost", "mail - 譁\uFFFD蟄\uFFFD\n", "mail - \uFFFD\uFFFD\n",
         Step::UndoUtf8AsCp932},
        // One hiragana shown as Windows-1252 whose middle byte 0x81 a browser dropped: "ã" then
        // a sign no language writes after it.
        {"UTF-8 as Windows-1252: one hiragana, its 0x81 dropped", "fsck(8)  ã¯\n",
         "fsck(8)  は\n", Step::UndoUtf8AsWindows1252},
        {"UTF-8 as Windows-1252: hiragana between ASCII words", "Ctrl-x ã¨ Ctrl-c\n",
         "Ctrl-x と Ctrl-c\n", Step::UndoUtf8AsWindows1252},
    };
    // UTF-8 shown as Windows-1252 with its undefined bytes dropped, read as Shift-JIS, gave the
    // mojibake of UTF-8 read as Shift-JIS (繧ｵ繝ｼ繝羂...): its kanji are UTF-8's lead bytes.
    for (const std::string garbled : {"ã‚µãƒ¼ãƒã®åå‰ã¨\n", "ãƒãƒ¼ãƒˆã‚’é–‹ã\n"}) {
        SCOPED_TRACE(garbled);
        const std::string text = Repair(garbled).text;
        EXPECT_EQ(text.find("繝"), std::string::npos) << text;
        EXPECT_EQ(text.find("繧"), std::string::npos) << text;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Candidate best = Repair(c.bytes);
        EXPECT_EQ(best.text, c.text);
        ASSERT_FALSE(best.chain.empty());
        if (!c.eitherUndo) {
            EXPECT_EQ(best.chain.back(), c.undo) << ChainName(best.chain);
        }
    }
}

// JIS whose ESC bytes a terminal swallowed, one character between "$B" and "(B" in a line of
// ASCII: the frame is the evidence, however little it holds. A "(B)" is a letter in brackets.
TEST(Diagnose, LostEscJisOfOneCharacter) {
    EXPECT_EQ(Repair("make_install - $B%((B\n").text, "make_install - エ\n");
    EXPECT_EQ(Repair("RFC 1468 $B$O(B JIS-\n").text, "RFC 1468 は JIS-\n");
    EXPECT_EQ(Repair("update-alternatives - $B%a(B\n").text, "update-alternatives - メ\n");
    EXPECT_EQ(Repair("if [ \"$B\" = yes ]; then echo $B(B)\n").text,
              "if [ \"$B\" = yes ]; then echo $B(B)\n");
}

// Base64 whose writer left off the padding: alone on its line, and as the last group of a block.
TEST(Diagnose, UnpaddedBase64) {
    EXPECT_EQ(Repair("5Lya6K2w44Gu5Lu2Cg\n").text, "会議の件\n");
    EXPECT_EQ(Repair("5Lya6K2w44Gu5Lu2CuOCiOOCjeOBl+OBj+OBiumhmOOBhOOBl+OBvuOBmeOAggrjgYLj\ngYQ\n").text,
              "会議の件\nよろしくお願いします。\nあい\n");
}

// A line of the alphabet too short to tell by its letters is base64 when it decodes to a line of
// text, line break and all; a word that decodes to anything else stays a word.
TEST(Diagnose, ShortBase64Line) {
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"ASCII", "cm1tb2QK\n", "rmmod\n"},
        {"padding before the line end, no soft break", "RklFTERTIAo=\n", "FIELDS \n"},
        {"EUC-JP of kanji that read as half-width kana in Shift-JIS", "sMqyvKTOtMqw18m9Cg==\n",
         "以下の簡易表\n"},
        {"quoted, the quote marks kept", "Taro wrote:\n> bmV0d29yCg==\n", "Taro wrote:\n> networ\n"},
        {"below a header", "Subject: x\n\nbmV0d29yCg==\n", "Subject: x\n\nnetwor\n"},
        // Half-width kana alone reads poorly as text; its escapes say what it is.
        {"JIS of half-width kana alone", "GyhJOF5BGyhCCg==\n", "ｸﾞﾁ\n"},
        {"a word", "SGVsbG8=\n", "SGVsbG8=\n"},
        {"a word, as long", "cGFzc3dvcmQ=\n", "cGFzc3dvcmQ=\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Repair(c.bytes).text, c.text);
    }
}

TEST(Diagnose, CleanTextIsLeftAlone) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"Shift-JIS",
         "\x89\xEF\x8B"
         "c\x82\xCD\x96\xBE\x93\xFA\x82\xCC\x8C\xDF\x8C\xE3\x8EO\x8E\x9E\x82\xA9\x82\xE7\x82\xC5"
         "\x82\xB7\x81"
         "B\r\n"},
        {"UTF-8", kLetter},
        {"ASCII", "Dear all,\nthe meeting is at 3 pm.\n"},
        {"\"=\" in prose and code", "Set x=1 and y = 2; a==b.\nprice=3D? no, 3 dollars.\n"},
        {"a base64-looking word", "The key is QmFzZTY0IGxvb2tz and it stays.\n"},
        // Read as a quoted-printable soft break, the "=" took the line end with it.
        {"one \"=\" before a line end", "Total: 100=\nnext\n"},
        {"\"$B\" in a shell line", "echo $BOOK $B (B) done\n"},
        {"Shift-JIS holding \"=1B\" and \"$B\"",
         "\x89\xEF\x8B"
         "c =1B $B\n"},
        {"empty", ""},
        {"only line breaks", "\r\n\r\n"},
        {"half-width kana, as phones write it", "\xB6\xC0\xB6\xC5\x82\xC5\x82\xB7\r\n"},
        // Half-width kana alone in UTF-8 is EUC-JP read as code page 932 only when it shows the
        // marks of EUC-JP kana: undone, any of it reads as kanji of some sort.
        {"half-width kana alone, UTF-8", "ｱｲｳｴｵｶｷｸｹｺ\n"},
        {"half-width kana alone with commas, UTF-8", "ﾃｽﾄ､ｶﾀｶﾅ､ﾒｰﾙ\n"},
        {"half-width kana after an ASCII word and a comma, UTF-8", "Windows､ﾒｰﾙ ｶﾞｲﾄﾞ\n"},
        {"half-width words, UTF-8", "ｲﾝｽﾄｰﾙ ﾌｧｲﾙｼｽﾃﾑ ｲﾝﾀｰﾌｪｰｽ\n"},
        // Valid UTF-8 in other languages: read as EUC-JP or Shift-JIS each gave kanji soup.
        {"German name", "Zürich\n"},
        {"French", "naïve façade, résumé\n"},
        {"Portuguese", "São Paulo é ótimo\n"},
        {"Cyrillic", "Шлезвиг-Гольштейн\n"},
        {"a short word that is Shift-JIS read as Windows-1252 too", "Ça va\n"},
        {"the florin sign", "Prijs: ƒ 10,- per stuk; ƒx en ƒ(x)\n"},
        {"Greek", "Καλημέρα σας\n"},
        {"Vietnamese", "Tiếng Việt có dấu\n"},
        {"Korean", "안녕하세요\n"},
        // Read as UTF-16 without a byte-order mark, these few bytes were a kanji and two signs,
        // and that reading won though it reads as no text.
        {"a few bytes of no set that UTF-16 reads", "hi \x9D!\n"},
        // "ã" before a quotation mark, a dash or an ellipsis is Portuguese, not hiragana.
        {"Portuguese before a quotation mark and an ellipsis", "“maçã” e então…\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Candidate> candidates = Diagnose(c.bytes);
        ASSERT_FALSE(candidates.empty());
        EXPECT_TRUE(candidates.front().unchanged) << ChainName(candidates.front().chain);
        EXPECT_TRUE(candidates.front().chain.empty());
    }
}

// Shift-JIS whose bytes a single-byte set reads only with C1 controls (where ISO-8859 has them,
// or where Windows leaves a code undefined: "ー" is 0x81 0x5B) is Shift-JIS, however little of it
// a line of ASCII holds.
TEST(Diagnose, ShiftJisIsNoSingleByteTextWithControls) {
    const std::vector<Candidate> candidates =
        Diagnose("/proc/slabinfo - \x83J\x81[\x83l\x83\x8B sla\necho $B$C\n");
    ASSERT_FALSE(candidates.empty());
    EXPECT_TRUE(candidates.front().singleByte.empty()) << candidates.front().singleByte;
    EXPECT_EQ(candidates.front().text, "/proc/slabinfo - カーネル sla\necho $B$C\n");
}

// `utf8` written in the single-byte charset `label`.
std::string Legacy(const char* label, const std::string& utf8) {
    std::string out(utf8.size() * 2 + 8, '\0');
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_convert(label, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                   utf8.data(), static_cast<int32_t>(utf8.size()), &err);
    EXPECT_TRUE(U_SUCCESS(err)) << label;
    out.resize(static_cast<std::size_t>(std::max<int32_t>(n, 0)));
    return out;
}

// Clean European text in the single-byte sets mail used before UTF-8, unlabelled, is left as it
// is and reads as that text: as Shift-JIS or EUC-JP it came out as kana and kanji soup.
TEST(Diagnose, SingleByteTextIsLeftAlone) {
    const struct {
        const char* label;
        const char* text;
    } cases[] = {
        {"windows-1252", "Zürich ist schön\n"},
        {"windows-1252", "Año nuevo\n"},
        {"windows-1252", "Réunion à 15 h, ça va ?\n"},
        {"windows-1252", "Die Prüfung der Größe schlägt fehl, wenn die Datei gelöscht wurde.\n"
                         "Bitte überprüfen Sie die Einstellungen.\n"},
        {"windows-1252", "São Paulo é ótimo; a reunião começa às nove.\n"},
        {"ISO-8859-1", "Smørrebrød og æbleskiver på søndag\n"},
        {"windows-1250", "Zażółć gęślą jaźń\n"},
        {"windows-1250", "Příliš žluťoučký kůň úpěl ďábelské ódy.\n"},
        {"ISO-8859-2", "Źródło: książka, część pierwsza\n"},
        {"windows-1250", "Árvíztűrő tükörfúrógép\n"},
        {"windows-1251", "Привет, как дела?\n"},
        {"windows-1251", "Отчёт\n"},
        {"windows-1251", "Программа выводит список файлов в каталоге и их размер.\n"
                         "Без параметров используется текущий каталог.\n"},
        {"KOI8-R", "Привет, как дела?\n"},
        {"KOI8-R", "Программа выводит список файлов в каталоге.\n"},
        {"ISO-8859-7", "Καλημέρα κόσμε\n"},
        {"ISO-8859-7", "Το πρόγραμμα εμφανίζει τα αρχεία του καταλόγου.\n"},
        // Quotation marks and apostrophes are text, however many: they were read as no text,
        // or as the letters another set has there ("Ťjať" for «ja»).
        {"windows-1252", "Välj ”ja”, ”nej” eller ”kanske”.\n"},
        {"windows-1252", "Wählen Sie »a«, »b« oder »c«.\n"},
        {"windows-1252", "Velg («ja») for å lagre.\n"},
        {"windows-1252", "Skriv «-» for standard inndata.\n"},
        {"windows-1252", "De programma´s zijn geïnstalleerd.\n"},
        // The sister sets: no language writes "ą" among "ě" and "í", nor "ø" beside "è".
        {"ISO-8859-2", "Větší soubory, menší šance.\n"},
        {"windows-1250", "Pořadí členů se mění.\n"},
        // ...and where each set's letters are some language's ("elérhetõ" fits Portuguese,
        // "uľivatele" Slovak, "Poèet souborù" Italian), the one whose letters follow one another
        // as in a language; a name of another language among the text's own words too.
        {"ISO-8859-2", "A fájl elérhető a szerveren.\n"},
        {"windows-1250", "Hibás bemenet, próbáld újra később.\n"},
        {"ISO-8859-2", "Jméno uživatele je povinné.\n"},
        {"windows-1250", "Počet souborů\n"},
        {"windows-1250", "Kontakt: Mr. Dvořák, Praha\n"},
        {"windows-1252", "Bruk «read-only»-modus.\n"},
        // Words in capitals are text ("ΑΡΧΕΙΟ" is "аявеио" in KOI8-R, "ФАЙЛ" is "тюик").
        {"windows-1251", "--output=ФАЙЛ\n"},
        {"ISO-8859-7", "--file=ΑΡΧΕΙΟ\n"},
        // The dashes, the ellipsis and the euro sign of the Windows sets, with no letter beyond
        // ASCII: they were Shift-JIS lead bytes, lost as U+FFFD ("10 Ђ" for the euro).
        {"windows-1252", "Das ist gut – sehr gut.\n"},
        {"windows-1252", "Bitte warten…\n"},
        {"windows-1252", "Preis: 10 €\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.text);
        const std::string bytes = Legacy(c.label, c.text);
        std::vector<Candidate> candidates = Diagnose(bytes);
        ASSERT_FALSE(candidates.empty());
        const Candidate& best = candidates.front();
        EXPECT_TRUE(best.unchanged) << ChainName(best.chain);
        EXPECT_EQ(best.text, c.text);
        EXPECT_NE(best.whatEn.find("reads as"), std::string::npos) << best.whatEn;
    }
    // Japanese in the legacy sets is still read as Japanese, however short.
    const struct {
        const char* label;
        const char* text;
    } japanese[] = {
        {"EUC-JP", "日本\n"},
        {"EUC-JP", "こんにちは、元気ですか。\n"},
        {"Shift_JIS", "テスト\n"},
        {"Shift_JIS", "会議は明日の午後三時からです。\n"},
        // One kana among ASCII: "‚Æ" and "ƒf" are no words of any language.
        {"Shift_JIS", "make install と\n"},
        {"Shift_JIS", "see README を\n"},
        {"Shift_JIS", "Re: ls - デ\n"},
    };
    for (const auto& c : japanese) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.text);
        EXPECT_EQ(Diagnose(Legacy(c.label, c.text)).front().text, c.text);
    }
}

// What no reading makes better is left as it is, and the diagnosis says why; a repair is never
// further from text than its input.
TEST(Diagnose, NoHarmWhereNothingReadsBetter) {
    std::string lost; // EUC-JP once read as UTF-8: little but U+FFFD is left
    for (int i = 0; i < 12; ++i)
        lost += "\xEF\xBF\xBD";
    lost += " 12\n";
    std::vector<Candidate> candidates = Diagnose(lost);
    ASSERT_FALSE(candidates.empty());
    EXPECT_TRUE(candidates.front().unchanged) << ChainName(candidates.front().chain);
    EXPECT_EQ(candidates.front().text, lost);
    EXPECT_FALSE(candidates.front().plausible);

    // French that is also Shift-JIS read as Windows-1252 ("ﾇa va"): weighed, and refused.
    candidates = Diagnose("Ça va\n");
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_TRUE(candidates.front().unchanged);
    EXPECT_NE(candidates.front().whatEn.find("Left as it is"), std::string::npos);
    EXPECT_NE(candidates.front().whatJa.find("元のまま"), std::string::npos);
}

// Each candidate says whether it reads as text, so that only those are offered.
TEST(Diagnose, CandidatesSayWhetherTheyArePlausible) {
    std::vector<Candidate> candidates = Diagnose("‚æ‚ë‚µ‚­‚¨Šè‚¢‚µ‚Ü‚·\n");
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_FALSE(candidates.front().unchanged);
    EXPECT_TRUE(candidates.front().plausible);
    const auto keep = std::find_if(candidates.begin(), candidates.end(),
                                   [](const Candidate& c) { return c.unchanged; });
    ASSERT_NE(keep, candidates.end());
    EXPECT_FALSE(keep->plausible);
    EXPECT_TRUE(Diagnose("Zürich\n").front().plausible);
}

// The readings weighed on the head of a long text, each run over the whole of it on request: the
// text and count the diagnosis gives when asked for all of them whole.
TEST(Diagnose, WholeTextOfAnyCandidateIsItsRepairOfTheWholeInput) {
    for (const GarbleCase& g : kGarbles) {
        SCOPED_TRACE(g.what);
        std::string bytes;
        while (bytes.size() < 64 * 1024)
            bytes += g.bytes;
        // Quoted, every line: read without its quote marks, which go back on.
        std::string quoted = "> ";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            quoted += bytes[i];
            if (bytes[i] == '\n' && i + 1 < bytes.size())
                quoted += "> ";
        }
        for (const std::string& input : {bytes, quoted}) {
            DiagnoseOptions all;
            all.textsWithin = 1e9;
            const std::vector<Candidate> whole = Diagnose(input, all);
            const std::vector<Candidate> heads = Diagnose(input);
            ASSERT_EQ(whole.size(), heads.size());
            for (std::size_t i = 0; i < whole.size(); ++i) {
                SCOPED_TRACE(ChainName(whole[i].chain));
                std::size_t invalid = 0;
                EXPECT_EQ(WholeText(heads[i], input, invalid), whole[i].text);
                EXPECT_EQ(invalid, whole[i].invalid);
            }
        }
    }
}

// The head of a long input whose last part is streamed past it: the same choice, each part where
// it was, and the text of the parts before the last.
TEST(Diagnose, WithoutTheLastPartsTextTheChoiceIsTheSame) {
    std::vector<std::string> inputs;
    for (const GarbleCase& g : kGarbles)
        inputs.push_back(g.bytes);
    inputs.push_back("Subject: =?iso-2022-jp?b?GyRCMnE1RCRON28bKEI=?=\n\n"
                     "GyRCMnE1RCRPTEBGfCROOGE4ZTswO34kKyRpJEckOSEjGyhCChskQiRoJG0kNyQvJCo0aiQkJDck\n"
                     "XiQ5ISMbKEIK\n");
    inputs.push_back("\x1B$B2q5D$N7o\x1B(B\n\x82\xE6\x82\xEB\x82\xB5\x82\xAD\n");
    inputs.push_back("Gr\xFC\xDF" "e aus Z\xFCrich\n");
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        DiagnoseOptions head;
        head.truncated = true;
        const std::vector<Candidate> all = Diagnose(input, head);
        head.lastPartText = false;
        const std::vector<Candidate> some = Diagnose(input, head);
        ASSERT_EQ(all.size(), some.size());
        const Candidate& best = all.front();
        EXPECT_EQ(some.front().text, best.text.substr(0, best.parts.back().outBegin));
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(some[i].chain, all[i].chain);
            EXPECT_EQ(some[i].score, all[i].score);
            EXPECT_EQ(some[i].unchanged, all[i].unchanged);
            EXPECT_EQ(some[i].whatEn, all[i].whatEn);
            ASSERT_EQ(some[i].parts.size(), all[i].parts.size());
            for (std::size_t k = 0; k < all[i].parts.size(); ++k) {
                EXPECT_EQ(some[i].parts[k].inBegin, all[i].parts[k].inBegin);
                EXPECT_EQ(some[i].parts[k].inEnd, all[i].parts[k].inEnd);
                EXPECT_EQ(some[i].parts[k].outBegin, all[i].parts[k].outBegin);
                EXPECT_EQ(some[i].parts[k].chain, all[i].parts[k].chain);
                EXPECT_EQ(some[i].parts[k].singleByte, all[i].parts[k].singleByte);
            }
        }
    }
}

// Mojibake in some lines or words of a clean text: only those are undone.
TEST(Diagnose, MojibakeUndoneWhereItStands) {
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        // Read whole as Shift-JIS, the clean new part became "莠�隗｣..." before.
        {"a clean reply quoting mojibake",
         "了解しました。\n\n> ä¼šè\xC2\xAD°ã\xC2\x81¯æ˜Žæ—¥ã\xC2\x81§ã\xC2\x81™ã€‚\n",
         "了解しました。\n\n> 会議は明日です。\n"},
        {"a stretch inside clean Japanese",
         "会議の件ですが、æ˜Žæ—¥ã\xC2\x81®å\xC2\x8D\xCB\x86å¾Œからでお願いします。\n",
         "会議の件ですが、明日の午後からでお願いします。\n"},
        {"an apostrophe in English", "It’s fine, itâ€™s done.\n", "It’s fine, it’s done.\n"},
        // "°" is a Windows-1252 character too, and no UTF-8 starts with its byte.
        {"a sign of Windows-1252 just before the stretch",
         "方位: 315°æ–¹å\xC2\x90‘ã\xC2\x81¸æ—‹å›ž。\n", "方位: 315°方向へ旋回。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Candidate best = Repair(c.bytes);
        EXPECT_EQ(best.text, c.text);
        EXPECT_FALSE(best.unchanged);
    }
}

// UTF-16 without a byte-order mark: its Japanese has few zero bytes to give it away.
TEST(Diagnose, Utf16WithoutMark) {
    const std::string le = Bytes(
        "\x1A\x4F\x70\x8B\x6F\x30\x0E\x66\xE5\x65\x6E\x30\x48\x53\x8C\x5F\x09\x4E\x42\x66\x4B"
        "\x30\x89\x30\x67\x30\x59\x30\x02\x30\x0A\x00\x88\x30\x8D\x30\x57\x30\x4F\x30\x4A\x30"
        "\x58\x98\x44\x30\x57\x30\x7E\x30\x59\x30\x02\x30\x0A\x00");
    std::string be = le;
    for (std::size_t i = 0; i + 1 < be.size(); i += 2)
        std::swap(be[i], be[i + 1]);
    EXPECT_EQ(Repair(le).text, kLetter);
    EXPECT_EQ(Repair(be).text, kLetter);
    // Short, with enclosed and squared forms, which count as Japanese too.
    EXPECT_EQ(Repair(Bytes("\x31\x32\xb5\x30\xf3\x30\xd7\x30\xeb\x30\x01\x30\x04\x7d\x33\x00\x14\x33\x0a\x00")).text,
              "㈱サンプル、約3㌔\n");
    EXPECT_EQ(Repair("Gk9wi28wDmblZW4wSFOMXwlOQmZLMIkwZzBZMAIwCgCIMI0wVzBPMEowWJhEMFcwfjBZMAIwCgA=\n")
                  .text,
              kLetter);
}

// Two garbles in one text: each part is repaired by its own chain, the rest left as it is.
TEST(Diagnose, PartsRepairedEachByItsOwnChain) {
    const struct {
        const char* what;
        std::string bytes;
        std::string expected;
        std::size_t repairedParts;
    } cases[] = {
        {"encoded-word header above a base64 body",
         "Subject: =?iso-2022-jp?b?GyRCMnE1RCRON28bKEI=?=\nContent-Transfer-Encoding: base64\n\n"
         "GyRCMnE1RCRPTEBGfCROOGE4ZTswO34kKyRpJEckOSEjGyhCChskQiRoJG0kNyQvJCo0aiQkJDck\n"
         "XiQ5ISMbKEIK\n",
         "Subject: 会議の件\nContent-Transfer-Encoding: base64\n\n" + kLetter, 2},
        {"a quoted base64 block between plain lines",
         "On Monday you wrote:\n"
         "> ie+LY4LNlr6T+oLMjN+M445Pjp6CqYLngsWCt4FCCoLmguuCtYKtgqiK6IKigrWC3IK3gUIK\n"
         "Thanks.\n",
         "On Monday you wrote:\n> 会議は明日の午後三時からです。\n> よろしくお願いします。\n"
         "Thanks.\n",
         1},
        // The second block is the first again, the third the same unquoted.
        {"one base64 block three times",
         "> ie+LY4LNlr6T+oLMjN+M445Pjp6CqYLngsWCt4FCCoLmguuCtYKtgqiK6IKigrWC3IK3gUIK\n"
         "said:\n"
         "> ie+LY4LNlr6T+oLMjN+M445Pjp6CqYLngsWCt4FCCoLmguuCtYKtgqiK6IKigrWC3IK3gUIK\n"
         "and:\n"
         "ie+LY4LNlr6T+oLMjN+M445Pjp6CqYLngsWCt4FCCoLmguuCtYKtgqiK6IKigrWC3IK3gUIK\n",
         "> 会議は明日の午後三時からです。\n> よろしくお願いします。\nsaid:\n"
         "> 会議は明日の午後三時からです。\n> よろしくお願いします。\nand:\n" + kLetter,
         3},
        // Blank lines go with the block before them when the text is cut; base64 skips them.
        {"blank lines before, between and after base64 blocks",
         "\n \n"
         "ie+LY4LNlr6T+oLMjN+M445Pjp6CqYLngsWCt4FCCoLmguuCtYKtgqiK6IKigrWC3IK3gUIK\r\n"
         "\r\n"
         "GyRCMnE1RCRPTEBGfCROOGE4ZTswO34kKyRpJEckOSEjGyhCChskQiRoJG0kNyQvJCo0aiQkJDck\r\n"
         "XiQ5ISMbKEIK\r\n"
         "\r\n\t\r\n",
         "\n \n会議は明日の午後三時からです。\nよろしくお願いします。\n\n" + kLetter + "\n\t\n", 2},
        {"a blank line between blocks quoted differently",
         "> ie+LY4LNlr6T+oLMjN+M445Pjp6CqYLngsWCt4FCCoLmguuCtYKtgqiK6IKigrWC3IK3gUIK\n"
         "\n"
         ">> ie+LY4LNlr6T+oLMjN+M445Pjp6CqYLngsWCt4FCCoLmguuCtYKtgqiK6IKigrWC3IK3gUIK\n",
         "> 会議は明日の午後三時からです。\n> よろしくお願いします。\n\n"
         ">> 会議は明日の午後三時からです。\n>> よろしくお願いします。\n",
         2},
        {"JIS lines above Shift-JIS lines",
         "\x1B$B2q5D$N7o\x1B(B\n"
         "\x82\xE6\x82\xEB\x82\xB5\x82\xAD\n",
         "会議の件\nよろしく\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Candidate best = Repair(c.bytes);
        EXPECT_FALSE(best.unchanged);
        EXPECT_EQ(Lf(best.text), c.expected);
        std::size_t repaired = 0;
        for (const auto& p : best.parts) {
            EXPECT_LE(p.inBegin, p.inEnd);
            EXPECT_LE(p.outEnd, best.text.size());
            repaired += p.chain.empty() ? 0 : 1;
        }
        EXPECT_EQ(repaired, c.repairedParts);
        EXPECT_EQ(best.parts.back().inEnd, c.bytes.size());
    }
}

TEST(Diagnose, ScoreRanksProseAboveNoise) {
    const std::string prose = "会議は明日の午後三時からです。よろしくお願いします。";
    const std::string mojibake = "莨夊ｭｰ縺ｯ譏取律縺ｮ蜊亥ｾ御ｸ画凾縺九ｉ縺ｧ縺";
    const std::string latin = "‰ï‹c‚Í–¾“ú‚ÌŒßŒãŽO";
    const std::string base64 = "GyRCMnE1RCRPTEBGfCROOGE4ZTswO34kKyRpJEckOSEjGyhCChsk";
    const std::string english = "The meeting is tomorrow at three in the afternoon.";
    EXPECT_GT(ScoreText(prose), ScoreText(english));
    EXPECT_GT(ScoreText(english), 0.3);
    EXPECT_LT(ScoreText(mojibake), 0.0);
    EXPECT_LT(ScoreText(latin), 0.0);
    EXPECT_LT(ScoreText(base64), 0.0);
    EXPECT_LT(ScoreText("\xEF\xBF\xBD\xEF\xBF\xBD\x01\x02"), -1.0);
    EXPECT_EQ(ScoreText(""), 0.0);
}

// A long input streams through the chosen chain: cut anywhere, the result is the whole run's.
TEST(ChainDecoder, StreamedEqualsWhole) {
    for (const auto& c : kGarbles) {
        SCOPED_TRACE(c.what);
        std::string whole;
        ASSERT_TRUE(RunChain(c.chain, c.bytes, whole));
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            ChainDecoder decoder(c.chain);
            std::string out;
            decoder.Feed(std::string_view(c.bytes).substr(0, cut), out);
            decoder.Feed(std::string_view(c.bytes).substr(cut), out);
            decoder.Finish(out);
            ASSERT_EQ(out, whole) << "cut at " << cut;
        }
    }
}

} // namespace
} // namespace kevo
