// The update checks of the real Ozvik.exe under Wine, end to end: a local
// HTTP server serves the name pages and packages made and signed by
// tools/ozvik-publish; the questions and boxes are answered through their
// windows. The binary runs once in English and once in Korean. Faults in the
// middle of an engine update (the program killed while it downloads, unpacks
// or swaps, an entry that cannot be written) must leave the old engine or the
// new one whole, with records that match it.
#include "E2ESupport.h"
#include "FolderWalk.h"

#include "OzLang.h"
#include "TestHttpServer.h"
#include "TestPhases.h"
#include "UpdateLog.h"
#include "ScanTexts.h"
#include "UpdateTexts.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

constexpr char kEnginePackage[] = "/upload/ovu/z6v26121.zip";
constexpr char kProgramPackage[] = "/mebrun/ozvik/ozvik2612.zip";
constexpr char kProgramFolder[] = "C:\\Program Files\\Ozvik";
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
        // A program update's folder, which an earlier test left and a start removes.
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(Widen(kProgramFolder), missing))
            if (entry.path().filename().wstring().rfind(L"Update", 0) == 0)
                std::filesystem::remove_all(entry.path());
    }

    // The next box or question of the started program (bounded wait).
    HWND NextBox() const { return ::NextBox(m_process.id); }

    bool WaitForStored(const char* name, const std::string& value) const
    {
        for (int i = 0; i < 1200 && Stored(name) != value; ++i)
            Sleep(50);
        return Stored(name) == value;
    }

    // Starts the program and accepts the newer engine it offers.
    void StartAndAcceptTheUpdate()
    {
        ASSERT_TRUE(Launch("", "C:\\"));
        const HWND question = NextBox();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(BoxText(question), "Z6 " + Message(MessageId::NewVersion) + "\r" + Message(MessageId::UpgradeNow));
        Answer(question, IDOK);
        ASSERT_NE(MainWindow(), nullptr);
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
    EXPECT_EQ(BoxText(question), "Z6" + Message(MessageId::NotInstalled) + "\r" + Message(MessageId::InstallNow));
    Answer(question, IDOK);

    ASSERT_NE(MainWindow(), nullptr); // shown once the start-up checks are through
    // The package's record is written value by value: the sequence number comes last.
    ASSERT_TRUE(WaitForStored("Z6Seq", "5"));
    EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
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
    StartAndAcceptTheUpdate();
    // The package's record is written value by value: the sequence number comes last.
    ASSERT_TRUE(WaitForStored("Z6Seq", "5"));
    EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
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
    EXPECT_EQ(BoxText(question), "Ozvik " + Message(MessageId::NewVersion) + "\r" + Message(MessageId::UpgradeNow));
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
    const size_t setup = started.find("\\setup.exe\r\n");
    ASSERT_NE(setup, std::string::npos) << started;
    // The package was downloaded there too, never into the user's temporary folder.
    const std::string folder = started.substr(std::strlen("started: "), setup - std::strlen("started: "));
    EXPECT_EQ(ReadAll(folder + "\\ozvik2612.zip"), Package("ozvik2612.zip"));
    EXPECT_EQ(GetFileAttributesW(Widen(TempFolder() + "\\ozvik2612.zip").c_str()), INVALID_FILE_ATTRIBUTES);
    // The installer is told the package's number; it records it once it has
    // installed (this stand-in does not), Ozvik records nothing for it.
    EXPECT_NE(started.find(" /sequence:9\r\n"), std::string::npos) << started;
    EXPECT_EQ(Stored("OzSeq"), "");
}

