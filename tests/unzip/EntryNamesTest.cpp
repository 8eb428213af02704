// Entry names: a name that the archive marks as UTF-8 (flag bit 11) is
// created as itself whatever the system code page, and the reports show it as
// that code page can; a name without the flag is read in the code page, as
// the 8-bit calls read it; a name that cannot name a file fails its entry
// alone; and the checks see the name as it is created. Under Windows the
// binary runs with LANG=en_US.UTF-8 (code page 1252) and, in the Korean
// session, with ko_KR.UTF-8 (949); on POSIX the code page is UTF-8.
#include "Unzip.h"
#include "UnzipTestSupport.h"
#include "ZipWalker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint16_t kUtf8Flag = 0x0800;

// Stored bytes and what they become in each code page the tests run under.
// Where the code page is UTF-8 a name stays as it is stored.
struct CodePageCase {
    const char* stored;
    const char* cp949;
    const char* cp1252;
};

const char* InThisCodePage(const CodePageCase& c)
{
    switch (SystemCodePage()) {
    case 949:
        return c.cp949;
    case 1252:
        return c.cp1252;
    default:
        return c.stored;
    }
}

// Names marked as UTF-8 and how the reports show them: a character that the
// code page lacks as '?', never as a look-alike ('a' for U+0101, '.' for the
// full-width full stop U+FF0E).
const CodePageCase kShownNames[] = {
    {"plain/ascii.txt", "plain/ascii.txt", "plain/ascii.txt"},
    {"\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt", "\xAC\xE4\xAC\xD6\xAC\xE3\xAC\xE4.txt", "????.txt"}, // тест
    {"\xE4\xBD\xA0\xE5\xA5\xBD.txt", "?\xFB\xBF.txt", "??.txt"}, // 你好
    {"\xED\x95\x9C\xEA\xB8\x80.txt", "\xC7\xD1\xB1\xDB.txt", "??.txt"}, // 한글
    {"caf\xC3\xA9.txt", "caf?.txt", "caf\xE9.txt"}, // café
    {"\xC4\x81", "?", "?"}, // ā
    {"\xEF\xBC\x8E\xEF\xBC\x8E/x.txt", "\xA3\xAE\xA3\xAE/x.txt",
        "?"
        "?/x.txt"}, // ．．
};

// Names without the flag, in the code page's bytes, and how each code page
// reads them (in UTF-8).
const CodePageCase kReadNames[] = {
    {"\xC7\xD1\xB1\xDB.txt", "\xED\x95\x9C\xEA\xB8\x80.txt", "\xC3\x87\xC3\x91\xC2\xB1\xC3\x9B.txt"}, // 한글, ÇÑ±Û
    {"caf\xC3\xA9.txt", "caf\xEC\xB1\x95.txt", "caf\xC3\x83\xC2\xA9.txt"}, // caf챕, cafÃ©
    {"\xA3\xAE\xA3\xAE", "\xEF\xBC\x8E\xEF\xBC\x8E", "\xC2\xA3\xC2\xAE\xC2\xA3\xC2\xAE"}, // ．．, £®£®
};

// Names in scripts that no one code page holds together.
const std::string kGreek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"; // Ελληνικά
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"; // 日本語
const std::string kCyrillic = "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82"; // тест
const std::string kChinese = "\xE4\xBD\xA0\xE5\xA5\xBD"; // 你好
const std::string kEmoji = "\xF0\x9F\x98\x80"; // 😀, beyond the basic plane
const std::string kHangul = "\xED\x95\x9C\xEA\xB8\x80"; // 한글

ZipItem Flagged(const std::string& name, const Bytes& content = "x")
{
    ZipItem item{name, content};
    item.flags = kUtf8Flag;
    return item;
}

// Names and the names they are created under ('/' stands for the unit's '\\'
// on both sides): 7-Zip's rules as its users know them.
struct SafeNameCase {
    std::string name;
    std::string safe;
};

