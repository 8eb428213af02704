// What an unpacking left out: the findings gathered from the extraction's
// reports, and the box that says them, in English and in Korean.
#include "OzLang.h"
#include "UnpackFindings.h"
#include "UnpackTexts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sets the language for its lifetime.
class Language {
public:
    // The initialiser list runs before the body, so the old index is saved before it is
    // overwritten.
    explicit Language(int32_t index)
        : m_saved(LanguageIndex)
    {
        LanguageIndex = index;
    }
    // Restores the index even when a fatal assertion leaves the test early, so later tests do not
    // inherit the language.
    ~Language() { LanguageIndex = m_saved; }
    // A copy would restore the saved index a second time, possibly after another object had set a
    // new one.
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;

private:
    int32_t m_saved;
};

// The values LanguageIndex takes; the text functions under test get no language argument and are
// steered through this global alone.
constexpr int32_t kEnglish = 1;
constexpr int32_t kKorean = 0;

// One call of the collector's Note: value is its first argument, and the other fields fill the
// record passed with it.
struct Report {
    int32_t status;
    // Repeats the status in the start, done and renamed rows, but carries the error code when an
    // entry failed.
    int32_t value;
    const char* name;
    // Defaults for a plain file, so that rows give the method and the folder mark only where they
    // matter.
    uint16_t method = 0;
    bool directory = false;
};

// Plays a whole run into a collector: the reports in their order, then the run's result through
// End, and only then are the findings read. An empty list stands for a run that ended before it
// reported anything.
UnpackFindings Collect(const char* target, const std::vector<Report>& reports, int32_t result)
{
    UnpackCollector collector(target);
    for (const Report& report : reports) {
        // Zeroed first, because strncpy adds no terminator when it cuts a name; copying at most
        // kZipPathSize - 1 characters leaves the last zero in place.
        TZipReport record{};
        record.Status = report.status;
        record.Method = report.method;
        record.IsDirectory = report.directory ? 1 : 0;
        std::strncpy(record.Name, report.name, kZipPathSize - 1);
        collector.Note(report.value, record);
    }
    // For a run without reports this result is the collector's only sign of what went wrong.
    collector.End(result);
    return collector.Findings();
}

// The reports of one run in the order the extraction makes them.
TEST(UnpackCollector, GathersTheFailedTheRenamedAndWhereTheRunStopped)
{
    // The names carry the target folder in front, and the findings are expected without it:
    // "C:\T\secret.exe" becomes "secret.exe". The last row differs from the others, as its status
    // is the abort itself and not an entry's report.
    const UnpackFindings findings = Collect("C:\\T",
        {
            {RepRunStart, RepRunStart, "C:\\Pack.zip"},
            {RepEntryStart, RepEntryStart, "C:\\T\\sub\\", 0, true},
            {RepEntryDone, RepEntryDone, "C:\\T\\sub\\", 0, true},
            {RepEntryStart, RepEntryStart, "C:\\T\\sub\\a.exe"},
            {RepEntryWrite, 10, "C:\\T\\sub\\a.exe"},
            {RepEntryDone, RepEntryDone, "C:\\T\\sub\\a.exe"},
            {RepEntryStart, RepEntryStart, "C:\\T\\..\\evil.exe"},
            {RepEntryRenamed, RepEntryRenamed, "C:\\T\\evil.exe"},
            {RepEntryDone, RepEntryDone, "C:\\T\\evil.exe"},
            {RepEntryStart, RepEntryStart, "C:\\T\\secret.exe"},
            {RepEntryFailed, ZipEncrypted, "C:\\T\\secret.exe"},
            {RepEntryStart, RepEntryStart, "C:\\T\\m.bin", 98},
            {RepEntryFailed, ZipUnsupported, "C:\\T\\m.bin", 98},
            {RepEntryStart, RepEntryStart, "C:\\T\\big.bin"},
            {ZipAborted, ZipSerious, "C:\\T\\big.bin"},
        },
        ZipAborted);
    EXPECT_EQ(findings.filesDone, 2) << "the folder is not a file";
    // big.bin is not among the failed: the run stopped in it, which is told by runFailure and
    // stoppedAt instead.
    ASSERT_EQ(findings.failed.size(), 2u);
    EXPECT_EQ(findings.failed[0].name, "secret.exe");
    EXPECT_EQ(findings.failed[0].code, ZipEncrypted);
    EXPECT_EQ(findings.failed[1].name, "m.bin");
    EXPECT_EQ(findings.failed[1].code, ZipUnsupported);
    EXPECT_EQ(findings.failed[1].method, 98);
    ASSERT_EQ(findings.renamed.size(), 1u);
    // The original name comes from the entry's start report and the new one from the renamed
    // report after it, so the collector has to keep the first until the second arrives.
    EXPECT_EQ(findings.renamed[0].name, "..\\evil.exe");
    EXPECT_EQ(findings.renamed[0].createdAs, "evil.exe");
    EXPECT_EQ(findings.runFailure, ZipAborted);
    EXPECT_EQ(findings.stoppedAt, "big.bin");
    // The earliest problem in report order wins, and a rename counts as one: evil.exe was renamed
    // before secret.exe failed.
    EXPECT_EQ(findings.firstProblem, "..\\evil.exe: created under another name, evil.exe");
    EXPECT_FALSE(IsWhole(findings));
    // Two files were done, so something came out although the run was aborted.
    EXPECT_FALSE(NothingCameOut(findings));
}

