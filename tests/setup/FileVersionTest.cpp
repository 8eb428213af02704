// File versions read from real libraries built with version resources, the
// comparison and the copy rule as tables, and the version every shipped
// program and library carries.
#include "FileVersion.h"

#include "Text.h"
#include "WindowDriving.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Builds the path without looking for the file, so "missing" names a library that does not exist,
// while "1_2_0_0" gives "VersionProbe_1_2_0_0.dll".
std::string Probe(const std::string& name)
{
    return BuildFile(OZVIK_PROBE_DIR) + "\\VersionProbe_" + name + ".dll";
}

TEST(FileVersion, NumbersComeFromTheFixedFileInformation)
{
    // 40000 and 65535 do not fit a signed 16-bit number and would turn negative if read as one. A
    // library without version information and a file that does not exist both count as 0.0.0.0.
    const struct {
        const char* probe;
        const char* expected;
    } cases[] = {
        {"1_2_0_0", "1.2.0.0"},
        {"1_1_9_9", "1.1.9.9"},
        {"1_0_0_12", "1.0.0.12"},
        {"40000_0_0_0", "40000.0.0.0"},
        {"65535_65535_65535_65535", "65535.65535.65535.65535"},
        {"none", "0.0.0.0"},
        {"missing", "0.0.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionText(GetFileVersionNumbers(Probe(c.probe))), c.expected) << c.probe;
}

TEST(FileVersion, TheFirstDifferingNumberDecides)
{
    const struct {
        const char* a;
        const char* b;
        int sign; // of CompareFileVersions(a, b)
    } cases[] = {
        {"1_2_0_0", "1_1_9_9", 1}, // the second number decides
        {"1_0_0_3", "1_0_0_12", -1}, // numbers, not text
        {"1_0_0_0", "40000_0_0_0", -1}, {"65535_65535_65535_65535", "none", 1}, // the widest difference keeps its sign
        {"none", "none", 0}, {"none", "missing", 0}, {"1_0_0_0", "1_0_0_0_other", 0}, // equal numbers, different bytes
    };
    for (const auto& c : cases) {
        const int32_t result = CompareFileVersions(Probe(c.a), Probe(c.b));
        // Only the sign is compared, because the result is a difference of any size: -9 for 3
        // against 12 becomes -1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        // Newer means strictly greater, so equal versions are not newer in either direction.
        EXPECT_EQ(IsNewerVersion(Probe(c.a), Probe(c.b)), c.sign > 0) << c.a << " vs " << c.b;
    }
    // 0 - 65535 needs more than 16 bits; cut down to them it would become 1 and reverse the order.
    EXPECT_EQ(CompareVersionNumbers({0, 0, 0, 0}, {65535, 0, 0, 0}), -65535);
}

TEST(FileVersion, ACopyReplacesOnlyAMissingOrOlderInstalledFile)
{
    // The rows share one installed file, set up anew for each. The answer is yes only if the new
    // file exists, the target's folder exists, and the target is missing or older; equal numbers
    // keep the installed file even when its bytes differ.
    const std::string installedFolder = BuildFile(OZVIK_PROBE_DIR) + "\\installed";
    const std::string installed = installedFolder + "\\OzvikExt.dll";
    CreateDirectoryW(Widen(installedFolder).c_str(), nullptr);
    const struct {
        const char* what;
        const char* newProbe;
        const char* installedProbe; // nullptr: nothing installed
        std::string installedPath;
        bool copy;
    } cases[] = {
        {"nothing installed", "1_0_0_0", nullptr, installed, true},
        {"older installed", "1_2_0_0", "1_1_9_9", installed, true},
        {"newer installed", "1_0_0_3", "1_0_0_12", installed, false},
        {"far newer installed", "1_0_0_0", "40000_0_0_0", installed, false},
        {"same version, other bytes", "1_0_0_0", "1_0_0_0_other", installed, false},
        {"neither has a version", "none", "none", installed, false},
        {"new file missing", "missing", nullptr, installed, false},
        {"new file missing, older installed", "missing", "none", installed, false},
        {"target folder missing", "1_2_0_0", nullptr, installedFolder + "\\gone\\OzvikExt.dll", false},
    };
    for (const auto& c : cases) {
        // The file of the row before would otherwise count as installed in rows that want none.
        DeleteFileW(Widen(installed).c_str());
        if (c.installedProbe != nullptr) {
            // Without this file the row would test the "nothing installed" case instead, so a
            // failed copy stops the test.
            ASSERT_TRUE(CopyFileW(Widen(Probe(c.installedProbe)).c_str(), Widen(installed).c_str(), FALSE)) << c.what;
        }
        EXPECT_EQ(ShouldCopyFile(Probe(c.newProbe), c.installedPath), c.copy) << c.what;
    }
    // RemoveDirectoryW takes only an empty folder, so the file goes first.
    DeleteFileW(Widen(installed).c_str());
    RemoveDirectoryW(Widen(installedFolder).c_str());
}

TEST(FileVersion, EveryShippedProgramAndLibraryCarriesTheBuildsVersion)
{
    for (const char* file : {OZVIK_SETUP_EXE, OZVIK_EXE, OZVIK_EXT_DLL})
        EXPECT_EQ(VersionText(GetFileVersionNumbers(BuildFile(file))), OZVIK_VERSION) << file;
}

} // namespace
