// The real Ozvik.exe under Wine, driven through its windows as a user would:
// started with and without an argument, with the demo engine at the engine
// path writing its report; closed in each of the three ways; given archives
// that do not unpack, whose box it answers. The binary runs
// once under LANG=en_US.UTF-8 and once under ko_KR.UTF-8.
#include "E2ESupport.h"
#include "OzLang.h"
#include "TestPhases.h"
#include "UnixLinks.h"
#include "UnpackTexts.h"

namespace {

using OzvikE2ETest = OzvikProcessTest;

TEST_F(OzvikE2ETest, WithoutAnArgumentItShowsTheCurrentFolderAndEachWayOfClosingWritesTheOptions)
{
    const struct {
        const char* way;
        std::function<void(HWND)> close;
    } ways[] = {
        {"Close button",
            [](HWND main) { PostMessageW(Child(main, "Button", English() ? "Close" : "닫기"), BM_CLICK, 0, 0); }},
        {"title bar", [](HWND main) { PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"context menu of the label",
            [](HWND main) {
                POINT label{393 + 40, 187 + 7}; // inside Label2
                ClientToScreen(main, &label);
                PostMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(main), MAKELPARAM(label.x, label.y));
                const HWND menu = WaitFor([] { return FindWindowW(L"#32768", nullptr); });
                ASSERT_NE(menu, nullptr);
                PostMessageW(menu, WM_CHAR, 'C', 0); // "&Close" and "닫기(&C)"
            }},
    };
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        TestPhases phases;
        phases.Begin("the window as it starts");
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        StampChecksNow();
        TZ6().WriteValue("ChkAll", "0");
        const HWND main = Start("", Narrow(windows));
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Text(Child(main, "Edit")), Narrow(windows));
        EXPECT_NE(Child(main, "Button", English() ? "Start" : "시작"), nullptr);
        EXPECT_NE(Child(main, "Button", English() ? "Select Folder" : "경로 설정"), nullptr);
        const HWND all = Child(main, "Button", English() ? "Scan All Files" : "모든 파일 검사");
        const HWND cure = Child(main, "Button", English() ? "Cure Without dialog" : "묻지않고 치료");
        ASSERT_NE(all, nullptr);
        ASSERT_NE(cure, nullptr);
        EXPECT_EQ(SendMessageW(all, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        SendMessageW(cure, BM_CLICK, 0, 0);
        EXPECT_EQ(SendMessageW(cure, BM_GETCHECK, 0, 0), BST_CHECKED);

        phases.Begin("closed, the options written");
        way.close(main);
        ASSERT_TRUE(Ended());
        EXPECT_EQ(Stored("RequestTimeout"), "60");
        EXPECT_EQ(Stored("ChkSubdir"), "1");
        EXPECT_EQ(Stored("ChkAll"), "0");
        EXPECT_EQ(Stored("ChkU"), "1");
        EXPECT_FALSE(ProcessRuns(L"Z6.exe")); // nothing was scanned
    }
}

TEST_F(OzvikE2ETest, OneQuotedArgumentScansItAtOnceWithTheEngineBelowTheMainWindow)
{
    const std::string folder = TempFolder() + "\\ozvik e2e target";
    CreateDirectoryW(Widen(folder).c_str(), nullptr);

    // The blanks in the name need the quotes. The backslash right before the closing quote is the
    // hard case: usual argument parsing takes that pair for a literal quote.
    const HWND main = Start("\"" + folder + "\\\"", "C:\\");
    ASSERT_NE(main, nullptr);
    const std::string report = EngineReport();
    RECT bounds{};
    GetWindowRect(main, &bounds);
    EXPECT_EQ(Text(Child(main, "Edit")), folder); // the trailing separator is gone
    const std::string language = English() ? " /L:E" : " /L:K2";
    // The line break at the end belongs to the match, so a further switch after the language would
    // fail it.
    EXPECT_NE(report.find("command: C:\\Program Files\\Ozvik\\Z6.exe \"" + folder + "\" /S /A" + language + "\n"),
        std::string::npos)
        << report;
    // The engine's place follows the main window: with its corner at (100, 50) the line must read
    // "window: 100 180 578 361".
    const std::string place
        = "window: " + std::to_string(bounds.left) + " " + std::to_string(bounds.top + 130) + " 578 361\n";
    EXPECT_NE(report.find(place), std::string::npos) << report;
}

// The box of an archive target, shown by the started program (bounded wait).
std::string BoxOf(DWORD process, HWND& box)
{
    box = NextBox(process);
    return box != nullptr ? MessageText(box) : "";
}

// The program's language is the run's, so the texts it shows are those
// this process makes in the run's language.
void SpeakTheRunsLanguage()
{
    LanguageIndex = English() ? 1 : 0;
}

// A program renamed to ".zip" holds no archive: the engine is started on the
// file itself, where it would otherwise scan an empty folder.
TEST_F(OzvikE2ETest, AProgramRenamedToZipIsScannedAsTheFileItIs)
{
    SpeakTheRunsLanguage();
    const std::string base = TempFolder() + "\\ozvik-e2e-renamed";
    RemoveTestTree(base);
    CreateDirectoryW(Widen(base).c_str(), nullptr);
    const std::string archive = base + "\\Setup.zip";
    ASSERT_TRUE(CopyFileW(Widen(BuildFile(OZVIK_ENGINE_EXE)).c_str(), Widen(archive).c_str(), FALSE));

    ASSERT_TRUE(Launch("\"" + archive + "\"", "C:\\"));
    HWND box = nullptr;
    const std::string text = BoxOf(m_process.id, box);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(text.find(RunFailureText(ZipNotArchive)), std::string::npos) << text;
    Answer(box, IDOK);

    const std::string report = EngineReportOfScans(m_report, {archive});
    EXPECT_NE(report.find("command: C:\\Program Files\\Ozvik\\Z6.exe \"" + archive + "\""), std::string::npos)
        << report;
    EXPECT_EQ(report.find("\"" + base + "\\Setup\""), std::string::npos) << "the empty folder is not what is scanned";
    const HWND main = MainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Text(Child(main, "Edit")), archive);
    EndScanCompanions();
    RemoveTestTree(base);
}

} // namespace