TEST(UnpackCollector, ARunRefusedBeforeItsFirstEntryLeftEverythingOut)
{
    // The target ends in a separator here and has none in the other runs; both forms are accepted.
    const UnpackFindings refused = Collect("C:\\T\\", {}, ZipNotArchive);
    EXPECT_EQ(refused.runFailure, ZipNotArchive);
    // With no entry to name, the text speaks of the archive and adds the code in brackets.
    EXPECT_EQ(refused.firstProblem, "the archive: not a ZIP archive (-12)");
    EXPECT_TRUE(NothingCameOut(refused));

    // Every entry failed; a folder came out, which holds nothing to scan.
    const UnpackFindings allFailed = Collect("C:\\T",
        {
            {RepEntryStart, RepEntryStart, "C:\\T\\sub\\", 0, true},
            {RepEntryDone, RepEntryDone, "C:\\T\\sub\\", 0, true},
            {RepEntryStart, RepEntryStart, "C:\\T\\sub\\x.exe"},
            {RepEntryFailed, ZipCrcError, "C:\\T\\sub\\x.exe"},
            {RepRunDone, RepRunDone, "C:\\Pack.zip"},
        },
        1);
    // A failed entry is no failure of the run: the run went to its end, so only the list of failed
    // entries tells of the CRC error.
    EXPECT_EQ(allFailed.runFailure, ZipOk);
    EXPECT_EQ(allFailed.firstProblem, "sub\\x.exe: CRC error (-1)");
    // The folder's done report does not count, so no file was done and this is treated like a
    // refused archive.
    EXPECT_TRUE(NothingCameOut(allFailed));

    const UnpackFindings whole = Collect("C:\\T",
        {
            {RepEntryStart, RepEntryStart, "C:\\T\\a.txt"},
            {RepEntryDone, RepEntryDone, "C:\\T\\a.txt"},
            {RepRunDone, RepRunDone, "C:\\Pack.zip"},
        },
        1);
    EXPECT_TRUE(IsWhole(whole));
    // An empty text is how UnpackBoxText says that there is nothing to show.
    EXPECT_EQ(UnpackBoxText("C:\\Pack.zip", whole), "") << "no box";
}

