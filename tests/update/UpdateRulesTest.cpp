// The updater's decisions as tables: sources, name scrape, file-name check,
// day and hour rules, question texts in both languages, the chunked read.
#include "UpdateRules.h"
#include "BuildSettings.h"
#include "OzError.h"
#include "OzLang.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(UpdateRules, SourcesOfTheTwoKinds)
{
    const std::string publisher = std::string("http://") + kPublisherHost;
    EXPECT_EQ(HostUrl(kProgramPackage.packageHost), publisher);
    EXPECT_EQ(NamePageUrl(kProgramPackage), publisher + "/mebrun/ozvik/ozvikzipname.html");
    EXPECT_EQ(PackageUrl(kProgramPackage, "ozvik2612.zip"), publisher + "/mebrun/ozvik/ozvik2612.zip");
    EXPECT_STREQ(kProgramPackage.namePrefix, "ozvik");
    // The length of the whole file name: "ozvik2612.zip" is 5 + 4 + 4 = 13 characters, and
    // ScrapePackageName counts the name out by it.
    EXPECT_EQ(kProgramPackage.nameLength, 13u);
    EXPECT_STREQ(kProgramPackage.notInstalledPrefix, "Ozvik");
    // Ends with a blank, unlike the prefix above, because the Korean question for a missing
    // install sets its particle straight after the name, as in "Ozvik가".
    EXPECT_STREQ(kProgramPackage.newVersionPrefix, "Ozvik ");

    const std::string mirror = std::string("http://") + kEngineMirrorHost;
    EXPECT_EQ(HostUrl(kEnginePackage.packageHost), mirror);
    EXPECT_EQ(NamePageUrl(kEnginePackage), std::string("http://") + kEnginePageHost + "/download/z6ovu.html");
    EXPECT_EQ(PackageUrl(kEnginePackage, "z6v26121.zip"), mirror + "/upload/ovu/z6v26121.zip");
    EXPECT_STREQ(kEnginePackage.namePrefix, "z6v");
    EXPECT_EQ(kEnginePackage.nameLength, 12u);
    EXPECT_STREQ(kEnginePackage.notInstalledPrefix, "Z6");
    EXPECT_STREQ(kEnginePackage.newVersionPrefix, "Z6 ");
    // This build names no second mirror.
    EXPECT_EQ(PackageHostUrls(kEnginePackage), std::vector<std::string>{mirror});
    EXPECT_EQ(PackageHostUrls(kProgramPackage), std::vector<std::string>{publisher});
}

TEST(UpdateRules, ContentRangeOfAPartialAnswer)
{
    // Positions are inclusive and count from 0, so "100-499/500" covers 400 bytes and the last
    // position must stay below the whole; 500 of 500 is refused. A range or size left open with *
    // gives no value either.
    const struct {
        const char* value;
        bool valid;
        int64_t first, last, whole;
    } cases[] = {
        {"bytes 100-499/500", true, 100, 499, 500},
        {"bytes 0-0/1", true, 0, 0, 1},
        {"bytes 100-499/*", false, 0, 0, 0},
        {"bytes */500", false, 0, 0, 0},
        {"bytes 100-500/500", false, 0, 0, 0}, // past the whole
        {"bytes 200-100/500", false, 0, 0, 0},
        {"bytes 100-499/500 ", false, 0, 0, 0},
        {"bytes -100-499/500", false, 0, 0, 0},
        {"items 100-499/500", false, 0, 0, 0},
        {"bytes 1-2/9999999999999", false, 0, 0, 0}, // more digits than a size has
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<ByteRange> range = ParseContentRange(c.value);
        ASSERT_EQ(range.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(range->first, c.first);
            EXPECT_EQ(range->last, c.last);
            EXPECT_EQ(range->whole, c.whole);
        }
    }
}