// Name pages that come a byte every 20 s, their head too: the start-up
// checks fetch them before the window shows, and each is given up within its
// limits. Both checks are due with their packages installed, so the program's
// page is fetched, then once more after it failed; the failure is shown, and
// then the window, and Start scans.
TEST_F(UpdateE2ETest, NamePagesThatComeAByteEvery20SecondsLetTheWindowShowWithin30SecondsAndStartScans)
{
    ASSERT_TRUE(PlaceEngine(BuildFile(OZVIK_ENGINE_EXE), kEnginePath));
    TZ6().WriteValue("OzCheck", "");
    TZ6().WriteValue("CurrOz", "ozvik2611.zip");
    TZ6().WriteValue("Z6Check", "");
    TZ6().WriteValue("CurrZip", "z6v26120.zip");
    for (const char* page : {"/download/z6ovu.html", "/mebrun/ozvik/ozvikzipname.html"}) {
        TestReply slow{200, "<a href=\"/upload/ovu/z6v26121.zip\">Z6</a>"};
        slow.dribbleMs = 20000;
        slow.dribbleHead = true;
        m_server.Set(page, slow);
    }
    const std::string target = TempFolder() + "\\ozvik-e2e-slow-pages";
    CreateDirectoryW(Widen(target).c_str(), nullptr);
    const ULONGLONG launched = GetTickCount64();
    // The polls of the waits below, together bounded by 30 s from the launch.
    const auto pollsLeft = [launched] {
        return static_cast<int>((30000 - std::min<ULONGLONG>(GetTickCount64() - launched, 30000)) / 50);
    };
    ASSERT_TRUE(Launch("", target));
    const HWND box = ::NextBox(m_process.id, pollsLeft());
    ASSERT_NE(box, nullptr);
    EXPECT_NE(BoxText(box).find("/mebrun/ozvik/ozvikzipname.html: given up: no answer came in 5 s"), std::string::npos)
        << BoxText(box);
    Answer(box, IDOK);
    m_main = WaitFor([this] { return MainFormOf(m_process.id, "Ozvik"); }, pollsLeft());
    ASSERT_NE(m_main, nullptr);

    Click(Child(m_main, "Button", Say("Start", "시작")));
    EXPECT_NE(EngineReport().find("\"" + target + "\""), std::string::npos) << EngineReport();
    const std::string log = ReadAll(UpdateLogPath());
    EXPECT_NE(log.find("check: program: Cannot fetch "), std::string::npos) << log;
}

// The files below a folder by their path below it, with their contents.
using Files = std::map<std::string, std::string>;