const SafeNameCase kSafeNames[] = {
    // Plain names stay as they are.
    {"plain/a.txt", "plain/a.txt"},
    {"....txt", "....txt"},
    {" lead.txt", " lead.txt"},
    {"a..b.txt", "a..b.txt"},
    {"com10.txt", "com10.txt"},
    {"a//b.txt", "a//b.txt"},
    {"dir/", "dir/"},
    // What would leave the target is dropped.
    {"../up.txt", "up.txt"},
    {"a/../../up.txt", "a/up.txt"},
    {"/abs.txt", "abs.txt"},
    {"\\back.txt", "back.txt"},
    {"C:drive.txt", "drive.txt"},
    {"c:/dir/d.txt", "dir/d.txt"},
    {"C:\\w\\x.txt", "w/x.txt"},
    {"//server/share/s.txt", "s.txt"},
    {"\\\\server\\share\\d\\s.txt", "d/s.txt"},
    {"//x.txt", "x.txt"},
    {"\\\\?\\C:\\q.txt", "q.txt"},
    {"\\\\?\\UNC\\srv\\sh\\u.txt", "u.txt"},
    {"\\\\.\\COM1", "_COM1"},
    {"./dot.txt", "dot.txt"},
    {"a/./b.txt", "a/b.txt"},
    {"nul/../x", "_nul/x"},
    {"a/../", "a/"},
    // A file's own name that is none, '.' or '..'; a folder that is the target itself.
    {"..", "_"},
    {".", "_"},
    {"a/..", "a/_"},
    {"x/./..", "x/_"},
    {"", "_"},
    {"C:", "_"},
    {"../", ""},
    {"/", ""},
    // What Windows cannot hold is replaced.
    {"what?.txt", "what_.txt"},
    {"d/a|b.txt", "d/a_b.txt"},
    {"co:lon.txt", "co_lon.txt"},
    {"st<>ar*.txt", "st__ar_.txt"},
    {"q\"uote.txt", "q_uote.txt"},
    {"t\tab.txt", "t_ab.txt"},
    {"del\x7F", "del_"},
    {std::string("evil.exe\0.txt", 13), "evil.exe_.txt"},
    {"trail.", "trail_"},
    {"trail ", "trail_"},
    {"dir./x.txt", "dir_/x.txt"},
    {"dir /y.txt", "dir_/y.txt"},
    {"...", ".._"},
    {"a..", "a._"},
    {"CON", "_CON"},
    {"nul.txt", "_nul.txt"},
    {"com1.log", "_com1.log"},
    {"LPT3", "_LPT3"},
    {"aux .c", "_aux .c"},
    {"CONIN$", "_CONIN$"},
    {"conout$.txt", "_conout$.txt"},
    {"dir/CON/z.txt", "dir/_CON/z.txt"},
    {"COM\xC2\xB9.txt", "_COM\xC2\xB9.txt"},
    {"CON.", "CON_"},
    {"\xED\x95\x9C:\xEA\xB8\x80", "\xED\x95\x9C_\xEA\xB8\x80"},
};

TEST(SafeEntryName, GivesEachNameAPlainOneInsideTheTarget)
{
    for (const SafeNameCase& c : kSafeNames) {
        const std::string safe = SafeEntryName(Internal(c.name));
        EXPECT_EQ(safe, Internal(c.safe)) << c.name;
        EXPECT_EQ(ClassifyEntryName(safe.c_str()), EntryNameKind::Plain) << c.name;
        EXPECT_EQ(SafeEntryName(safe.empty() ? "\\" : safe), safe) << c.name << ": a safe name stays";
    }
}

class EntryNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        const unsigned codePage = SystemCodePage();
        if (codePage != 65001 && codePage != 949 && codePage != 1252)
            GTEST_SKIP() << "code page " << codePage << " has no expectations here";
    }
    std::string Archive(const std::vector<ZipItem>& items)
    {
        WriteFile(m_scratch.Path() / "a.zip", BuildZip(items));
        return m_scratch.Sub("a.zip");
    }
    struct Walked {
        std::string name;
        std::string utf8Name;
        int32_t fault;
    };
    // The names and the fault of the one entry of an archive.
    Walked Walk(const ZipItem& item)
    {
        TZipEntry entry;
        EXPECT_EQ(FirstEntry(Archive({item}).c_str(), entry), ZipOk);
        Walked walked{entry.Name, entry.Utf8Name, entry.NameFault};
        CloseEntries(entry);
        return walked;
    }
    int32_t Extract(const std::vector<ZipItem>& items)
    {
        return ExtractArchive(Archive(items).c_str(), m_target.c_str(), "*.*", ReportLog::Routine, nullptr);
    }
    // The report of the entry between ok.txt and later.txt: "status:value".
    std::string MiddleOutcome() const
    {
        const std::vector<std::string> sequence = m_log.Sequence();
        return sequence.size() > 5 ? sequence[5] : "none";
    }
    // A run of ok.txt, the item and later.txt in which the item is created
    // as created (UTF-8, '/') and reported so; the report shows the name as
    // the code page can.
    void ExpectTheEntryIsRenamed(const ZipItem& item, const std::string& created, const std::string& shown)
    {
        m_log.lines.clear();
        fs::remove_all(m_scratch.Path() / "out");
        EXPECT_EQ(Extract({{"ok.txt", "ok"}, item, {"later.txt", "later"}}), 3) << item.name;
        EXPECT_EQ(MiddleOutcome(), "-1006:0") << item.name;
        EXPECT_EQ(m_log.lines[5].name, Internal(m_target + "/" + shown)) << item.name;
        EXPECT_EQ(m_log.Sequence().back(), "-1005:-1005") << item.name;
        EXPECT_EQ(ReadFile(Out(created)), item.content) << item.name;
        std::vector<std::string> expected = {"a.zip", "out", "out/later.txt", "out/ok.txt"};
        for (size_t slash = created.find('/'); slash != std::string::npos; slash = created.find('/', slash + 1))
            expected.push_back("out/" + created.substr(0, slash));
        expected.push_back("out/" + created);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(m_scratch.Listing(), expected) << item.name;
    }
    void ExpectTheEntryIsRenamed(const ZipItem& item, const std::string& created)
    {
        ExpectTheEntryIsRenamed(item, created, created);
    }
    fs::path Out(const std::string& utf8Name) const { return m_scratch.Path() / "out" / fs::u8path(utf8Name); }

    ScratchDir m_scratch;
    FakeUi m_ui;
    ReportLog m_log;
    std::string m_target = m_scratch.Sub("out");
};

TEST_F(EntryNames, TheRunUsesTheCodePageItIsMeantFor)
{
    const char* expected = std::getenv("OZVIK_EXPECT_CODE_PAGE");
    if (expected) {
        EXPECT_EQ(SystemCodePage(), static_cast<unsigned>(std::atoi(expected)));
    }
}

TEST_F(EntryNames, AFlaggedNameIsKeptAsStoredAndShownAsTheCodePageCan)
{
    for (const CodePageCase& c : kShownNames) {
        const Walked walked = Walk(Flagged(c.stored));
        EXPECT_EQ(walked.fault, ZipOk) << c.stored;
        EXPECT_EQ(walked.utf8Name, Internal(c.stored));
        EXPECT_EQ(walked.name, Internal(InThisCodePage(c))) << c.stored;
    }
}

TEST_F(EntryNames, AnUnflaggedNameIsReadInTheCodePageAndShownAsStored)
{
    for (const CodePageCase& c : kReadNames) {
        const Walked walked = Walk({c.stored, "x"});
        EXPECT_EQ(walked.fault, ZipOk) << c.stored;
        EXPECT_EQ(walked.utf8Name, InThisCodePage(c)) << c.stored;
        EXPECT_EQ(walked.name, c.stored);
    }
}

