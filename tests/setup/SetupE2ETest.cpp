// The real setup.exe under Wine, started from a package folder and driven
// through its window as a user would: the files, the shell-extension keys,
// the settings and the shortcuts it puts in place, the Finish phase, and the
// ways an installation stops. The binary runs once in English and once in
// Korean.
#include "DateTimeText.h"
#include "FileVersion.h"
#include "GetImportantDir.h"
#include "Handles.h"
#include "ReadShellLink.h"
#include "Registry.h"
#include "Text.h"
#include "Z6.h"
#include "ozshlobj.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

constexpr char kClsidKey[] = "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}";
constexpr char kPackageName[] = "ozvik0102.zip";

bool English()
{
    const char* expected = std::getenv("OZVIK_EXPECT_LANGUAGE");
    return expected == nullptr || std::atoi(expected) == 1;
}

std::string Say(const char* english, const char* korean)
{
    return English() ? english : korean;
}

std::string BuildFile(std::string unixPath)
{
    for (char& c : unixPath) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + unixPath;
}

std::string TempFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::string folder = Narrow(temp);
    folder.pop_back();
    return folder;
}

std::string SpecialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE);
    return Narrow(path);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(Widen(path).c_str(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(Widen(path).c_str(), std::ios::binary) << text;
}

void Copy(const std::string& from, const std::string& to)
{
    ASSERT_TRUE(CopyFileW(Widen(from).c_str(), Widen(to).c_str(), FALSE)) << from << " -> " << to;
}

// Deletes the files of a folder, its sub-folders' files and the folders themselves.
void DeleteFolder(const std::string& folder)
{
    WIN32_FIND_DATAW entry{};
    const FindHandle search(FindFirstFileW(Widen(folder + "\\*").c_str(), &entry));
    if (search) {
        do {
            const std::string name = Narrow(entry.cFileName);
            if (name == "." || name == "..")
                continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteFolder(folder + "\\" + name);
            else
                DeleteFileW(Widen(folder + "\\" + name).c_str());
        } while (FindNextFileW(search.Get(), &entry));
    }
    RemoveDirectoryW(Widen(folder).c_str());
}

std::string WindowText(HWND window)
{
    wchar_t text[512] = {};
    SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

std::string ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Narrow(name);
}

// Polls until found returns a window (bounded).
HWND WaitFor(const std::function<HWND()>& found, int tries = 600)
{
    for (int i = 0; i < tries; ++i) {
        if (const HWND window = found())
            return window;
        Sleep(50);
    }
    return nullptr;
}

struct WindowSearch {
    DWORD process; // 0: any
    std::string className;
    std::string text; // empty: any
    HWND found = nullptr;
};

bool Matches(HWND window, const WindowSearch& search)
{
    return ClassOf(window) == search.className && (search.text.empty() || WindowText(window) == search.text);
}

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if ((search.process == 0 || owner == search.process) && IsWindowVisible(window) && Matches(window, search)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK MatchChild(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    if (Matches(window, search)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible top-level window of a process with a class (and a caption, unless empty).
HWND TopLevel(DWORD process, const std::string& className, const std::string& caption = {})
{
    WindowSearch search{process, className, caption};
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Button(HWND parent, const std::string& text)
{
    WindowSearch search{0, "Button", text};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ClassesValue(const std::string& key, const std::string& name)
{
    return RegistryKey::OpenExisting(HKEY_CLASSES_ROOT, key, KEY_READ).ReadString(name);
}

class SetupE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, kClsidKey);
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\Ozvik");
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, "Folder\\shellex\\ContextMenuHandlers\\Ozvik");
        DeleteFolder(m_programFolder);
        DeleteFileW(Widen(m_sharedFolder + "\\OzvikExt.dll").c_str());
        for (const std::string& link : ShortcutFiles())
            DeleteFileW(Widen(link).c_str());
        m_record = TempFolder() + "\\ozvik-setup-record.txt";
        DeleteFileW(Widen(m_record).c_str());
        SetEnvironmentVariableW(L"OZVIK_RECORD_FILE", Widen(m_record).c_str());
        MakePackage(OZVIK_RECORDER_EXE);
    }

    void TearDown() override
    {
        if (m_process && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process.Get(), 1);
            WaitForSingleObject(m_process.Get(), 10000);
        }
        DeleteFolder(m_package);
    }

    // A package folder as the publishing tool lays it out, with mainProgram as
    // its Ozvik.exe, and a sub-folder that must not be copied.
    void MakePackage(const char* mainProgram)
    {
        DeleteFolder(m_package);
        CreateDirectoryW(Widen(m_package).c_str(), nullptr);
        Copy(BuildFile(OZVIK_SETUP_EXE), m_package + "\\setup.exe");
        Copy(BuildFile(mainProgram), m_package + "\\Ozvik.exe");
        Copy(BuildFile(OZVIK_ENGINE_EXE), m_package + "\\Z6.exe");
        Copy(BuildFile(OZVIK_EXT_DLL), m_package + "\\OzvikExt.dll");
        WriteAll(m_package + "\\ZipName.txt", std::string(kPackageName) + "\r\nsecond line\r\n");
        CreateDirectoryW(Widen(m_package + "\\docs").c_str(), nullptr);
        WriteAll(m_package + "\\docs\\readme.txt", "not installed");
    }

    std::vector<std::string> ShortcutFiles() const
    {
        return {m_group + "\\Ozvik.lnk", m_group + "\\Uninstall Ozvik.lnk", m_desktop + "\\Ozvik.lnk"};
    }

    // Starts setup.exe and waits for its window.
    HWND Start(const std::string& setupExe)
    {
        std::wstring line = Widen("\"" + setupExe + "\"");
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(Widen(setupExe).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                Widen(TempFolder()).c_str(), &startup, &process))
            return nullptr;
        m_process.Reset(process.hProcess);
        CloseHandle(process.hThread);
        m_processId = process.dwProcessId;
        const DWORD id = m_processId;
        m_window = WaitFor([id] { return TopLevel(id, "OzvikForm", "Ozvik Setup"); });
        return m_window;
    }

    void Press(const std::string& button)
    {
        const HWND found = WaitFor([&] { return Button(m_window, button); }, 100);
        ASSERT_NE(found, nullptr) << button;
        PostMessageW(found, BM_CLICK, 0, 0);
    }

    // The text of the next message box of setup.exe, answered with OK; empty when none came.
    std::string AnswerBox()
    {
        const DWORD id = m_processId;
        const HWND box = WaitFor([id] { return TopLevel(id, "#32770"); });
        if (box == nullptr)
            return {};
        const HWND text = WaitFor([box] { return GetDlgItem(box, 0xFFFF); }, 40);
        const std::string shown = text ? WindowText(text) : "";
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return shown;
    }

    // Runs the installation from its window until the main button says Finish.
    void InstallUntilFinish()
    {
        Press(Say("Setup", "설치"));
        // A first installation in a fresh prefix on a busy machine takes a while.
        ASSERT_NE(WaitFor([this] { return Button(m_window, Say("Finish", "종료")); }, 2400), nullptr);
    }

    bool Ended() { return WaitForSingleObject(m_process.Get(), 30000) == WAIT_OBJECT_0; }

    std::string Recorded(int tries = 200) const
    {
        std::string text;
        for (int i = 0; i < tries && text.empty(); ++i) {
            text = ReadAll(m_record);
            if (text.empty())
                Sleep(25);
        }
        return text;
    }

    static std::string Stored(const char* name) { return TZ6().ReadValue(name); }

    const std::string m_programFolder = GetProgramFilesDir() + "\\Ozvik";
    const std::string m_sharedFolder = GetCommonFilesDir() + "\\Dorvex";
    const std::string m_package = TempFolder() + "\\ozvik package";
    const std::string m_group = SpecialFolder(CSIDL_PROGRAMS) + "\\Ozvik";
    const std::string m_desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    ComApartment m_apartment;
    std::string m_record;
    KernelHandle m_process;
    DWORD m_processId = 0;
    HWND m_window = nullptr;
};