// Every file below the folder and its content, by its path there.
Files FilesBelow(const std::string& folder)
{
    Files files;
    WalkFolder(folder, [&](const std::string& path, const WIN32_FIND_DATAW& entry) {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            files[path.substr(folder.size() + 1)] = ReadAll(path);
        return true;
    });
    return files;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The engine as it lies in the program folder: every file there but the
// package files and the update area (the package ZIP stays in the folder
// once verified; the area holds the previous engine).
Files EngineFiles()
{
    Files files = FilesBelow(kProgramFolder);
    for (auto file = files.begin(); file != files.end();) {
        const std::string& path = file->first;
        const bool package = EndsWith(path, ".zip") || EndsWith(path, ".zip.part");
        file = package || path.rfind("EngineUpdate\\", 0) == 0 ? files.erase(file) : std::next(file);
    }
    return files;
}

// Faults in the middle of an engine update of the real program: an earlier
// engine is installed (Z6.exe, z6.dat and readme.txt, each its own), its
// package recorded; the engine page offers a package of the fault tests, and
// the log starts empty.
class EngineUpdateFaultTest : public UpdateE2ETest {
protected:
    void SetUp() override
    {
        UpdateE2ETest::SetUp();
        for (const char* name : {"z6v26122.zip", "z6v26123.zip", "z6v26124.zip", "z6v26125.zip"}) {
            m_server.Set(std::string("/upload/ovu/") + name, {200, Package(name)});
            m_server.Set(std::string("/upload/ovu/") + name + ".sig", {200, Package(std::string(name) + ".sig")});
        }
        WriteAll(kEnginePath, ReadAll(BuildFile(OZVIK_ENGINE_EXE)) + "engine z6v26120");
        WriteAll(Installed("z6.dat"), "data of z6v26120");
        WriteAll(Installed("readme.txt"), "Engine package z6v26120\r\n");
        TZ6().WriteValue("CurrZip", "z6v26120.zip");
        TZ6().WriteValue("Z6Seq", "4");
        TZ6().WriteValue("Z6Check", "");
        DeleteFileW(Widen(UpdateLogPath()).c_str());
        m_oldEngine = EngineFiles();
    }

    void TearDown() override
    {
        UpdateE2ETest::TearDown();
        DeleteFolder(Installed("z6.dat")); // a folder where a test left one
        for (const char* name :
            {"z6.dat", "z6v26122.zip", "z6v26122.zip.part", "z6v26123.zip", "z6v26124.zip", "z6v26125.zip"})
            DeleteFileW(Widen(Installed(name)).c_str());
        for (const auto& [name, content] : PackageEngine("z6v26125")) {
            if (name.rfind("z6part", 0) == 0)
                DeleteFileW(Widen(Installed(name)).c_str());
        }
    }

    static std::string Installed(const std::string& name) { return std::string(kProgramFolder) + "\\" + name; }

    void Offer(const std::string& package)
    {
        m_server.Set("/download/z6ovu.html", {200, "<a href=\"/upload/ovu/" + package + "\">Z6</a>"});
    }

    void Kill()
    {
        ASSERT_TRUE(TerminateProcess(m_process.handle.Get(), 1));
        ASSERT_TRUE(Ended());
    }

    // The old engine whole and its package still recorded.
    void ExpectTheOldEngine() const
    {
        EXPECT_TRUE(EngineFiles() == m_oldEngine) << "the engine folder is not the old engine";
        EXPECT_EQ(Stored("CurrZip"), "z6v26120.zip");
        EXPECT_EQ(Stored("Z6Seq"), "4");
    }

    // The engine of a package of the fault tests, as its files are.
    static Files PackageEngine(const std::string& name)
    {
        return FilesBelow(BuildFile(std::string(OZVIK_UPDATE_PACKAGES) + "/" + name));
    }

    static std::string Log() { return ReadAll(UpdateLogPath()); }

    // The log once it holds the line, or as it is after a bounded wait.
    static std::string LogOnce(const std::string& line)
    {
        for (int i = 0; i < 1200 && Log().find(line) == std::string::npos; ++i)
            Sleep(50);
        return Log();
    }

    // A start after the fault, once the engine check is due again (an hour
    // later; here the stamp is cleared), is offered the package again and
    // installs it whole.
    void ExpectTheNextStartToComplete(const std::string& package, const std::string& sequence)
    {
        TZ6().WriteValue("Z6Check", "");
        DeleteFileW(Widen(UpdateLogPath()).c_str());
        StartAndAcceptTheUpdate();
        const std::string log = LogOnce("swap: " + package + ": finished");
        EXPECT_NE(log.find("verify: " + package + ": sequence " + sequence), std::string::npos) << log;
        EXPECT_NE(log.find("stage: " + package + ": unpacked whole"), std::string::npos) << log;
        EXPECT_NE(log.find("record: engine " + package + ", sequence " + sequence), std::string::npos) << log;
        Files expected = m_oldEngine;
        for (const auto& [name, content] : PackageEngine(package.substr(0, 8)))
            expected[name] = content;
        EXPECT_TRUE(EngineFiles() == expected) << "the engine folder is not the new engine";
        EXPECT_EQ(Stored("CurrZip"), package);
        EXPECT_EQ(Stored("Z6Seq"), sequence);
        for (const char* left : {"\\journal.txt", "\\staging", "\\replaced"})
            EXPECT_FALSE(Exists(std::string(kUpdateArea) + left)) << left;
    }

    Files m_oldEngine;
};

TEST_F(EngineUpdateFaultTest, AnUnpackingKilledLeavesTheOldEngineAndTheNextStartCompletesTheUpdate)
{
    TestPhases phases;
    phases.Begin("the unpacking under way, killed");
    Offer("z6v26122.zip");
    StartAndAcceptTheUpdate();
    SendMessageW(Child(m_main, "Edit"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"")); // a late Start scans nothing
    // Under way: the large entry is being written into the staging folder.
    // Start, pressed now, is refused with a box, which holds the unpacking
    // where it is while the program is killed.
    const std::string written = std::string(kUpdateArea) + "\\staging\\z6.dat";
    for (int i = 0; i < 60000 && !Exists(written); ++i)
        Sleep(1);
    ASSERT_TRUE(Exists(written));
    Click(Child(m_main, "Button", Say("Start", "시작")));
    const HWND busy = NextBox();
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(BoxText(busy), BusyText());
    EXPECT_LT(std::filesystem::file_size(std::filesystem::path(Widen(written))),
        PackageEngine("z6v26122").at("z6.dat").size());
    Kill();

    phases.Begin("the old engine left whole");
    ExpectTheOldEngine();
    const std::string log = Log();
    EXPECT_NE(log.find("check: engine: installed z6v26120.zip, offered z6v26122.zip"), std::string::npos) << log;
    EXPECT_NE(log.find("verify: z6v26122.zip: sequence 6"), std::string::npos) << log;
    EXPECT_EQ(log.find("swap:"), std::string::npos) << log;
    EXPECT_EQ(log.find("record:"), std::string::npos) << log;
    phases.Begin("the next start completes the update");
    ExpectTheNextStartToComplete("z6v26122.zip", "6");
    EXPECT_NE(
        Log().find("recovery: nothing to do: removed the staging folder of an unpacking cut short"), std::string::npos)
        << Log();
}

TEST_F(EngineUpdateFaultTest, ADownloadKilledMidBodyLeavesNothingAndTheNextStartCompletesTheUpdate)
{
    TestPhases phases;
    phases.Begin("the download under way, killed");
    Offer("z6v26122.zip");
    TestReply stalling{200, Package("z6v26122.zip")};
    stalling.sendBytes = 1 << 20;
    stalling.stall = true;
    m_server.Set("/upload/ovu/z6v26122.zip", stalling);
    StartAndAcceptTheUpdate();
    for (int i = 0; i < 1200 && m_server.Held() == 0; ++i)
        Sleep(50);
    ASSERT_EQ(m_server.Held(), 1u); // the head and a part of the body sent, the rest held back
    Kill();

    phases.Begin("the old engine left whole");
    ExpectTheOldEngine();
    EXPECT_FALSE(Exists(Installed("z6v26122.zip")));
    const std::string log = Log();
    EXPECT_NE(log.find("check: engine: installed z6v26120.zip, offered z6v26122.zip"), std::string::npos) << log;
    EXPECT_EQ(log.find("download:"), std::string::npos) << log;
    phases.Begin("the next start completes the update");
    m_server.Set("/upload/ovu/z6v26122.zip", {200, Package("z6v26122.zip")});
    ExpectTheNextStartToComplete("z6v26122.zip", "6");
    EXPECT_FALSE(Exists(Installed("z6v26122.zip.part")));
}

TEST_F(EngineUpdateFaultTest, ASwapKilledIsFinishedAtTheNextStart)
{
    // The package's 1502 files make a swap long enough to be caught halfway:
    // its journal, there from before the first move to after the last, lists
    // the files in the order they move.
    TestPhases phases;
    phases.Begin("the swap under way, killed halfway");
    Offer("z6v26125.zip");
    StartAndAcceptTheUpdate();
    const std::string journal = std::string(kUpdateArea) + "\\journal.txt";
    for (int i = 0; i < 120000 && !Exists(journal); ++i)
        Sleep(1);
    std::vector<std::string> moving;
    for (int i = 0; i < 1000 && moving.empty(); ++i) { // bounded: read again while the file is busy
        std::istringstream lines(ReadAll(journal));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("add: ", 0) == 0)
                moving.push_back(line.substr(5));
        }
        if (moving.empty())
            Sleep(1);
    }
    ASSERT_EQ(moving.size(), 1500u);
    for (int i = 0; i < 120000 && !Exists(Installed(moving[750])); ++i)
        Sleep(1);
    Kill();
    ASSERT_TRUE(Exists(journal)) << "the swap was not under way when the program was killed";
    ASSERT_TRUE(Exists(Installed(moving[750])));
    ASSERT_FALSE(Exists(Installed(moving.back()))) << "the swap had (nearly) ended when the program was killed";
    phases.Begin("each file moved whole, nothing recorded");
    EXPECT_EQ(Stored("CurrZip"), "z6v26120.zip");
    // Each file moved whole: the old one or the new one, never a part.
    const Files fresh = PackageEngine("z6v26125");
    for (const auto& [name, content] : EngineFiles()) {
        const auto old = m_oldEngine.find(name);
        const auto replacement = fresh.find(name);
        EXPECT_TRUE((old != m_oldEngine.end() && content == old->second)
            || (replacement != fresh.end() && content == replacement->second))
            << name;
    }
    EXPECT_EQ(Log().find("record:"), std::string::npos) << Log();

    phases.Begin("the next start finishes the swap");
    DeleteFileW(Widen(UpdateLogPath()).c_str());
    ASSERT_TRUE(Launch("", "C:\\"));
    ASSERT_NE(MainWindow(), nullptr);
    const std::string log = LogOnce("recovery: finished");
    EXPECT_NE(log.find("record: engine z6v26125.zip, sequence 9"), std::string::npos) << log;
    Files expected = m_oldEngine;
    for (const auto& [name, content] : fresh)
        expected[name] = content;
    EXPECT_TRUE(EngineFiles() == expected) << "the engine folder is not the new engine";
    EXPECT_EQ(Stored("CurrZip"), "z6v26125.zip");
    EXPECT_EQ(Stored("Z6Seq"), "9");
    EXPECT_FALSE(Exists(journal));
    // The engine before the update is kept as the previous one.
    EXPECT_EQ(ReadAll(std::string(kUpdateArea) + "\\previous\\Z6.exe"), m_oldEngine.at("Z6.exe"));
}

