// Ozvik.exe under Wine with stand-ins of the system libraries it uses
// planted beside it, as beside a downloaded copy: its start-up checks fetch
// the engine's page and package over WinINet and verify the signature with
// bcrypt, and none of the plants loads.
#include "E2ESupport.h"

#include "OzLang.h"
#include "PlantedDlls.h"
#include "TestHttpServer.h"

namespace {

class SystemDllsE2ETest : public OzvikProcessTest {
protected:
    void SetUp() override
    {
        OzvikProcessTest::SetUp();
        InitMessages();
        const std::string packages = std::string(OZVIK_UPDATE_PACKAGES) + "/";
        m_server.Set("/download/z6ovu.html", {200, "<a href=\"/upload/ovu/z6v26121.zip\">Z6</a>"});
        m_server.Set("/upload/ovu/z6v26121.zip", {200, ReadAll(BuildFile(packages + "z6v26121.zip"))});
        m_server.Set("/upload/ovu/z6v26121.zip.sig", {200, ReadAll(BuildFile(packages + "z6v26121.zip.sig"))});
        DeleteFileW(Widen(kEnginePath).c_str()); // no engine installed
        DeleteFolder(m_folder);
        CreateDirectoryW(Widen(m_folder).c_str(), nullptr);
    }

    void TearDown() override
    {
        OzvikProcessTest::TearDown();
        DeleteFolder(m_folder);
    }

    TestHttpServer m_server{OZVIK_TEST_HTTP_PORT};
    const std::string m_folder = TempFolder() + "\\ozvik planted";
};

TEST_F(SystemDllsE2ETest, LibrariesPlantedBesideOzvikNeverLoadWhileItDownloadsAndVerifiesAnEngine)
{
    ASSERT_TRUE(CopyFileW(Widen(BuildFile(OZVIK_EXE)).c_str(), Widen(m_folder + "\\Ozvik.exe").c_str(), FALSE));
    ASSERT_TRUE(PlantSystemDlls(m_folder));
    TZ6().WriteValue("Z6Check", "");
    const PreferPlantedFiles prefer("Ozvik.exe");
    m_process = StartProgram(m_folder + "\\Ozvik.exe", "", "C:\\");
    ASSERT_TRUE(m_process);
    const HWND question = ::NextBox(m_process.id);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(BoxText(question), "Z6" + Message(MessageId::NotInstalled) + "\r" + Message(MessageId::InstallNow));
    Answer(question, IDOK);
    // A plant's export ends the program: the record is then never written.
    for (int i = 0; i < 1200 && Stored("Z6Seq") != "5" && !::Ended(m_process.handle, 0); ++i)
        Sleep(50);
    EXPECT_EQ(LoadedPlants(m_folder), std::vector<std::string>{});
    EXPECT_EQ(Stored("Z6Seq"), "5"); // downloaded, verified and installed
    ASSERT_NE(MainWindow(), nullptr);
    PostMessageW(m_main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Ended());
}

} // namespace