TEST_F(SetupE2ETest, InstallsEveryPieceAndFinishStartsTheInstalledProgram)
{
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    const HWND startBox = Button(m_window, Say("Start Ozvik", "Ozvik 실행"));
    ASSERT_NE(startBox, nullptr);
    EXPECT_FALSE(IsWindowVisible(startBox));
    EXPECT_NE(Button(m_window, Say("Cancel", "취소")), nullptr);
    InstallUntilFinish();
    EXPECT_TRUE(IsWindowVisible(startBox));
    EXPECT_EQ(SendMessageW(startBox, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(Button(m_window, Say("Cancel", "취소"))));
    // The focus is back on the main button: Enter finishes, as it started the installation.
    const HWND finish = Button(m_window, Say("Finish", "종료"));
    EXPECT_EQ(WaitFor([this, finish] {
        GUITHREADINFO gui{};
        gui.cbSize = sizeof(gui);
        GetGUIThreadInfo(GetWindowThreadProcessId(m_window, nullptr), &gui);
        return gui.hwndFocus == finish ? finish : nullptr;
    }),
        finish);

    // Files: every file of the package, no sub-folder; the extension in the shared folder.
    for (const char* file : {"setup.exe", "Ozvik.exe", "Z6.exe", "OzvikExt.dll", "ZipName.txt"})
        EXPECT_EQ(ReadAll(m_programFolder + "\\" + file), ReadAll(m_package + "\\" + file)) << file;
    EXPECT_FALSE(Exists(m_programFolder + "\\docs"));
    EXPECT_EQ(ReadAll(m_sharedFolder + "\\OzvikExt.dll"), ReadAll(m_package + "\\OzvikExt.dll"));

    // The shell extension's four keys.
    const std::string clsid = "{7C0A6FE0-E972-11d5-AB74-444553540000}";
    EXPECT_EQ(ClassesValue(kClsidKey, ""), "Ozvik Context Menu Shell Extension");
    EXPECT_EQ(ClassesValue(std::string(kClsidKey) + "\\InProcServer32", ""), m_sharedFolder + "\\OzvikExt.dll");
    EXPECT_EQ(ClassesValue(std::string(kClsidKey) + "\\InProcServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ClassesValue("*\\shellex\\ContextMenuHandlers\\Ozvik", ""), clsid);
    EXPECT_EQ(ClassesValue("Folder\\shellex\\ContextMenuHandlers\\Ozvik", ""), clsid);

    // The settings, the stamps readable by the main program's parser.
    EXPECT_EQ(Stored("Path"), m_programFolder + "\\Ozvik.exe");
    EXPECT_EQ(Stored("CurrOz"), kPackageName);
    const DateTime now = CurrentDateTime();
    const DateTime checked = ParseShortDate(Stored("OzCheck"), UserTimeStampFormat());
    EXPECT_EQ(checked.year * 10000 + checked.month * 100 + checked.day, now.year * 10000 + now.month * 100 + now.day);
    const DateTime engineChecked = ParseDateTimeText(Stored("Z6Check"), UserTimeStampFormat());
    EXPECT_EQ(engineChecked.day, now.day);
    EXPECT_LE(std::abs((engineChecked.hour * 60 + engineChecked.minute) - (now.hour * 60 + now.minute)), 2);

    // The shortcuts, with their fixed targets; the program's is the installed program.
    const std::vector<std::string> links = ShortcutFiles();
    const char* targets[] = {"C:\\Program Files\\Ozvik\\Ozvik.exe",
        "C:\\Program Files\\Common Files\\Dorvex\\purgo.exe", "C:\\Program Files\\Ozvik\\Ozvik.exe"};
    const char* descriptions[] = {"Ozvik", "Uninstall Ozvik", "Ozvik"};
    for (size_t i = 0; i < links.size(); ++i) {
        const LinkFields fields = ReadShellLink(links[i]);
        EXPECT_EQ(fields.target, targets[i]) << links[i];
        EXPECT_EQ(fields.description, descriptions[i]) << links[i];
    }
    EXPECT_TRUE(Exists(ReadShellLink(links[0]).target));

    // Finish with the box ticked starts the installed program, with no argument.
    Press(Say("Finish", "종료"));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Recorded(), "\"C:\\Program Files\\Ozvik\\Ozvik.exe\"\n");
}

TEST_F(SetupE2ETest, APublishedPackageInstallsAndTheProgramStartsFromItsShortcutsTarget)
{
    const std::string package = BuildFile(OZVIK_PUBLISHED_PACKAGE);
    ASSERT_NE(Start(package + "\\setup.exe"), nullptr);
    InstallUntilFinish();
    PostMessageW(Button(m_window, Say("Start Ozvik", "Ozvik 실행")), BM_CLICK, 0, 0);
    Press(Say("Finish", "종료"));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Stored("CurrOz"), OZVIK_PUBLISHED_NAME);
    EXPECT_EQ(ReadAll(m_programFolder + "\\Ozvik.exe"), ReadAll(package + "\\Ozvik.exe"));
    EXPECT_EQ(ReadAll(m_sharedFolder + "\\OzvikExt.dll"), ReadAll(package + "\\OzvikExt.dll"));

    const std::string target = ReadShellLink(m_desktop + "\\Ozvik.lnk").target;
    std::wstring line = Widen("\"" + target + "\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(Widen(target).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
        Widen(TempFolder()).c_str(), &startup, &started));
    const KernelHandle program(started.hProcess);
    CloseHandle(started.hThread);
    const DWORD id = started.dwProcessId;
    // The main window, not the splash with the same caption.
    const HWND main = WaitFor([id] {
        const HWND window = TopLevel(id, "OzvikForm", "Ozvik");
        RECT bounds{};
        return window != nullptr && GetWindowRect(window, &bounds) && bounds.right - bounds.left > 500 ? window
                                                                                                       : nullptr;
    });
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(program.Get(), 30000), WAIT_OBJECT_0);
}

