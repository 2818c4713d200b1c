/*
 * Exercises the INI profile from raw bytes to saved file: parsing, lookup, editing, serializing,
 * and the load and save of the recent file list and the preview page count on top of it. Most
 * tests place exact bytes in a temporary directory or in a string, run the code, and compare the
 * exact bytes that come out. Two promises recur: content the program does not own survives a save,
 * and whatever is written reads back to the same values and the same bytes. Damaged input, special
 * files, failing writes and the choice of the default path are covered as well.
 */
#include "ProfileFile.h"

#include "AtomicFile.h"
#include "RecentFileList.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kevo;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Gives each test a fresh directory, so tests that all use the name kevo.INI cannot see one
// another's files.
class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kevo-profile-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // is copied to m_dir only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // The hook is static and outlives the fixture. A test that sets it and then stops at a
        // failed ASSERT would otherwise make the writes of later tests fail too.
        AtomicFileWriter::s_writeFault = nullptr;
        std::error_code ec;
        // The overload with an error code does not throw on a file system error, so a failed
        // cleanup cannot hide the test's own result.
        fs::remove_all(m_dir, ec);
    }

    // Only joins the names and creates nothing, so a test can also ask for a path whose folders do
    // not exist yet.
    std::string PathOf(const std::string& name) const { return m_dir + "/" + name; }

    void WriteRaw(const std::string& path, const std::string& bytes) const {
        // Binary mode keeps CR, LF and zero bytes as given. The temporary stream closes at the end
        // of the statement, so the bytes are in the file before the next call reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A file that cannot be opened gives "", the same as an empty one.
    std::string ReadRaw(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::string m_dir;
};

// Every line ends in CR LF and is a header, a key with a value, or blank: what a clean file is.
void ExpectClean(const std::string& bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "last line without CR LF";
        const std::string raw = bytes.substr(pos, end - pos);
        // The s suffix keeps the zero byte in the search set, where a plain literal would end
        // before it. As raw stops at the first CR LF, a CR or LF found here stands alone.
        EXPECT_EQ(raw.find_first_of("\r\n\0"s), std::string::npos) << raw;
        // For a line of blanks only, find_first_not_of returns npos, which substr would reject
        // with an exception. The minimum turns it into raw.size(), which gives an empty line.
        const std::string line = raw.substr(std::min(raw.find_first_not_of(" \t"), raw.size()));
        EXPECT_TRUE(line.empty() || line[0] == '[' || line[0] == ';' || line[0] == '#' ||
                    line.find('=') != std::string::npos)
            << line;
        pos = end + 2;
    }
}

} // namespace

TEST_F(ProfileFileTest, ExitRewritesTheListAndKeepsTheRest) {
    const std::string path = PathOf("kevo.INI");
    WriteRaw(path, "; written by hand\r\n"
                   "[Other]\r\n"
                   "A=1\r\n"
                   "\r\n"
                   "[Recent File List]\r\n"
                   "File1=/old/x.txt\r\n"
                   "File2=/old/y.txt\r\n"
                   "File3=/old/z.txt\r\n"
                   "[Settings]\r\n"
                   "Other=keep\r\n"
                   "PreviewPages=2\r\n"
                   "[Tail]\r\n"
                   "B=\" spaced \"\r\n");
    CRecentFileList list;
    // Starts at a value no load should give, so the check below proves that the load set it.
    int pages = -1;
    LoadStdProfileSettings(path, list, pages);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "/old/x.txt");
    EXPECT_EQ(pages, 2);

    // The list goes from x, y, z to z, x, y, because adding a known path moves it to the front.
    // Removing index 1 then drops x, and the new path goes in front of z and y.
    list.Add("/old/z.txt");
    list.Remove(1); // x.txt, now second
    list.Add("/new/a b.txt");
    // Another program adds a section while the editor runs.
    std::ofstream(path, std::ios::binary | std::ios::app) << "[Later]\r\nL=1\r\n";
    std::string error;
    // The save has to work from the file as it is now. Writing back what was loaded earlier would
    // lose [Later].
    ASSERT_TRUE(SaveStdProfileSettings(path, list, 1, error)) << error;
    // [Settings] is edited where it stands, but the list's section is removed and built anew, so
    // it moves from the middle to the end, behind [Later].
    EXPECT_EQ(ReadRaw(path), "; written by hand\r\n"
                             "[Other]\r\n"
                             "A=1\r\n"
                             "\r\n"
                             "[Settings]\r\n"
                             "Other=keep\r\n"
                             "PreviewPages=1\r\n"
                             "[Tail]\r\n"
                             "B=\" spaced \"\r\n"
                             "[Later]\r\n"
                             "L=1\r\n"
                             "[Recent File List]\r\n"
                             "File1=/new/a b.txt\r\n"
                             "File2=/old/z.txt\r\n"
                             "File3=/old/y.txt\r\n");
}