TEST_F(EngineUpdateFaultTest, ASecondOzvikStartedDuringAnUnpackingLeavesTheUpdateToTheFirst)
{
    // The package's 1502 entries make an unpacking long enough to be caught
    // in the middle; Start, pressed then, is refused with a box, which holds
    // the unpacking where it is while a second Ozvik starts.
    TestPhases phases;
    phases.Begin("the first one's unpacking held by a box");
    Offer("z6v26125.zip");
    StartAndAcceptTheUpdate();
    SendMessageW(Child(m_main, "Edit"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"")); // a late Start scans nothing
    const std::string staged = std::string(kUpdateArea) + "\\staging\\z6part0100.dat";
    for (int i = 0; i < 60000 && !Exists(staged); ++i)
        Sleep(1);
    ASSERT_TRUE(Exists(staged));
    Click(Child(m_main, "Button", Say("Start", "시작")));
    const HWND busy = NextBox();
    ASSERT_NE(busy, nullptr);
    ASSERT_EQ(BoxText(busy), BusyText());
    ASSERT_FALSE(Exists(std::string(kUpdateArea) + "\\staging\\readme.txt")) << "the unpacking had ended";

    phases.Begin("a second Ozvik leaves the update to the first");
    const StartedProcess second = StartProgram(BuildFile(OZVIK_EXE), "", "C:\\");
    ASSERT_TRUE(second);
    const std::string left = "start: another Ozvik is updating this installation: the updates are left to it";
    const std::string log = LogOnce(left);
    const HWND secondWindow = WaitFor([&] { return MainFormOf(second.id, "Ozvik"); });
    if (secondWindow != nullptr)
        PostMessageW(secondWindow, WM_CLOSE, 0, 0);
    if (!::Ended(second.handle))
        TerminateProcess(second.handle.Get(), 1);
    EXPECT_NE(log.find(left), std::string::npos) << log;
    EXPECT_NE(secondWindow, nullptr);
    Answer(busy, IDOK);

    // The first one's package is installed whole, and recorded.
    phases.Begin("the first one's package installed");
    ASSERT_TRUE(WaitForStored("Z6Seq", "9"));
    EXPECT_EQ(Stored("CurrZip"), "z6v26125.zip");
    Files expected = m_oldEngine;
    for (const auto& [name, content] : PackageEngine("z6v26125"))
        expected[name] = content;
    EXPECT_TRUE(EngineFiles() == expected) << "the engine folder is not the new engine";
    EXPECT_NE(LogOnce("swap: z6v26125.zip: finished").find("stage: z6v26125.zip: unpacked whole"), std::string::npos)
        << Log();
}