TEST_F(SetupE2ETest, ASecondRunReplacesEverythingAndAnUntickedBoxStartsNothing)
{
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    InstallUntilFinish();
    PostMessageW(m_window, WM_CLOSE, 0, 0); // closing the window starts nothing either
    ASSERT_TRUE(Ended());

    WriteAll(m_programFolder + "\\Z6.exe", "stale");
    TZ6().WriteValue("CurrOz", "ozvik0000.zip");
    CreateLink("C:\\elsewhere.exe", "", m_desktop + "\\Ozvik.lnk", "stale");
    WriteAll(m_package + "\\ZipName.txt", "ozvik0203.zip");
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    InstallUntilFinish();
    PostMessageW(Button(m_window, Say("Start Ozvik", "Ozvik 실행")), BM_CLICK, 0, 0);
    Press(Say("Finish", "종료"));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(ReadAll(m_programFolder + "\\Z6.exe"), ReadAll(m_package + "\\Z6.exe"));
    EXPECT_EQ(Stored("CurrOz"), "ozvik0203.zip");
    EXPECT_EQ(ReadShellLink(m_desktop + "\\Ozvik.lnk").target, "C:\\Program Files\\Ozvik\\Ozvik.exe");
    EXPECT_EQ(Recorded(40), "");
}