TEST_F(ProfileFileTest, MissingFileGivesDefaultsAndTheFirstExitCreatesIt) {
    const std::string path = PathOf("config/sub/kevo.INI");
    CProfileFile profile(path);
    // A failed load leaves an empty profile that can still be queried, which is how the defaults
    // below come about.
    EXPECT_FALSE(profile.Load());
    CRecentFileList list;
    list.ReadList(profile);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(LoadPreviewPages(profile), 0);

    std::string error;
    ASSERT_TRUE(SaveStdProfileSettings(path, list, 0, error)) << error;
    EXPECT_EQ(ReadRaw(path), ""); // an empty list and no page count: nothing to write

    list.Add("/a&b.txt");
    ASSERT_TRUE(SaveStdProfileSettings(path, list, 0, error)) << error;
    EXPECT_EQ(ReadRaw(path), "[Recent File List]\r\nFile1=/a&b.txt\r\n");
    struct stat st;
    ASSERT_EQ(stat(PathOf("config").c_str(), &st), 0);
    // Folders made by the save are open to their owner only. The mask removes the file type bits
    // from st_mode before comparing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProfileFileTest, ValuesKeepEveryByte) {
    // Reading trims outer blanks and removes one pair of outer quotes, so such values survive only
    // if writing adds a pair of its own. The value "quoted", quotes included, needs two quotes on
    // each side in the file to come back with one.
    const std::vector<std::string> values = {
        "/home/a/mail box/x.txt",
        " leading and trailing ",
        "\t/tab first",
        "/home/\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB/\xE5\x8F\x97\xE4\xBF\xA1.txt",
        "/tmp/a&b&&c.txt",
        "-p",
        "\"quoted\"",
        "'single'",
        "\"",
        "a=b=c",
        ";not a comment",
        "[not a section]",
        "/bytes/\xFF\xFE\x80.txt",
        "",
    };
    CProfileFile profile;
    // All the values share one section, so a value that broke out of its line would also disturb
    // its neighbours.
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE(profile.SetString("S", "K" + std::to_string(i), values[i])) << values[i];
    CProfileFile reread;
    reread.Parse(profile.Serialize());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(reread.GetString("S", "K" + std::to_string(i)), values[i]);
    ExpectClean(profile.Serialize());
}

TEST_F(ProfileFileTest, RefusesWhatALineCannotHold) {
    CProfileFile profile;
    EXPECT_FALSE(profile.SetString("S", "K", "/tmp/a\nb.txt"));
    EXPECT_FALSE(profile.SetString("S", "K", "/tmp/a\rb.txt"));
    // The length is given because the constructor would otherwise stop at the zero byte and pass a
    // plain "a".
    EXPECT_FALSE(profile.SetString("S", "K", std::string("a\0b", 3)));
    // These names would not read back as themselves: the bracket would close the header early, and
    // "K=1" would be split at its first equals sign into key K with value "1=v".
    EXPECT_FALSE(profile.SetString("S]", "K", "v"));
    EXPECT_FALSE(profile.SetString("S", "K=1", "v"));
    EXPECT_FALSE(profile.SetString("S", "", "v"));
    // A refused call leaves nothing behind, not even an empty [S] header.
    EXPECT_EQ(profile.Serialize(), "");
}

