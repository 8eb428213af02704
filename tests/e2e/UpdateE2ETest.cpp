// The update checks of the real Ozvik.exe under Wine, end to end: a local
// HTTP server serves the name pages and packages made and signed by
// tools/ozvik-publish; the questions and boxes are answered through their
// windows. The binary runs once in English and once in Korean.
#include "E2ESupport.h"

#include "OzLang.h"
#include "TestHttpServer.h"

#include <cstring>
#include <filesystem>

namespace {

constexpr char kEnginePackage[] = "/upload/ovu/z6v26121.zip";
constexpr char kProgramPackage[] = "/mebrun/ozvik/ozvik2612.zip";
constexpr char kUpdateArea[] = "C:\\Program Files\\Ozvik\\EngineUpdate";

std::string Package(const std::string& name)
{
    return ReadAll(BuildFile((std::string(OZVIK_UPDATE_PACKAGES) + "/" + name).c_str()));
}

class UpdateE2ETest : public OzvikProcessTest {
protected:
    void SetUp() override
    {
        OzvikProcessTest::SetUp();
        InitMessages();
        m_server.Set("/download/z6ovu.html", {200, "<a href=\"/upload/ovu/z6v26121.zip\">Z6</a>"});
        m_server.Set("/mebrun/ozvik/ozvikzipname.html", {200, "<a href=\"/mebrun/ozvik/ozvik2612.zip\">Ozvik</a>"});
        for (const char* path : {kEnginePackage, kProgramPackage}) {
            const std::string name = std::strrchr(path, '/') + 1;
            m_server.Set(path, {200, Package(name)});
            m_server.Set(std::string(path) + ".sig", {200, Package(name + ".sig")});
        }
        DeleteFileW(Widen(kEnginePath).c_str()); // no engine installed
        DeleteFileW(L"C:\\Program Files\\Ozvik\\z6v26121.zip");
        std::filesystem::remove_all(std::filesystem::path(Widen(kUpdateArea)));
    }

    // The next box or question of the started program (bounded wait).
    HWND NextBox() const { return ::NextBox(m_process.id); }

    bool WaitForStored(const char* name, const std::string& value) const
    {
        for (int i = 0; i < 1200 && Stored(name) != value; ++i)
            Sleep(50);
        return Stored(name) == value;
    }