TEST_F(SetupE2ETest, StartedFromTheProgramFolderInOtherLetterCaseItCopiesNothingAndCompletes)
{
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    InstallUntilFinish();
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ended());
    RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");

    std::string lower = m_programFolder + "\\setup.exe";
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(Start(lower), nullptr);
    InstallUntilFinish();
    EXPECT_EQ(Stored("CurrOz"), kPackageName);
    EXPECT_EQ(Stored("Path"), m_programFolder + "\\Ozvik.exe");
}

TEST_F(SetupE2ETest, AnInstalledExtensionIsReplacedOnlyByANewerOne)
{
    const struct {
        const char* installed;
        bool replaced;
    } cases[] = {
        {"VersionProbe_40000_0_0_0.dll", false},
        {"VersionProbe_none.dll", true},
    };
    CreateDirectoryW(Widen(m_sharedFolder).c_str(), nullptr);
    for (const auto& c : cases) {
        const std::string probe = BuildFile(OZVIK_PROBE_DIR) + "\\" + c.installed;
        Copy(probe, m_sharedFolder + "\\OzvikExt.dll");
        ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
        InstallUntilFinish();
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(Ended());
        const std::string expected = c.replaced ? m_package + "\\OzvikExt.dll" : probe;
        EXPECT_EQ(ReadAll(m_sharedFolder + "\\OzvikExt.dll"), ReadAll(expected)) << c.installed;
    }
}