TEST_F(ProfileFileTest, ReadsAsTheWindowsProfileFunctionsDo) {
    struct Case {
        const char* description;
        std::string text;
        const char* section;
        const char* key;
        // nullopt means that the key was not found, which differs from a key that is present with
        // an empty value.
        std::optional<std::string> value;
    };
    // Lookup settles on the first section of the wanted name and does not go on to a later one,
    // even when the key is missing from the first. Within that section the first matching key
    // wins.
    const std::vector<Case> cases = {
        {"names without regard to case", "[recent file LIST]\r\nfile1=/a\r\n", "Recent File List",
         "File1", "/a"},
        {"blanks around names and value", "  [ S ]  \r\n  K  =  v w  \r\n", "S", "K", "v w"},
        {"first of duplicate keys", "[S]\r\nK=1\r\nK=2\r\n", "S", "K", "1"},
        {"first of duplicate sections", "[S]\r\nK=1\r\n[S]\r\nK=2\r\n", "S", "K", "1"},
        {"key only in the later duplicate section is not seen", "[S]\r\n[S]\r\nK=2\r\n", "S", "K",
         std::nullopt},
        {"LF line ends", "[S]\nK=1\n", "S", "K", "1"},
        {"CR line ends", "[S]\rA=0\rK=1\r", "S", "K", "1"},
        {"no line end at the end", "[S]\r\nK=1", "S", "K", "1"},
        {"byte order mark", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "K", "1"},
        {"quotes removed once", "[S]\r\nK=\"\"x\"\"\r\n", "S", "K", "\"x\""},
        {"unmatched quote kept", "[S]\r\nK=\"x\r\n", "S", "K", "\"x"},
        {"empty value", "[S]\r\nK=\r\n", "S", "K", ""},
        {"comment is no key", "[S]\r\n;K=1\r\n", "S", "K", std::nullopt},
        {"key before any section is in none", "K=1\r\n[S]\r\n", "S", "K", std::nullopt},
        {"missing section", "[T]\r\nK=1\r\n", "S", "K", std::nullopt},
        {"header without closing bracket", "[S\r\nK=1\r\n", "S", "K", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        CProfileFile profile;
        profile.Parse(c.text);
        EXPECT_EQ(profile.GetString(c.section, c.key), c.value);
    }
}

TEST_F(ProfileFileTest, SettingAKeyReplacesTheFirstAndDropsDuplicates) {
    CProfileFile profile;
    profile.Parse("[S]\r\nA=1\r\nK=old\r\n; note\r\nK=dup\r\n\r\n[T]\r\nX=1\r\n");
    ASSERT_TRUE(profile.SetString("s", "k", "new")); // the file's spelling of the names stays
    ASSERT_TRUE(profile.SetString("S", "B", "2"));
    ASSERT_TRUE(profile.SetString("U", "C", "3"));
    // K=old changes in place and its duplicate K=dup disappears, while the comment between them
    // stays. B goes in before the blank line that separates [S] from [T], and the unknown section
    // U is appended at the end.
    EXPECT_EQ(profile.Serialize(),
              "[S]\r\nA=1\r\nK=new\r\n; note\r\nB=2\r\n\r\n[T]\r\nX=1\r\n[U]\r\nC=3\r\n");
}

TEST_F(ProfileFileTest, NumbersAndThePageCount) {
    struct Case {
        const char* value;
        int number;
        int pages;
    };
    // A number is read from its leading digits and clamped to the range of int, so "12abc" gives
    // 12 and the long run of nines gives INT_MAX. The page count keeps 1 and 2 and turns 12, -1
    // and INT_MAX into 0.
    const std::vector<Case> cases = {
        {"2", 2, 2},   {"1", 1, 1},   {"0", 0, 0},  {"12abc", 12, 0},
        {"abc", 0, 0}, {"-1", -1, 0}, {"+2", 2, 2}, {"99999999999999999999", INT_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CProfileFile profile;
        profile.Parse(std::string("[Settings]\r\nPreviewPages=") + c.value + "\r\n");
        // The default 7 occurs in no row, so the 0 for "abc" shows that a key without digits
        // counts as 0 and does not fall back to the default.
        EXPECT_EQ(profile.GetInt("Settings", "PreviewPages", 7), c.number);
        EXPECT_EQ(LoadPreviewPages(profile), c.pages);
    }
    CProfileFile profile;
    EXPECT_EQ(profile.GetInt("Settings", "PreviewPages", 7), 7);
    // Zero is what a missing key already reads as, so storing it adds neither key nor section.
    StorePreviewPages(profile, 0);
    EXPECT_EQ(profile.Serialize(), "");
    StorePreviewPages(profile, 2);
    EXPECT_EQ(profile.Serialize(), "[Settings]\r\nPreviewPages=2\r\n");
}

TEST_F(ProfileFileTest, CorruptFilesGiveDefaultsAndAreWrittenClean) {
    // The fixed seed yields the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(6);
    std::string binary(4096, '\0');
    for (char& b : binary)
        b = char(rng());
    std::string huge = "[Keep]\r\nK=v\r\n[Recent File List]\r\nFile1=/a.txt\r\n";
    // The filler alone is as long as the size limit, so [Late] lies beyond it whatever the limit
    // is, while the sections in front are still read.
    huge += std::string(CProfileFile::kMaxFileSize, 'x');
    huge += "\r\n[Late]\r\nL=1\r\n";

    struct Case {
        const char* description;
        std::string bytes;
        std::vector<std::string> list; // read from the damaged file
        bool keepsOtherSection;        // "[Keep]" K=v survives the rewrite
    };
    const std::vector<Case> cases = {
        {"binary bytes", binary, {}, false},
        {"binary bytes around good sections",
         binary + "\r\n[Keep]\r\nK=v\r\n" + binary + "\n[Recent File List]\nFile1=/a.txt\n",
         {"/a.txt"},
         true},
        {"zero bytes in lines and a header",
         "[Ke\0ep]\r\nK=v\r\nJ\0=1\r\n[Recent File List]\r\nFile1=/a.txt\r\n"s,
         {"/a.txt"},
         true},
        {"larger than we read", huge, {"/a.txt"}, true},
        {"no sections at all", "just some text\r\nmore\r\n", {}, false},
        {"list with gaps, a duplicate in another case, keys past 16",
         "[Keep]\rK=v\r[Recent File List]\rFile3=/b.txt\rFile1=/a.txt\rFile5=/A.TXT\r"
         "File17=/c.txt\rFile2=\r",
         {"/a.txt", "/b.txt"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const std::string path = PathOf("kevo.INI");
        WriteRaw(path, c.bytes);
        CProfileFile profile(path);
        // Damage is not a load failure. Load returns true once the bytes could be read, and the
        // damage shows only as missing values.
        EXPECT_TRUE(profile.Load());
        CRecentFileList list;
        int pages = -1;
        LoadStdProfileSettings(path, list, pages);
        // In the row with gaps, File1 gives /a.txt, the empty File2 is skipped and File3 gives
        // /b.txt. File5 repeats /a.txt in another case, and File17 lies past the last of the 16
        // places, so two paths remain.
        EXPECT_EQ(list.Paths(), c.list);
        EXPECT_EQ(pages, 0);

        list.Add("/new.txt");
        std::string error;
        ASSERT_TRUE(SaveStdProfileSettings(path, list, 0, error)) << error;
        const std::string written = ReadRaw(path);
        // Saving also tidies what it keeps: stray text and zero bytes from the damaged file must
        // not reach the new one.
        ExpectClean(written);
        CProfileFile reread(path);
        ASSERT_TRUE(reread.Load());
        EXPECT_EQ(reread.GetString("Recent File List", "File1"), "/new.txt");
        if (c.keepsOtherSection) {
            EXPECT_EQ(reread.GetString("Keep", "K"), "v");
        }
        EXPECT_EQ(reread.Serialize(), written) << "the clean file reads back unchanged";
    }
}

TEST_F(ProfileFileTest, ParsingWhatWasWrittenChangesNothing) {
    // Text built from the bytes that matter to the format, read, written, read and written again.
    std::mt19937 rng(7);
    // CR LF stands in it twice to make line ends more frequent, and the s suffix keeps the zero
    // byte from cutting the string short. The letters are those used as section and key names in
    // the lookups below.
    const std::string alphabet = "[]=;# \t\"'\r\n\r\nAaKk\0\xEF\xBB\xBF\xFF"s;
    for (int round = 0; round < 2000; ++round) {
        std::string text(rng() % 80, ' ');
        for (char& c : text)
            c = alphabet[rng() % alphabet.size()];
        CProfileFile first;
        first.Parse(text);
        const std::string once = first.Serialize();
        ExpectClean(once);
        CProfileFile second;
        second.Parse(once);
        ASSERT_EQ(second.Serialize(), once) << "round " << round;
        // The first write may tidy the text, but it must not change what a lookup finds. Comparing
        // the optional values means that a key absent before must still be absent afterwards.
        for (const char* section : {"A", "a", "K", ""})
            for (const char* key : {"A", "K", "k"})
                ASSERT_EQ(second.GetString(section, key), first.GetString(section, key));
    }
}

TEST_F(ProfileFileTest, ALinkedProfileStaysALink) {
    const std::string target = PathOf("real.INI");
    const std::string link = PathOf("kevo.INI");
    WriteRaw(target, "[Other]\r\nA=1\r\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    CRecentFileList list;
    list.Add("/a.txt");
    std::string error;
    // Renaming a new file over the link would turn it into a regular file and leave the target
    // stale, so the save has to reach through to the target.
    ASSERT_TRUE(SaveStdProfileSettings(link, list, 0, error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadRaw(target), "[Other]\r\nA=1\r\n[Recent File List]\r\nFile1=/a.txt\r\n");
}

TEST_F(ProfileFileTest, OnlyRegularFilesAreRead) {
    const std::string fifo = PathOf("fifo.INI");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CProfileFile fromFifo(fifo); // no writer: a blocking open would hang here
    EXPECT_FALSE(fromFifo.Load());

    // Nor is it overwritten at exit: it is not ours to replace.
    CRecentFileList list;
    list.Add("/a.txt");
    std::string error;
    EXPECT_FALSE(SaveStdProfileSettings(fifo, list, 0, error));
    EXPECT_EQ(error, fifo + ": 通常のファイルではありません");
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A folder can be opened for reading on Linux, so a successful open alone does not show that
    // there is a file to read.
    CProfileFile fromFolder(m_dir);
    EXPECT_FALSE(fromFolder.Load());
    // Reading this device never reaches an end, so it has to be refused by its type.
    CProfileFile fromDevice("/dev/zero");
    EXPECT_FALSE(fromDevice.Load());
}

TEST_F(ProfileFileTest, WriteFailuresAreReportedAndHarmNothing) {
    const std::string path = PathOf("kevo.INI");
    const std::string old = "[Recent File List]\r\nFile1=/old.txt\r\n";
    WriteRaw(path, old);
    CRecentFileList list;
    int pages = 0;
    LoadStdProfileSettings(path, list, pages);
    list.Add("/new.txt");

    // The hook's return value stands in for the error of a write, so each write fails as on a full
    // disk without needing one.
    AtomicFileWriter::s_writeFault = [](std::size_t) { return ENOSPC; };
    std::string error;
    EXPECT_FALSE(SaveStdProfileSettings(path, list, 0, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // The old contents must still be complete, which rules out truncating the file before the new
    // bytes are written.
    EXPECT_EQ(ReadRaw(path), old);
    AtomicFileWriter::s_writeFault = nullptr;
    EXPECT_EQ(fs::directory_iterator(m_dir)->path().filename(), "kevo.INI"); // no temporary left

    // A folder on the way that is a regular file.
    WriteRaw(PathOf("plain"), "x");
    CProfileFile blocked(PathOf("plain/sub/kevo.INI"));
    // Clears the message of the earlier failure, so the text checked below can only come from this
    // save.
    error.clear();
    EXPECT_FALSE(blocked.Save(error));
    EXPECT_NE(error.find(PathOf("plain")), std::string::npos) << error;
}

TEST_F(ProfileFileTest, DefaultPathFollowsTheExecutableAndXdg) {
    // Later setenv calls may invalidate the pointers from getenv, so the values are copied at
    // once. Afterwards the pointers are only tested for null, to tell an unset variable from an
    // empty one.
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    setenv("HOME", "/home/u", 1);
    setenv("XDG_CONFIG_HOME", "/cfg/", 1);
    // The name is the last path component without its extension, in the case given: KEVO.EXE
    // becomes KEVO.INI, and the dot in the folder x.y is left out of account. The slash that ends
    // /cfg/ is not doubled.
    EXPECT_EQ(CProfileFile::DefaultPath("/usr/bin/kevo"), "/cfg/kevo.INI");
    EXPECT_EQ(CProfileFile::DefaultPath("KEVO.EXE"), "/cfg/KEVO.INI");
    EXPECT_EQ(CProfileFile::DefaultPath("/opt/x.y/kevo"), "/cfg/kevo.INI");
    // A relative XDG_CONFIG_HOME is treated as if it were unset, and .config under HOME is used.
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(CProfileFile::DefaultPath("kevo"), "/home/u/.config/kevo.INI");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(CProfileFile::DefaultPath("./kevo"), "/home/u/.config/kevo.INI");

    // The variable is unset by now, so there is work to do only if it was set before. HOME still
    // holds the test's value and needs both branches.
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}