TEST(UnpackTexts, EachReasonInWords)
{
    // The method shows up only in the unsupported row, as 98; the other rows carry one that must
    // not appear. For a code without words of its own, the Korean text quotes the number and the
    // English one does not.
    const struct {
        int32_t code;
        uint16_t method;
        const char* english;
        const char* korean;
    } cases[] = {
        {ZipEncrypted, 0, "needs a password", "암호가 필요합니다"},
        {ZipUnsupported, 98, "compression method 98 not supported", "압축 방식 98은(는) 지원하지 않습니다"},
        {ZipCrcError, 8, "damaged: CRC-32 mismatch", "손상되었습니다: CRC-32가 맞지 않습니다"},
        {ZipBadData, 8, "damaged: bad data or local header", "손상되었습니다: 데이터나 로컬 헤더가 잘못되었습니다"},
        {ZipWriteError, 0, "could not be written", "쓸 수 없습니다"},
        {ZipMemoryLimit, 14, "needs more memory to unpack than is allowed", "풀려면 허용된 것보다 많은 메모리가 필요합니다"},
        {ZipReadError, 0, "damaged: its data is cut short", "손상되었습니다: 데이터가 중간에 끊겼습니다"},
        {-77, 0, "unknown code", "풀 수 없습니다(코드 -77)"},
    };
    // The inner block ends the English object before the Korean one is made, so the latter saves
    // the original index and the loop leaves it as it found it.
    for (const auto& c : cases) {
        {
            const Language english(kEnglish);
            EXPECT_EQ(LeftOutReasonText(c.code, c.method), c.english);
        }
        const Language korean(kKorean);
        EXPECT_EQ(LeftOutReasonText(c.code, c.method), c.korean);
    }
}

// Fills the findings directly, so the box texts are tested apart from the collector. firstProblem
// is not set, which means that the box cannot be relying on it.
UnpackFindings Findings(int32_t filesDone, std::vector<FailedEntry> failed, std::vector<RenamedEntry> renamed = {},
    int32_t runFailure = ZipOk, const char* stoppedAt = "")
{
    UnpackFindings findings;
    findings.filesDone = filesDone;
    findings.failed = std::move(failed);
    findings.renamed = std::move(renamed);
    findings.runFailure = runFailure;
    findings.stoppedAt = stoppedAt;
    return findings;
}

