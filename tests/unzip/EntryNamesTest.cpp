// Entry names: names marked as UTF-8 (flag bit 11) become the system code
// page's as the walker reads them, a name that cannot (not UTF-8, a character
// the code page lacks) or that holds a NUL fails its entry alone, and names
// without the flag keep their bytes. Under Windows the binary also runs with
// LANG=ko_KR.UTF-8 (code page 949) besides en_US.UTF-8 (1252); on POSIX the
// code page is UTF-8.
#include "Unzip.h"
#include "UnzipTestSupport.h"
#include "ZipSystem.h"
#include "ZipWalker.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr uint16_t kUtf8Flag = 0x0800;

// A name in UTF-8 and what it becomes in each code page the tests run under;
// none where the code page lacks one of its characters.
struct ConversionCase {
    const char* utf8;
    const char* cp949;
    const char* cp1252;
};

const ConversionCase kConversions[] = {
    {"plain/ascii.txt", "plain/ascii.txt", "plain/ascii.txt"}, {"caf\xC3\xA9.txt", nullptr, "caf\xE9.txt"}, // café
    {"\xED\x95\x9C\xEA\xB8\x80.txt", "\xC7\xD1\xB1\xDB.txt", nullptr}, // 한글
    {"stra\xC3\x9F"
     "e",
        "stra\xA9\xAC"
        "e",
        "stra\xDF"
        "e"}, // straße
    // No best fit: 'a' for U+0101, '.' for the full-width full stop U+FF0E.
    {"\xC4\x81", nullptr, nullptr}, {"\xEF\xBC\x8E\xEF\xBC\x8E/x.txt", "\xA3\xAE\xA3\xAE/x.txt", nullptr},
    {"\xF0\x9F\x98\x80", nullptr, nullptr}, // beyond the basic plane
};

// What the name becomes under this system's code page; nullptr when it cannot.
const char* Expected(const ConversionCase& c)
{
    switch (SystemCodePage()) {
    case 65001:
        return c.utf8;
    case 949:
        return c.cp949;
    case 1252:
        return c.cp1252;
    default:
        return nullptr;
    }
}