TEST(UpdateRules, PackageNameScrape)
{
    struct Case {
        const char* what;
        const char* page;
        const PackageKind& kind;
        const char* expected;
    };
    // The path prefix must be followed directly by the name prefix; a match with anything else is
    // passed over and the search goes on. From the name prefix on, nameLength characters are taken
    // whatever they are: 12 of "z6v26121.zipz6v9" leave "z6v9" behind. A page that ends sooner
    // gives the shorter rest, so a result is not yet a complete name.
    const Case cases[] = {
        {"engine link", "<a href=\"http://down/upload/ovu/z6v26121.zip\">get</a>", kEnginePackage, "z6v26121.zip"},
        {"program link", "<a href=/mebrun/ozvik/ozvik2612.zip>", kProgramPackage, "ozvik2612.zip"},
        {"counted out by length, no delimiter", "/upload/ovu/z6v26121.zipz6v9", kEnginePackage, "z6v26121.zip"},
        {"first occurrence wins", "/upload/ovu/z6v00001.zip /upload/ovu/z6v00002.zip", kEnginePackage, "z6v00001.zip"},
        {"other name prefix first, then the right one", "/upload/ovu/readme.txt /upload/ovu/z6v26121.zip",
            kEnginePackage, "z6v26121.zip"},
        {"path prefix only with another name prefix", "/upload/ovu/readme.txt", kEnginePackage, ""},
        {"name prefix is case-sensitive", "/upload/ovu/Z6V26121.zip", kEnginePackage, ""},
        {"other kind's prefix", "/mebrun/ozvik/ozvik2612.zip", kEnginePackage, ""},
        {"page ends sooner: the shorter rest", "x /upload/ovu/z6v2", kEnginePackage, "z6v2"},
        {"page ends at the name prefix", "/mebrun/ozvik/ozvik", kProgramPackage, "ozvik"},
        {"empty page", "", kProgramPackage, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrapePackageName(c.page, c.kind), c.expected) << c.what;
}

TEST(UpdateRules, PlainFileName)
{
    // Leading dots are no reason for a refusal, so "...zip" passes; "." and ".." are refused as
    // whole names.
    for (const char* name : {"z6v26121.zip", "ozvik2612.zip", "a", "...zip", "name with blank.zip"})
        EXPECT_TRUE(IsPlainFileName(name)) << name;
    // A colon would name a drive and a separator another folder. Control characters count as well,
    // like the "\r" a line end may leave behind.
    for (const char* name : {"", ".", "..", "..\\setup.exe", "x/y.zip", "c:evil.zip", "z6v\".zip", "z6v>.zip", "a|b",
             "a*b", "a?b", "a<b", "tab\tname", "z6v26121.zip\r"})
        EXPECT_FALSE(IsPlainFileName(name)) << name;
}

namespace {

const TimeStampFormat kEnglish{"M/d/yyyy", "h:mm:ss tt", "AM", "PM"};
// The AM/PM mark comes before the time here, so stamps are also read with their parts in another
// order.
const TimeStampFormat kKorean{"yyyy-MM-dd", "tt h:mm:ss", "오전", "오후"};

} // namespace

TEST(UpdateRules, ProgramCheckOncePerDay)
{
    struct Case {
        const char* ozCheck;
        DateTime now;
        bool due;
    };
    // Only equality of the dates counts, not which is later: a stamp of tomorrow makes the check
    // due as well, so a clock set back cannot hold it off.
    const Case cases[] = {
        {"12/14/2026", {2026, 12, 14, 0, 0, 0}, false}, {"12/14/2026", {2026, 12, 14, 23, 59, 59}, false},
        {"12/13/2026", {2026, 12, 14, 0, 0, 1}, true}, // just past midnight
        {"12/14/2025", {2026, 12, 14, 9, 0, 0}, true}, // same day a year before
        {"12/15/2026", {2026, 12, 14, 9, 0, 0}, true}, // clock set back
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramCheckDue(c.ozCheck, c.now, kEnglish), c.due) << c.ozCheck;
    EXPECT_FALSE(ProgramCheckDue("2026-12-14", {2026, 12, 14, 9, 0, 0}, kKorean));
    // Text that is no short date raises, so the caller's guard makes the check.
    for (const char* text : {"", "garbage", "12/14/2026 3:05:09 PM"})
        EXPECT_THROW(ProgramCheckDue(text, {2026, 12, 14, 9, 0, 0}, kEnglish), OzError) << text;
}

TEST(UpdateRules, EngineCheckOncePerClockHour)
{
    struct Case {
        const char* z6Check;
        DateTime now;
        bool due;
    };
    // The check is due unless date and clock hour are both the same; elapsed time plays no part.
    // From 10:59:00 to 11:00:00 it is due after a minute, from 10:00:00 to 10:59:59 it is not
    // after almost an hour. An empty stamp is simply due here, where ProgramCheckDue raises.
    const Case cases[] = {
        {"", {2026, 12, 14, 10, 0, 0}, true}, {"12/14/2026 10:00:00 AM", {2026, 12, 14, 10, 59, 59}, false},
        {"12/14/2026 10:59:00 AM", {2026, 12, 14, 11, 0, 0}, true},
        {"12/14/2026 11:30:00 AM", {2026, 12, 14, 10, 10, 0}, true}, // clock set back an hour
        {"12/13/2026 11:30:00 PM", {2026, 12, 14, 23, 10, 0}, true}, // yesterday, later hour
        {"12/13/2026 11:30:00 PM", {2026, 12, 14, 0, 10, 0}, true}, // across midnight
        {"12/14/2026", {2026, 12, 14, 0, 30, 0}, false}, // stamped at midnight: the date alone
        {"12/14/2026", {2026, 12, 14, 1, 0, 0}, true}, {"12/14/2025 10:00:00 AM", {2026, 12, 14, 10, 0, 0}, true},
        {"11/14/2026 10:00:00 AM", {2026, 12, 14, 10, 0, 0}, true},
        {"12/14/2026 12:10:00 PM", {2026, 12, 14, 12, 50, 0}, false}, // noon hour
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineCheckDue(c.z6Check, c.now, kEnglish), c.due) << c.z6Check;
    // 오후 3 is hour 15 and matches 15:59; with 오전 in the next check it is hour 3, so the same
    // digits make the check due.
    EXPECT_FALSE(EngineCheckDue("2026-12-14 오후 3:05:09", {2026, 12, 14, 15, 59, 0}, kKorean));
    EXPECT_TRUE(EngineCheckDue("2026-12-14 오전 3:05:09", {2026, 12, 14, 15, 5, 9}, kKorean));
    // Stamped before the locale's formats changed: the conversion error, with the stored text.
    try {
        EngineCheckDue("14.12.2026 10:00:00", {2026, 12, 14, 10, 0, 0}, kEnglish);
        // Reached only when nothing was thrown; without it the test would pass in silence.
        ADD_FAILURE() << "a stamp in another format converted";
    } catch (const OzError& error) {
        EXPECT_STREQ(error.what(), "'14.12.2026 10:00:00' is not a valid date and time");
    }
    EXPECT_THROW(EngineCheckDue("12/14/2026 10:00:00 AM", {2026, 12, 14, 10, 0, 0}, kKorean), OzError);
}

TEST(UpdateRules, QuestionTextsInBothLanguages)
{
    struct Case {
        int32_t language;
        const PackageKind& kind;
        UpdateQuestion question;
        const char* expected;
    };
    const Case cases[] = {
        {1, kProgramPackage, UpdateQuestion::NotInstalled,
            "Ozvik is not installed.\rWould you like to install that now?"},
        {1, kProgramPackage, UpdateQuestion::NewVersion,
            "Ozvik new version is now available for download.\rWould you like to upgrade now?"},
        {1, kEnginePackage, UpdateQuestion::NotInstalled, "Z6 is not installed.\rWould you like to install that now?"},
        {1, kEnginePackage, UpdateQuestion::NewVersion,
            "Z6 new version is now available for download.\rWould you like to upgrade now?"},
        {0, kProgramPackage, UpdateQuestion::NotInstalled, "Ozvik가 설치되어있지않습니다.\r지금 설치하시겠습니까?"},
        {0, kProgramPackage, UpdateQuestion::NewVersion, "Ozvik 새 버전이 나왔습니다.\r지금 업그레이드하시겠습니까?"},
        {0, kEnginePackage, UpdateQuestion::NotInstalled, "Z6가 설치되어있지않습니다.\r지금 설치하시겠습니까?"},
        {0, kEnginePackage, UpdateQuestion::NewVersion, "Z6 새 버전이 나왔습니다.\r지금 업그레이드하시겠습니까?"},
    };
    // QuestionText takes the language from this global, so each row sets it and the saved value
    // goes back for other tests.
    const int32_t saved = LanguageIndex;
    for (const Case& c : cases) {
        LanguageIndex = c.language;
        EXPECT_EQ(QuestionText(c.kind, c.question), c.expected);
    }
    LanguageIndex = saved;
}

TEST(UpdateRules, ChunkedReadRequestsAndBar)
{
    struct Case {
        const char* what;
        int32_t total; // Content-Length
        int32_t body; // bytes the control has
        int32_t most; // the most the control hands over per request
        std::vector<int32_t> requests;
        std::vector<int> bar;
        bool complete;
    };
    // The first request is a full 1024 even for a body of 500; later ones shrink to what is still
    // owed, as 2500 - 2048 = 452. Percentages are rounded to the nearest, halves to the even
    // number: of 8 bytes, 1 is 12.5 and gives 12, 3 is 37.5 and gives 38. When the control stops
    // at 1500 of 2500, the third request, for 1000, brings nothing and ends the read incomplete.
    const Case cases[] = {
        {"exactly one chunk", 1024, 1024, 1024, {1024}, {100}, true},
        {"2500 bytes", 2500, 2500, 1024, {1024, 1024, 452}, {41, 82, 100}, true},
        {"two full chunks", 2048, 2048, 1024, {1024, 1024}, {50, 100}, true},
        {"less than a chunk", 500, 500, 1024, {1024}, {100}, true},
        {"empty body: one request", 0, 0, 1024, {1024}, {}, true},
        {"halves go to the even neighbour", 8, 8, 1, {1024, 7, 6, 5, 4, 3, 2, 1}, {12, 25, 38, 50, 62, 75, 88, 100},
            true},
        {"control stops early", 2500, 1500, 1024, {1024, 1024, 1000}, {41, 60}, false},
        {"nothing at all", 2500, 0, 1024, {1024}, {}, false},
        {"more than announced", 100, 150, 1024, {1024}, {}, false},
        {"negative length", -5, 10, 1024, {}, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> requests;
        std::vector<int> bar;
        int32_t left = c.body;
        ChunkedRead read(c.total);
        // The cap of 100 ends the loop if Finished() stays false, so a mistake there shows as a
        // failed comparison instead of a hang.
        while (!read.Finished() && requests.size() < 100) {
            requests.push_back(read.Request());
            // Plays the control: it hands over what was asked, limited by its own maximum and by
            // what is left of the body, so it gives 0 once the body is used up.
            const int32_t n = std::min({read.Request(), c.most, left});
            left -= n;
            read.Received(n);
            // No bar step for an empty answer, nor for a read that ended without being complete:
            // 150 bytes where 100 were announced finish it but draw nothing.
            if (n > 0 && (read.Complete() || !read.Finished()))
                bar.push_back(read.Percent());
        }
        EXPECT_EQ(requests, c.requests) << c.what;
        EXPECT_EQ(bar, c.bar) << c.what;
        EXPECT_EQ(read.Complete(), c.complete) << c.what;
    }
}