TEST(UnpackTexts, TheBoxSaysWhatWasLeftOutAndWhatIsScanned)
{
    const char* archive = "C:\\Down\\Pack.zip";
    // The number of files done picks the ending. With 0, the box says that the engine scans the
    // archive itself and asks nothing; with files done and something left out or stopped, it asks
    // whether to scan the archive as well. Renames alone lose nothing, so there is no question.
    // Renames are listed up to five, so 7 give five lines and "and 2 more". One entry and several
    // need different English wording, hence the rows with 1 and 2.
    const struct {
        const char* what;
        UnpackFindings findings;
        const char* english;
        const char* korean;
    } cases[] = {
        {"a renamed program", Findings(0, {}, {}, ZipNotArchive),
            "Nothing could be unpacked from the archive C:\\Down\\Pack.zip: it is not a ZIP archive.\n\n"
            "The engine scans the archive file itself.",
            "압축 파일 C:\\Down\\Pack.zip에서 아무것도 풀지 못했습니다: ZIP 압축 파일이 아닙니다.\n\n"
            "엔진이 압축 파일 자체를 검사합니다."},
        {"every entry failed", Findings(0, {{"a.exe", ZipWriteError, 0}, {"b.exe", ZipReadError, 8}}),
            "Nothing could be unpacked from the archive C:\\Down\\Pack.zip:\n"
            "    a.exe: could not be written\n"
            "    b.exe: damaged: its data is cut short\n\n"
            "The engine scans the archive file itself.",
            "압축 파일 C:\\Down\\Pack.zip에서 아무것도 풀지 못했습니다:\n"
            "    a.exe: 쓸 수 없습니다\n"
            "    b.exe: 손상되었습니다: 데이터가 중간에 끊겼습니다\n\n"
            "엔진이 압축 파일 자체를 검사합니다."},
        {"one encrypted entry", Findings(2, {{"secret.exe", ZipEncrypted, 0}}),
            "The archive C:\\Down\\Pack.zip did not unpack whole: 1 entry was not unpacked, so it is not in the "
            "folder that is scanned:\n"
            "    secret.exe: needs a password\n\n"
            "Should the archive file itself be scanned as well?",
            "압축 파일 C:\\Down\\Pack.zip을(를) 모두 풀지 못했습니다. 항목 1개를 풀지 못해 검사할 폴더에 없습니다:\n"
            "    secret.exe: 암호가 필요합니다\n\n"
            "압축 파일 자체도 검사하시겠습니까?"},
        {"two failed and one renamed",
            Findings(1, {{"a.bin", ZipUnsupported, 98}, {"b\\c.txt", ZipCrcError, 8}}, {{"..\\evil.exe", "evil.exe"}}),
            "The archive C:\\Down\\Pack.zip did not unpack whole: 2 entries were not unpacked, so they are not in the "
            "folder that is scanned:\n"
            "    a.bin: compression method 98 not supported\n"
            "    b\\c.txt: damaged: CRC-32 mismatch\n\n"
            "1 entry was unpacked under another name, as its own cannot be created on Windows or leads out of the "
            "folder:\n"
            "    ..\\evil.exe as evil.exe\n\n"
            "Should the archive file itself be scanned as well?",
            "압축 파일 C:\\Down\\Pack.zip을(를) 모두 풀지 못했습니다. 항목 2개를 풀지 못해 검사할 폴더에 없습니다:\n"
            "    a.bin: 압축 방식 98은(는) 지원하지 않습니다\n"
            "    b\\c.txt: 손상되었습니다: CRC-32가 맞지 않습니다\n\n"
            "항목 1개는 원래 이름을 Windows에서 만들 수 없거나 폴더 밖을 가리켜 다른 이름으로 풀었습니다:\n"
            "    ..\\evil.exe → evil.exe\n\n"
            "압축 파일 자체도 검사하시겠습니까?"},
        {"stopped by Escape", Findings(1, {}, {}, ZipAborted, "big.bin"),
            "The archive C:\\Down\\Pack.zip did not unpack whole.\n"
            "The unpacking stopped at big.bin (the Escape key was pressed); the entries after it were not "
            "unpacked.\n\n"
            "Should the archive file itself be scanned as well?",
            "압축 파일 C:\\Down\\Pack.zip을(를) 모두 풀지 못했습니다.\n"
            "big.bin에서 압축 풀기가 멈췄습니다(Esc 키를 눌렀습니다). 그 뒤의 항목은 풀지 못했습니다.\n\n"
            "압축 파일 자체도 검사하시겠습니까?"},
        {"renamed only, more than a few",
            Findings(7, {},
                {{"a:1", "a_1"}, {"b:2", "b_2"}, {"CON", "_CON"}, {"d*", "d_"}, {"e?", "e_"}, {"f|", "f_"},
                    {"g<", "g_"}}),
            "The archive C:\\Down\\Pack.zip was unpacked whole.\n\n"
            "7 entries were unpacked under other names, as their own cannot be created on Windows or lead out of "
            "the folder:\n"
            "    a:1 as a_1\n    b:2 as b_2\n    CON as _CON\n    d* as d_\n    e? as e_\n"
            "    and 2 more",
            "압축 파일 C:\\Down\\Pack.zip을(를) 모두 풀었습니다.\n\n"
            "항목 7개는 원래 이름을 Windows에서 만들 수 없거나 폴더 밖을 가리켜 다른 이름으로 풀었습니다:\n"
            "    a:1 → a_1\n    b:2 → b_2\n    CON → _CON\n    d* → d_\n    e? → e_\n"
            "    외 2개"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure in either language, since the long texts are hard to
        // tell apart.
        SCOPED_TRACE(c.what);
        {
            const Language english(kEnglish);
            EXPECT_EQ(UnpackBoxText(archive, c.findings), c.english);
        }
        const Language korean(kKorean);
        EXPECT_EQ(UnpackBoxText(archive, c.findings), c.korean);
    }
}

TEST(UnpackTexts, MoreThanADozenLeftOutAreListedUpToADozenThenCounted)
{
    std::vector<FailedEntry> failed;
    // Numbered from 1, so the name of an entry is also its place in the list.
    for (int i = 1; i <= 15; ++i)
        failed.push_back({"entry" + std::to_string(i) + ".exe", ZipEncrypted, 0});
    const Language english(kEnglish);
    // One file done keeps this on the wording that counts the entries; with 0 the box would say
    // that nothing could be unpacked.
    const std::string text = UnpackBoxText("C:\\Pack.zip", Findings(1, failed));
    // The heading counts all 15, not just the ones listed.
    EXPECT_NE(text.find("15 entries were not unpacked"), std::string::npos) << text;
    // Ties the twelfth entry directly to the closing count, 15 - 12 = 3, and to the blank line
    // that ends the list.
    EXPECT_NE(text.find("\n    entry12.exe: needs a password\n    and 3 more\n\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("entry13.exe"), std::string::npos) << text;
}

} // namespace
