// The updater's clean-up at the start under Wine, on real folders of the
// test prefix: an update folder, the engine's staging folder and its folder
// of replaced files, each holding a link to a folder of the user's (a Unix
// link, which Wine resolves as Windows resolves a junction). The folder the
// link points to stays whole, and the update log says what stayed.
#include "EngineSwap.h"
#include "ProgramUpdateFolder.h"
#include "UpdateLog.h"

#include "UnixLinks.h"
#include "WindowDriving.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class UpdateFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveTestTree(m_base);
        for (const std::string& folder : {m_base, m_programFolder, m_victim})
            CreateDirectoryW(Widen(folder).c_str(), nullptr);
        WriteAll(m_victim + "\\keep.txt", "the user's");
    }

    void TearDown() override { RemoveTestTree(m_base); }

    void MakeFolders(const std::string& path) const
    {
        for (size_t at = path.find('\\', m_programFolder.size() + 1); at != std::string::npos;
             at = path.find('\\', at + 1))
            CreateDirectoryW(Widen(path.substr(0, at)).c_str(), nullptr);
        CreateDirectoryW(Widen(path).c_str(), nullptr);
    }

    const std::string m_base = TempFolder() + "\\ozvik-update-folders";
    const std::string m_programFolder = m_base + "\\Ozvik";
    const std::string m_victim = m_base + "\\Victim";
};

TEST_F(UpdateFoldersTest, TheStartsCleanUpNeverFollowsALink)
{
    const auto removeUpdateFolders
        = [](const std::string& programFolder) { RemoveProgramUpdateFolders(programFolder); };
    // No journal: the recovery clears what an unpacking or a swap left.
    const auto recoverEngineUpdate = [](const std::string& programFolder) {
        EngineUpdateArea(programFolder).Recover([](const std::string&, uint64_t) {});
    };
    const struct {
        const char* link; // below the program folder
        std::function<void(const std::string&)> cleanUp;
    } cases[] = {
        {"Update1\\Junction", removeUpdateFolders},
        {"Update2\\Deeper\\Junction", removeUpdateFolders},
        {"EngineUpdate\\staging\\Junction", recoverEngineUpdate},
        {"EngineUpdate\\replaced\\Junction", recoverEngineUpdate},
        {"EngineUpdate\\staging", recoverEngineUpdate},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.link);
        const std::string link = m_programFolder + "\\" + test.link;
        MakeFolders(link.substr(0, link.rfind('\\')));
        WriteAll(link.substr(0, link.rfind('\\')) + "\\plain.txt", "package");
        ASSERT_TRUE(MakeUnixLink(link, m_victim));
        DeleteFileW(Widen(UpdateLogPath()).c_str());

        test.cleanUp(m_programFolder);

        EXPECT_EQ(ReadAll(m_victim + "\\keep.txt"), "the user's");
        EXPECT_TRUE(Exists(link));
        EXPECT_NE(ReadAll(UpdateLogPath()).find("clean-up: " + link + " stays: "), std::string::npos)
            << ReadAll(UpdateLogPath());
        RemoveTestTree(link);
    }
}

} // namespace