TEST_F(EntryNames, AFlaggedNameThatIsNotUtf8IsBadDataAndIsReadAsFarAsItCanBe)
{
    const struct {
        const char* stored;
        const char* readable;
    } names[] = {
        {"caf\xE9.txt", "caf_.txt"}, // Latin-1
        {"a\x80", "a_"}, // a continuation byte alone
        {"\xED\x95", "__"}, // cut short
        {"\xC0\xAF", "__"}, // overlong '/'
        {"\xE0\x80\xAF", "___"}, // overlong '/'
        {"\xED\xA0\x80", "___"}, // a surrogate
        {"\xF4\x90\x80\x80", "____"}, // beyond U+10FFFF
        {"\xF5\x80\x80\x80", "____"}, {"\xFF", "_"},
        {"\xED\x95\x9C\xFF\xEA\xB8\x80", "\xED\x95\x9C_\xEA\xB8\x80"}, // 한_글
    };
    for (const auto& name : names) {
        const Walked walked = Walk(Flagged(name.stored));
        EXPECT_EQ(walked.fault, ZipBadData) << name.stored;
        EXPECT_EQ(walked.name, name.stored) << "the stored bytes, for the report";
        EXPECT_EQ(walked.utf8Name, name.readable) << name.stored;
    }
}

TEST_F(EntryNames, TheWholeStoredNameIsCheckedForANul)
{
    const std::string name("evil.exe\0.txt", 13);
    for (const ZipItem& item : {ZipItem{name, "x"}, Flagged(name)}) {
        const Walked walked = Walk(item);
        EXPECT_EQ(walked.fault, ZipBadData);
        EXPECT_EQ(walked.name, "evil.exe");
        EXPECT_EQ(walked.utf8Name, "evil.exe_.txt") << "a NUL hides nothing after it";
    }
    const std::string late = std::string(300, 'n') + '\0';
    EXPECT_EQ(Walk({late, "x"}).fault, ZipBadData) << "beyond the 259 characters kept";
}

// The runs: flagged names are created as they are under every code page, the
// reports show them as the code page can.
TEST_F(EntryNames, FlaggedNamesInAnyScriptAreCreatedExactly)
{
    const std::vector<std::string> names = {kCyrillic + ".txt", kGreek + ".txt", kJapanese + ".txt", kChinese + ".txt",
        kEmoji + ".txt", kHangul + ".txt", "caf\xC3\xA9.txt"};
    std::vector<ZipItem> items;
    std::vector<std::string> expected = {"a.zip", "out"};
    for (const std::string& name : names) {
        items.push_back(Flagged(name, "content of " + name));
        expected.push_back("out/" + name);
    }
    EXPECT_EQ(Extract(items), static_cast<int32_t>(names.size()));
    for (const std::string& name : names)
        EXPECT_EQ(ReadFile(Out(name)), "content of " + name) << name;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(m_scratch.Listing(), expected) << "no other name was created";
    EXPECT_EQ(m_log.lines[1].name, Internal(m_target) + "\\" + Internal(InThisCodePage(kShownNames[1])))
        << "the report shows the code page's form";
}

TEST_F(EntryNames, FlaggedNamesInAFolderPathAreCreatedExactly)
{
    const std::string deep = kGreek + "/" + kJapanese + "/" + kCyrillic + "/" + kEmoji + "/" + kChinese + ".txt";
    const std::string beside = kHangul + "/caf\xC3\xA9.txt";
    EXPECT_EQ(Extract({Flagged(kCyrillic + "/", ""), Flagged(deep, "deep"), Flagged(beside, "beside")}), 3);
    EXPECT_EQ(ReadFile(Out(deep)), "deep");
    EXPECT_EQ(ReadFile(Out(beside)), "beside");
    const std::string greek = "out/" + kGreek;
    std::vector<std::string> expected = {"a.zip", "out", greek, greek + "/" + kJapanese,
        greek + "/" + kJapanese + "/" + kCyrillic, greek + "/" + kJapanese + "/" + kCyrillic + "/" + kEmoji,
        "out/" + deep, "out/" + kCyrillic, "out/" + kHangul, "out/" + beside};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(m_scratch.Listing(), expected);
}