TEST_F(SetupE2ETest, AFileInUseIsNamedAndTheInstallerClosesBeforeAnySetting)
{
    CreateDirectoryW(Widen(m_programFolder).c_str(), nullptr);
    WriteAll(m_programFolder + "\\Ozvik.exe", "running");
    // Open without sharing, as a running program holds its file.
    const KernelHandle inUse(CreateFileW(
        Widen(m_programFolder + "\\Ozvik.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(inUse);
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    Press(Say("Setup", "설치"));
    const std::string shown = AnswerBox();
    EXPECT_NE(shown.find(m_programFolder + "\\Ozvik.exe could not be replaced"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The installation is incomplete."), std::string::npos) << shown;
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Stored("Path"), "");
    EXPECT_EQ(Stored("CurrOz"), "");
}

TEST_F(SetupE2ETest, AMissingPackageNameIsSaidAndRecordedEmpty)
{
    DeleteFileW(Widen(m_package + "\\ZipName.txt").c_str());
    TZ6().WriteValue("CurrOz", "ozvik0000.zip");
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    Press(Say("Setup", "설치"));
    EXPECT_EQ(AnswerBox(), m_package + "\\ZipName.txt is not exist");
    ASSERT_NE(WaitFor([this] { return Button(m_window, Say("Finish", "종료")); }), nullptr);
    EXPECT_EQ(Stored("CurrOz"), "");
}

TEST_F(SetupE2ETest, AnUnknownProgramFilesFolderHaltsAndTheTitleLabelTriesAgain)
{
    const char* currentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
    const std::string programFiles = GetProgramFilesDir();
    const RegistryKey key = RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, currentVersion);
    ASSERT_TRUE(key.IsOpen());
    key.WriteString("ProgramFilesDir", "");
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    Press(Say("Setup", "설치"));
    const std::string shown = AnswerBox();
    key.WriteString("ProgramFilesDir", programFiles);
    EXPECT_EQ(shown, "The system names no Program Files folder; Ozvik cannot be installed.");
    // Halted: the window stays with its main button disabled and Cancel enabled.
    Sleep(200);
    EXPECT_EQ(WaitForSingleObject(m_process.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(IsWindowEnabled(Button(m_window, Say("Setup", "설치"))));
    EXPECT_TRUE(IsWindowEnabled(Button(m_window, Say("Cancel", "취소"))));
    EXPECT_FALSE(Exists("\\Ozvik"));

    PostMessageW(m_window, WM_LBUTTONUP, 0, MAKELPARAM(60, 25)); // on the title label
    ASSERT_NE(WaitFor([this] { return Button(m_window, Say("Finish", "종료")); }), nullptr);
    EXPECT_EQ(Stored("Path"), m_programFolder + "\\Ozvik.exe");
}

} // namespace