    TestHttpServer m_server{OZVIK_TEST_HTTP_PORT};
};

TEST_F(UpdateE2ETest, AMissingEngineIsOfferedDownloadedVerifiedAndInstalled)
{
    TZ6().WriteValue("Z6Check", "");
    ASSERT_TRUE(Launch("", "C:\\"));
    const HWND question = NextBox();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(Text(question), "Ozvik");
    EXPECT_EQ(BoxText(question), "Z6" + Message(0) + "\r" + Message(1));
    Answer(question, IDOK);

    ASSERT_NE(MainWindow(), nullptr); // shown once the start-up checks are through
    ASSERT_TRUE(WaitForStored("CurrZip", "z6v26121.zip"));
    EXPECT_EQ(Stored("Z6Seq"), "5");
    EXPECT_EQ(ReadAll(kEnginePath), ReadAll(BuildFile(OZVIK_ENGINE_EXE))); // the package's engine
    EXPECT_NE(ReadAll("C:\\Program Files\\Ozvik\\readme.txt").find("z6v26121"), std::string::npos);
    EXPECT_TRUE(IsWindowVisible(m_main));
}

TEST_F(UpdateE2ETest, AnEngineRunningDuringItsUpdateIsRenamedAsideAndTheNewOneTakesItsPlace)
{
    ASSERT_TRUE(PlaceEngine(BuildFile(OZVIK_ENGINE_EXE), kEnginePath));
    const std::string target = TempFolder() + "\\ozvik-e2e-running";
    CreateDirectoryW(Widen(target).c_str(), nullptr);
    const StartedProcess engine = StartProgram(kEnginePath, "\"" + target + "\" /L:E", target);
    ASSERT_TRUE(engine);
    ASSERT_NE(WaitFor([] { return TopLevel(0, "OzvikZ6Engine"); }), nullptr); // running, its file in use
    TZ6().WriteValue("CurrZip", "z6v26120.zip");
    TZ6().WriteValue("Z6Check", "");
    ASSERT_TRUE(Launch("", "C:\\"));
    const HWND question = NextBox();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(BoxText(question), "Z6 " + Message(3) + "\r" + Message(4));
    Answer(question, IDOK);

    ASSERT_NE(MainWindow(), nullptr);
    ASSERT_TRUE(WaitForStored("CurrZip", "z6v26121.zip"));
    EXPECT_EQ(Stored("Z6Seq"), "5");
    EXPECT_EQ(ReadAll(kEnginePath), ReadAll(BuildFile(OZVIK_ENGINE_EXE)));
    EXPECT_NE(ReadAll("C:\\Program Files\\Ozvik\\readme.txt").find("z6v26121"), std::string::npos);
    // The running engine's file went aside and is kept as the previous engine.
    EXPECT_EQ(ReadAll(std::string(kUpdateArea) + "\\previous\\Z6.exe"), ReadAll(BuildFile(OZVIK_ENGINE_EXE)));
    EXPECT_FALSE(::Ended(engine.handle, 0));
    for (const char* left : {"\\journal.txt", "\\staging", "\\replaced"})
        EXPECT_EQ(GetFileAttributesW(Widen(std::string(kUpdateArea) + left).c_str()), INVALID_FILE_ATTRIBUTES) << left;
}

TEST_F(UpdateE2ETest, APackageSignedWrongIsRefusedWithABoxAndNothingIsInstalled)
{
    std::string statement = Package("z6v26121.zip.sig");
    statement[statement.size() - 3] = statement[statement.size() - 3] == '0' ? '1' : '0';
    m_server.Set(std::string(kEnginePackage) + ".sig", {200, statement});
    TZ6().WriteValue("Z6Check", "");
    ASSERT_TRUE(Launch("", "C:\\"));
    const HWND question = NextBox();
    ASSERT_NE(question, nullptr);
    Answer(question, IDOK);

    ASSERT_NE(MainWindow(), nullptr);
    const HWND box = NextBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box).find(English() ? "The downloaded package could not be verified and was not installed."
                                          : "내려받은 패키지를 확인할 수 없어 설치하지 않았습니다."),
        0u)
        << BoxText(box);
    Answer(box, IDOK);
    EXPECT_EQ(Stored("CurrZip"), "");
    EXPECT_EQ(GetFileAttributesW(Widen(kEnginePath).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(L"C:\\Program Files\\Ozvik\\z6v26121.zip"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(IsWindowVisible(m_main));
}

TEST_F(UpdateE2ETest, ADeclinedQuestionFetchesNothing)
{
    TZ6().WriteValue("Z6Check", "");
    ASSERT_TRUE(Launch("", "C:\\"));
    const HWND question = NextBox();
    ASSERT_NE(question, nullptr);
    Answer(question, IDNO);
    ASSERT_NE(MainWindow(), nullptr);
    for (const std::string& request : m_server.Requests()) // the "not installed" question needs no page
        EXPECT_EQ(request, "/mebrun/ad/ad.html");
    EXPECT_EQ(Stored("CurrZip"), "");
    EXPECT_TRUE(IsWindowVisible(m_main));
}

TEST_F(UpdateE2ETest, ANewProgramPackageStartsItsOwnInstallerAndOzvikCloses)
{
    const std::string record = TempFolder() + "\\ozvik-e2e-setup.txt";
    DeleteFileW(Widen(record).c_str());
    SetEnvironmentVariableW(L"OZVIK_RECORD_START", Widen(record).c_str());
    TZ6().WriteValue("OzCheck", "");
    TZ6().WriteValue("CurrOz", "ozvik2611.zip");
    ASSERT_TRUE(Launch("", "C:\\"));
    const HWND question = NextBox();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(BoxText(question), "Ozvik " + Message(3) + "\r" + Message(4));
    Answer(question, IDOK);

    ASSERT_TRUE(Ended());
    const std::string started = [&] {
        for (int i = 0; i < 600 && ReadAll(record).empty(); ++i)
            Sleep(50);
        return ReadAll(record);
    }();
    // A fresh folder in the program folder, which only administrators may
    // write ("Update" and the first number no earlier run left).
    EXPECT_EQ(started.find("started: C:\\Program Files\\Ozvik\\Update"), 0u) << started;
    EXPECT_NE(started.find("\\setup.exe\r\n"), std::string::npos) << started;
    // The installer is told the package's number; it records it once it has
    // installed (this stand-in does not), Ozvik records nothing for it.
    EXPECT_NE(started.find(" /sequence:9\r\n"), std::string::npos) << started;
    EXPECT_EQ(Stored("OzSeq"), "");
}

} // namespace