TEST_F(EngineUpdateFaultTest, AJournalWithCrlfLineEndsIsSetAsideAndTheNextUpdateProceeds)
{
    // A journal of this program's whose line ends an editor turned into CRLF.
    const std::string journal = "Ozvik engine swap 1\r\npackage: z6v26121.zip\r\nsequence: 5\r\nreplace: Z6.exe\r\n";
    CreateDirectoryW(Widen(kUpdateArea).c_str(), nullptr);
    WriteAll(std::string(kUpdateArea) + "\\journal.txt", journal);
    Offer("z6v26122.zip");
    ExpectTheNextStartToComplete("z6v26122.zip", "6");
    EXPECT_NE(Log().find("recovery: no swap under way, a file in the journal's place that is no journal set aside as: "
                  + std::string(kUpdateArea) + "\\journal.aside-1.txt"),
        std::string::npos)
        << Log();
    EXPECT_EQ(ReadAll(std::string(kUpdateArea) + "\\journal.aside-1.txt"), journal); // kept to be looked at
}

// A verified package with an entry that cannot be written, or that is
// written under another name than the package lists: the entry before it is
// staged already, yet the engine folder is not touched.
struct FailingEntry {
    const char* package;
    const char* failure; // the end of the log's reason
};

class FailingEntryTest : public EngineUpdateFaultTest, public ::testing::WithParamInterface<FailingEntry> { };