ZipItem Flagged(const std::string& name, const Bytes& content = "x")
{
    ZipItem item{name, content};
    item.flags = kUtf8Flag;
    return item;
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
    // Name and NameFault of the one entry of an archive.
    std::pair<std::string, int32_t> Walk(const ZipItem& item)
    {
        TZipEntry entry;
        EXPECT_EQ(FirstEntry(Archive({item}).c_str(), entry), ZipOk);
        const std::pair<std::string, int32_t> result{entry.Name, entry.NameFault};
        CloseEntries(entry);
        return result;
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

TEST_F(EntryNames, AFlaggedNameBecomesTheCodePagesOrFailsWithoutStandIn)
{
    for (const ConversionCase& c : kConversions) {
        const auto [name, fault] = Walk(Flagged(c.utf8));
        const char* expected = Expected(c);
        EXPECT_EQ(fault, expected ? ZipOk : ZipWriteError) << c.utf8;
        EXPECT_EQ(name, Internal(expected ? expected : c.utf8)) << c.utf8 << ": the stored bytes when it fails";
    }
}

TEST_F(EntryNames, AFlaggedNameThatIsNotUtf8IsBadData)
{
    const char* names[] = {
        "caf\xE9.txt", // Latin-1
        "a\x80", // a continuation byte alone
        "\xED\x95", // cut short
        "\xC0\xAF", // overlong '/'
        "\xE0\x80\xAF", // overlong '/'
        "\xED\xA0\x80", // a surrogate
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xF5\x80\x80\x80",
        "\xFF",
    };
    for (const char* name : names)
        EXPECT_EQ(Walk(Flagged(name)), (std::pair<std::string, int32_t>{name, ZipBadData})) << name;
}

TEST_F(EntryNames, AnUnflaggedNameKeepsItsBytes)
{
    for (const char* name : {"\xC7\xD1\xB1\xDB.txt", "caf\xC3\xA9.txt", "\xFF"})
        EXPECT_EQ(Walk({name, "x"}), (std::pair<std::string, int32_t>{name, ZipOk})) << name;
}

TEST_F(EntryNames, TheWholeStoredNameIsCheckedForANul)
{
    const std::string name("evil.exe\0.txt", 13);
    EXPECT_EQ(Walk({name, "x"}), (std::pair<std::string, int32_t>{"evil.exe", ZipBadData}));
    EXPECT_EQ(Walk(Flagged(name)), (std::pair<std::string, int32_t>{"evil.exe", ZipBadData}));
    const std::string late = std::string(300, 'n') + '\0';
    EXPECT_EQ(Walk({late, "x"}).second, ZipBadData) << "beyond the 259 characters kept";
}

// The cases of a whole run: each name between two plain entries, which are
// extracted whatever becomes of it.
TEST_F(EntryNames, AFlaggedHangulNameIsCreatedWhereTheCodePageHasHangul)
{
    const std::string hangul = "\xED\x95\x9C\xEA\xB8\x80.txt";
    EXPECT_EQ(Extract({{"ok.txt", "ok"}, Flagged(hangul, "hangul"), {"later.txt", "later"}}),
        SystemCodePage() == 1252 ? 2 : 3);
    if (SystemCodePage() == 1252) {
        EXPECT_EQ(MiddleOutcome(), "-1003:-2");
        EXPECT_FALSE(fs::exists(Out(hangul)));
    } else {
        EXPECT_EQ(ReadFile(Out(hangul)), "hangul");
        EXPECT_EQ(m_log.lines[4].name, Internal(m_target) + "\\" + Expected(kConversions[2]));
    }
    EXPECT_EQ(ReadFile(Out("later.txt")), "later");
}

TEST_F(EntryNames, AFlaggedNameWithLatinAccentsIsCreatedWhereTheCodePageHasThem)
{
    const std::string cafe = "caf\xC3\xA9.txt";
    EXPECT_EQ(
        Extract({{"ok.txt", "ok"}, Flagged(cafe, "cafe"), {"later.txt", "later"}}), SystemCodePage() == 949 ? 2 : 3);
    if (SystemCodePage() == 949) {
        EXPECT_EQ(MiddleOutcome(), "-1003:-2");
        EXPECT_FALSE(fs::exists(Out(cafe)));
    } else {
        EXPECT_EQ(ReadFile(Out(cafe)), "cafe");
    }
    EXPECT_EQ(ReadFile(Out("later.txt")), "later");
}

TEST_F(EntryNames, NamesThatCannotNameAFileFailTheirEntryAlone)
{
    const ZipItem items[] = {Flagged("bad\xC0\xAF.txt"), {std::string("evil.exe\0.txt", 13), "x"},
        Flagged(std::string("evil.exe\0.txt", 13))};
    for (const ZipItem& item : items) {
        m_log.lines.clear();
        EXPECT_EQ(Extract({{"ok.txt", "ok"}, item, {"later.txt", "later"}}), 2);
        EXPECT_EQ(MiddleOutcome(), "-1003:-4");
        EXPECT_EQ(m_log.Sequence().back(), "-1005:-1005");
        EXPECT_EQ(m_scratch.Listing(), (std::vector<std::string>{"a.zip", "out", "out/later.txt", "out/ok.txt"}));
    }
}

TEST_F(EntryNames, AnUnflaggedCodePage949NameIsCreatedWithItsBytesAsBefore)
{
    const std::string cp949 = "\xC7\xD1\xB1\xDB.txt";
    EXPECT_EQ(Extract({{cp949, "hangul"}}), 1);
    EXPECT_EQ(m_log.lines[1].name, Internal(m_target) + "\\" + cp949);
    EXPECT_TRUE(ZipSystem::FileExists((Internal(m_target) + "\\" + cp949).c_str()));
    if (SystemCodePage() == 949) {
        EXPECT_EQ(ReadFile(Out("\xED\x95\x9C\xEA\xB8\x80.txt")), "hangul");
    }
}

TEST_F(EntryNames, TraversalInAFlaggedNameIsRefusedAsBeforeConversionCouldHideIt)
{
    // Whether the Hangul converts or not, '..' ends the run; a full-width '．'
    // never becomes '.'.
    for (const char* name : {"\xED\x95\x9C/../../x.txt", "d/../../x.txt"}) {
        m_log.lines.clear();
        EXPECT_EQ(Extract({{"ok.txt", "ok"}, Flagged(name), {"later.txt", "later"}}), ZipBadData) << name;
        EXPECT_EQ(m_log.lines.back().value, ZipSerious) << name;
        EXPECT_EQ(m_log.lines.back().status, ZipBadData) << name;
        EXPECT_EQ(m_scratch.Listing(), (std::vector<std::string>{"a.zip", "out", "out/ok.txt"})) << name;
    }
    m_log.lines.clear();
    const std::string fullWidth = "\xEF\xBC\x8E\xEF\xBC\x8E/x.txt";
    const bool converts = Expected(kConversions[5]) != nullptr;
    EXPECT_EQ(Extract({Flagged(fullWidth, "inside")}), converts ? 1 : 0);
    if (converts) {
        EXPECT_EQ(ReadFile(Out(fullWidth)), "inside");
    } else {
        EXPECT_EQ(m_log.Sequence()[2], "-1003:-2");
    }
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "x.txt"));
}

} // namespace