// A name that an archive does not mark keeps today's reading, so the same
// bytes may name another file under another code page.
TEST_F(EntryNames, AnUnflaggedNameIsCreatedAsTheCodePageReadsIt)
{
    const CodePageCase& hangul = kReadNames[0];
    EXPECT_EQ(Extract({{hangul.stored, "hangul"}}), 1);
    EXPECT_EQ(m_log.lines[1].name, Internal(m_target) + "\\" + hangul.stored);
    EXPECT_EQ(ReadFile(Out(InThisCodePage(hangul))), "hangul");
    EXPECT_EQ(
        m_scratch.Listing(), (std::vector<std::string>{"a.zip", "out", std::string("out/") + InThisCodePage(hangul)}));
}

// Names that name no file as stored, or none that Windows can hold, are
// created under a safe name and reported so.
TEST_F(EntryNames, NamesThatCannotNameAFileAreCreatedUnderASafeName)
{
    const std::string nul("evil.exe\0.txt", 13);
    ExpectTheEntryIsRenamed(Flagged("bad\xC0\xAF.txt"), "bad__.txt");
    ExpectTheEntryIsRenamed({nul, "x"}, "evil.exe_.txt");
    ExpectTheEntryIsRenamed(Flagged(nul), "evil.exe_.txt");
    ExpectTheEntryIsRenamed({"what?.txt", "x"}, "what_.txt");
    ExpectTheEntryIsRenamed({"d/a|b.txt", "x"}, "d/a_b.txt");
    const CodePageCase hangul = {"\xED\x95\x9C\xEA\xB8\x80_.txt", "\xC7\xD1\xB1\xDB_.txt", "??_.txt"};
    ExpectTheEntryIsRenamed(Flagged(kHangul + "?.txt"), hangul.stored, InThisCodePage(hangul));
}

// Windows reserves COM and LPT with the superscripts one to three like COM1,
// and CONIN$ and CONOUT$ open the console. The checks see the name as it is
// created, so a name without the flag is renamed in its code page's bytes too.
TEST_F(EntryNames, DeviceNamesInAnyFormAreCreatedAsPlainFiles)
{
    const struct {
        const char* name;
        const char* created;
    } flagged[] = {{"COM\xC2\xB9.txt", "_COM\xC2\xB9.txt"}, {"lpt\xC2\xB3", "_lpt\xC2\xB3"},
        {"Com\xC2\xB2/x.txt", "_Com\xC2\xB2/x.txt"}, {"LpT\xC2\xB9 .txt", "_LpT\xC2\xB9 .txt"}, {"CONIN$", "_CONIN$"},
        {"conout$.log", "_conout$.log"}, {"d/Conin$", "d/_Conin$"}};
    for (const auto& f : flagged) {
        m_log.lines.clear();
        fs::remove_all(m_scratch.Path() / "out");
        EXPECT_EQ(Extract({{"ok.txt", "ok"}, Flagged(f.name), {"later.txt", "later"}}), 3) << f.name;
        EXPECT_EQ(MiddleOutcome(), "-1006:0") << f.name;
        EXPECT_EQ(ReadFile(Out(f.created)), "x") << f.name;
    }
    const CodePageCase com1 = {"COM\xC2\xB9.txt", "COM\xA9\xF6.txt", "COM\xB9.txt"}; // COM¹ in each code page
    ExpectTheEntryIsRenamed({InThisCodePage(com1), "x"}, "_COM\xC2\xB9.txt", std::string("_") + InThisCodePage(com1));
}

TEST_F(EntryNames, TraversalInAFlaggedNameIsDroppedAndAFullWidthDotIsNoDot)
{
    const CodePageCase inHangul = {"\xED\x95\x9C\xEA\xB8\x80/x.txt", "\xC7\xD1\xB1\xDB/x.txt",
        "?"
        "?/x.txt"};
    ExpectTheEntryIsRenamed(Flagged(kHangul + "/../../x.txt"), inHangul.stored, InThisCodePage(inHangul));
    ExpectTheEntryIsRenamed(Flagged("d/../../x.txt"), "d/x.txt");
    m_log.lines.clear();
    const std::string fullWidth = kShownNames[6].stored;
    EXPECT_EQ(Extract({Flagged(fullWidth, "inside")}), 1);
    EXPECT_EQ(ReadFile(Out(fullWidth)), "inside");
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "x.txt"));
}

} // namespace
