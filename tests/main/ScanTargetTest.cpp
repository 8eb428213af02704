// The launcher's decisions as pure functions, and the conversions of the
// form layer, each as a table of cases.
#include "ScanTarget.h"
#include "Forms.h"
#include "Main.h"
#include "OzError.h"
#include "Percent.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

// Checks the rules that turn what the user picked into an engine start: normalising the target,
// telling archives apart, building the command line, placing the engine's window and splitting
// program arguments. Rounding, number parsing, error box wording and unpack path limits follow.
// The tests pass literals in and compare what comes back, sharing no state, so they can run in any
// order. EXPECT checks let the rows after a failed one still run.
TEST(ScanTarget, NormaliseTargetDropsOneSeparatorOrPadsADriveRoot)
{
    const struct {
        const char* target;
        const char* expected;
    } cases[] = {
        {"c:\\", "c:\\ "}, // a drive root gets one blank
        {"c:\\ ", "c:\\ "}, // and keeps it on the next call
        {"D:\\Data\\", "D:\\Data"}, // a folder loses its separator
        {"D:\\Data\\\\", "D:\\Data\\"}, // only one per call
        {"D:\\Data", "D:\\Data"},
        {"\\", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseTarget(c.target), c.expected) << c.target;
}

TEST(ScanTarget, ArchiveTargetsAreRecognisedByTheirTextAndUnpackBesideThemselves)
{
    // None of these files is created, so the answer can come from the text alone. The ending must
    // include the dot and close the text, in either case of letters: "zip" and ".zipx" both fail.
    const struct {
        const char* target;
        bool archive;
        const char* folder;
    } cases[] = {
        {"D:\\Down\\Pack.zip", true, "D:\\Down\\Pack"},
        {"D:\\Pack.ZIP", true, "D:\\Pack"},
        {"D:Pack.Zip", true, "D:Pack"},
        {"Pack.zip", true, "Pack"},
        {"D:\\folder.zip", true, "D:\\folder"}, // a folder named so counts too
        {"D:\\Down\\Pack.zipx", false, ""},
        {"zip", false, ""},
        {"D:\\검사.zip", true, "D:\\검사"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsArchiveTarget(c.target), c.archive) << c.target;
        // The empty folder in the refused rows is a filler; what ArchiveFolder gives for other
        // targets is left open here.
        if (c.archive) {
            EXPECT_EQ(ArchiveFolder(c.target), c.folder) << c.target;
        }
    }
}

TEST(ScanTarget, TargetsShorterThanTwoCharactersAreNotScanned)
{
    EXPECT_TRUE(IsTooShortTarget(""));
    EXPECT_TRUE(IsTooShortTarget("c"));
    // A byte count would see 3 here and let the target through, so the length has to be counted in
    // characters.
    EXPECT_TRUE(IsTooShortTarget("검")); // one character, three bytes
    EXPECT_FALSE(IsTooShortTarget("c:"));
}

TEST(ScanTarget, EngineCommandLineHasTheSwitchesInOrderAndTheLanguageLast)
{
    const std::string engine = "C:\\Program Files\\Ozvik\\Z6.exe";
    // The options stand in the order /S, /A, /U, language. So {true, false, true, 0} skips /A and
    // gives "/S /U /L:K2"; language 1 gives /L:E.
    const struct {
        ScanOptions options;
        const char* expected;
    } cases[] = {
        {{true, true, true, 1}, "C:\\Program Files\\Ozvik\\Z6.exe \"c:\\ \" /S /A /U /L:E"},
        {{false, false, false, 0}, "C:\\Program Files\\Ozvik\\Z6.exe \"c:\\ \" /L:K2"},
        {{true, false, true, 0}, "C:\\Program Files\\Ozvik\\Z6.exe \"c:\\ \" /S /U /L:K2"},
        {{false, true, false, 1}, "C:\\Program Files\\Ozvik\\Z6.exe \"c:\\ \" /A /L:E"},
    };
    // The whole line is compared, so a doubled blank where a switch is left out fails too.
    for (const auto& c : cases)
        EXPECT_EQ(EngineCommandLine(engine, "c:\\ ", c.options), c.expected);
}

TEST(ScanTarget, EngineWindowLiesBelowTheMainWindowAndStaysOnTheScreen)
{
    // The left edge is the main window's, and the top lies 130 units below its top, scaled by dpi
    // / 96: at 120 dpi 50 + 162.5 = 212.5 gives 213, at 144 dpi 50 + 195 = 245. Both are held
    // within 0 to 65535. The row with zero right and bottom shows that those edges play no part.
    const struct {
        RECT main;
        unsigned dpi;
        Placement expected;
    } cases[] = {
        {{100, 50, 626, 330}, 96, {100, 180, 578, 361}},
        {{0, 0, 526, 280}, 96, {0, 130, 578, 361}},
        {{-40, 20, 486, 300}, 96, {0, 150, 578, 361}}, // left of the screen: at its edge
        {{30, -200, 556, 80}, 96, {30, 0, 578, 361}}, // far above it: at its top
        {{70000, 70000, 0, 0}, 96, {65535, 65535, 578, 361}},
        // Scaled with the main window, rounded half away from zero: 361 * 1.25 = 451.25, 578 * 1.25 = 722.5.
        {{100, 50, 736, 400}, 120, {100, 213, 723, 451}},
        {{100, 50, 862, 455}, 144, {100, 245, 867, 542}},
        {{0, 0, 1016, 530}, 192, {0, 260, 1156, 722}},
    };
    for (const auto& c : cases) {
        const Placement place = EnginePlacement(c.main, c.dpi);
        EXPECT_EQ(place.x, c.expected.x);
        EXPECT_EQ(place.y, c.expected.y);
        EXPECT_EQ(place.width, c.expected.width);
        EXPECT_EQ(place.height, c.expected.height);
    }
}

TEST(ScanTarget, ProgramArgumentsSplitAtBlanksAndDropQuotes)
{
    using Args = std::vector<std::string>;
    // The program's own name is dropped, quoted or not. A quote only switches splitting off and on
    // and may stand inside an argument, so D:\"My Data"\x stays one piece. Tabs and line ends
    // separate like blanks.
    const struct {
        const wchar_t* line;
        Args expected;
    } cases[] = {
        {L"Ozvik.exe", {}},
        {L"\"C:\\Program Files\\Ozvik\\Ozvik.exe\" D:\\Data", {"D:\\Data"}},
        {L"Ozvik.exe \"D:\\My Data\"", {"D:\\My Data"}},
        {L"Ozvik.exe D:\\My Data", {"D:\\My", "Data"}},
        {L"Ozvik.exe \"C:\\\"", {"C:\\"}}, // a backslash does not escape the quote
        {L"Ozvik.exe\tD:\\x\r\n", {"D:\\x"}},
        {L"Ozvik.exe D:\\\"My Data\"\\x", {"D:\\My Data\\x"}},
        {L"Ozvik.exe \"\" D:\\x", {"D:\\x"}}, // an empty pair counts as nothing
        {L"Ozvik.exe \"D:\\검사\"", {"D:\\검사"}},
    };
    // The line is wide and the expected arguments are narrow, so the Korean row also checks the
    // conversion.
    for (const auto& c : cases)
        EXPECT_EQ(ProgramArguments(c.line), c.expected);
}

TEST(Percent, ProgressPercentRoundsHalvesToEvenAndNeedsATotal)
{
    // The last row catches a cut to 32 bits: the low 32 bits of both numbers are zero, so the
    // total would look missing and give 0 instead of 75.
    const struct {
        int64_t done, total;
        int expected;
    } cases[] = {
        {2048, 4000, 51}, {3000, 4000, 75}, {4000, 4000, 100}, {1, 200, 0}, // 0.5 to even: 0
        {3, 200, 2}, // 1.5 to even: 2
        {5, 200, 2}, // 2.5 to even: 2
        {500, 0, 0}, // no total: the bar stays
        {5000, 4000, 100}, // more than declared
        {int64_t{3} << 40, int64_t{4} << 40, 75}, // beyond 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.expected) << c.done << " of " << c.total;
}

TEST(ScanTarget, ScreensLowerThan360PixelsPutTheWindowAtTheTop)
{
    // The comparison is strict: 360 itself is already high enough.
    EXPECT_TRUE(TopAtScreenEdge(359));
    EXPECT_FALSE(TopAtScreenEdge(360));
}

TEST(SysUtils, StrToIntTakesWholeNumbersAndNamesTheTextItRefuses)
{
    // Leading blanks, a sign and the two hexadecimal prefixes are accepted: $1F is 16 + 15 = 31.
    // The last two values are the ends of the 32-bit range.
    const struct {
        const char* text;
        int32_t value;
    } good[] = {{"1", 1}, {"0", 0}, {"-7", -7}, {"+12", 12}, {"  30", 30}, {"$1F", 31}, {"0x10", 16},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
    for (const auto& c : good)
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    // A trailing blank is refused although leading ones are not, and one past the largest value
    // must throw rather than wrap to a negative number.
    for (const char* bad : {"", "x", "1x", "1 ", "2147483648", "-", "$", "1.5"}) {
        // ADD_FAILURE is reached only when nothing was thrown; it does not end the test, so the
        // remaining texts are still tried.
        try {
            StrToInt(bad);
            ADD_FAILURE() << "no error for '" << bad << "'";
        } catch (const OzError& error) {
            EXPECT_EQ(error.what(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

TEST(Forms, ErrorBoxAddsAFullStopAfterCharactersThatSortAfterIt)
{
    // Only the last character decides, by its place relative to '.'. The Korean text ends in a
    // byte above 127, which as a signed char would be negative and wrongly get no full stop.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Cannot create C:\\Program Files\\Ozvik", "Cannot create C:\\Program Files\\Ozvik."},
        {"'x' is not a valid integer value", "'x' is not a valid integer value."},
        {"Done.", "Done."},
        {"Really!", "Really!"}, // '!' sorts before '.'
        {"(a)", "(a)"}, // so does ')'
        {"path/", "path/."}, // '/' sorts after '.'
        {"오류", "오류."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.text), c.shown) << c.text;
}

TEST(UnpackPaths, PathsAreRefusedRatherThanCutOrMisspelt)
{
    // Three characters of "C:\" plus kMaxUnpackPath - 3 letters make exactly the limit, which
    // still passes unchanged; one letter more throws.
    const std::string longest = "C:\\" + std::string(kMaxUnpackPath - 3, 'a');
    EXPECT_EQ(ZipPathArgument(longest), longest);
    EXPECT_THROW(ZipPathArgument(longest + "a"), OzError);
    // Thai is in neither the Western nor the Korean code page.
    EXPECT_THROW(ZipPathArgument("C:\\\xe0\xb8\x81.zip"), OzError);
}
