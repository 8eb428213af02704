// The installer's and the uninstaller's command line: what each argument
// list turns into, as a table.
#include "PackageSequence.h"
#include "Switches.h"

#include <gtest/gtest.h>

namespace {

TEST(SwitchesTest, ArgumentsAreReadWithoutLetterCaseWithEitherMark)
{
    const struct {
        std::vector<std::string> arguments;
        bool silent;
        bool help;
        const char* logPath;
        const char* unknown;
    } cases[] = {
        {{}, false, false, "", ""},
        {{"/S"}, true, false, "", ""},
        {{"-s"}, true, false, "", ""},
        {{"/?"}, false, true, "", ""},
        // The path keeps its letter case and may hold blanks and "=".
        {{"/s", "/log=C:\\Logs\\Ozvik Setup=1.LOG"}, true, false, "C:\\Logs\\Ozvik Setup=1.LOG", ""},
        {{"-LOG=x.log", "/S"}, true, false, "x.log", ""},
        // A log switch without a path, a word without a mark, and a longer name are no switches of ours.
        {{"/LOG="}, false, false, "", "/LOG="},
        {{"/S", "S"}, true, false, "", "S"},
        {{"/SILENT", "/Q"}, false, false, "", "/SILENT"},
        {{"/"}, false, false, "", "/"},
        {{""}, false, false, "", "\"\""},
    };
    for (const auto& c : cases) {
        const Switches switches = ParseSwitches(c.arguments);
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(switches.silent, c.silent) << shown;
        EXPECT_EQ(switches.help, c.help) << shown;
        EXPECT_EQ(switches.logPath, c.logPath) << shown;
        EXPECT_EQ(switches.unknown, c.unknown) << shown;
    }
}

// The updater tells the installer the number of the package it came in.
TEST(SwitchesTest, TheInstallerTakesThePackagesSequenceFromItsSwitch)
{
    EXPECT_EQ(SequenceArgument(17), "/sequence:17");
    const struct {
        std::vector<std::string> arguments;
        uint64_t sequence;
        const char* unknown;
    } cases[] = {
        {{SequenceArgument(17)}, 17, ""},
        {{"/S", SequenceArgument(UINT64_MAX)}, UINT64_MAX, ""},
        {{}, 0, ""},
        {{"-SEQUENCE:12"}, 12, ""},
        // A number that does not read is no switch of ours.
        {{"/sequence:"}, 0, "/sequence:"},
        {{"/sequence:-3"}, 0, "/sequence:-3"},
        {{"/sequence:12x"}, 0, "/sequence:12x"},
        {{"/sequence:012"}, 0, "/sequence:012"},
    };
    for (const auto& c : cases) {
        const Switches switches = ParseSwitches(c.arguments);
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.back();
        EXPECT_EQ(switches.packageSequence, c.sequence) << shown;
        EXPECT_EQ(switches.unknown, c.unknown) << shown;
    }
}

} // namespace