TEST_P(FailingEntryTest, LeavesTheOldEngineWholeRecordsNothingAndSaysSo)
{
    const std::string package = GetParam().package;
    Offer(package);
    StartAndAcceptTheUpdate();
    const HWND box = NextBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box).find(PackageNotUnpackedText(package)), 0u) << BoxText(box);
    Answer(box, IDOK);

    ExpectTheOldEngine();
    EXPECT_FALSE(Exists(std::string(kUpdateArea) + "\\staging"));
    EXPECT_FALSE(Exists(std::string(kUpdateArea) + "\\z6evil.dat"));
    const std::string log = LogOnce("stage: " + package);
    EXPECT_NE(log.find("verify: " + package + ": sequence "), std::string::npos) << log;
    const size_t stage = log.find("stage: " + package + ": not every entry came out, first ");
    ASSERT_NE(stage, std::string::npos) << log;
    EXPECT_NE(log.find(std::string(GetParam().failure) + "\r\n", stage), std::string::npos) << log;
    EXPECT_EQ(log.find("swap:"), std::string::npos) << log;
    EXPECT_EQ(log.find("record:"), std::string::npos) << log;
    EXPECT_TRUE(IsWindowVisible(m_main));
}

INSTANTIATE_TEST_SUITE_P(UpdateE2ETest, FailingEntryTest,
    ::testing::Values(
        // the file z6.dat in its way
        FailingEntry{"z6v26123.zip", "more.dat: write error (-2)"},
        // ..\z6evil.dat would leave the folder: the ZIP core creates it inside
        // under a safe name, which is a failure for a package
        FailingEntry{"z6v26124.zip", "..\\z6evil.dat: created under another name, z6evil.dat"}));

} // namespace
