// The installer's and the uninstaller's command line: what each argument
// list turns into, as a table.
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

} // namespace
