// The real setup.exe under Wine, started from a package folder and driven
// through its window as a user would: the files, the shell-extension keys,
// the settings and the shortcuts it puts in place, the Finish phase, and the
// ways an installation stops. The binary runs once in English and once in
// Korean.
#include "DateTimeText.h"
#include "FileVersion.h"
#include "GetImportantDir.h"
#include "Handles.h"
#include "InstallLayout.h"
#include "PendingOperations.h"
#include "PlantedDlls.h"
#include "ReadShellLink.h"
#include "Registry.h"
#include "WindowDriving.h"
#include "Z6.h"
#include "ozshlobj.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <windows.h>

namespace {

// Relative to HKEY_CLASSES_ROOT. SetUp deletes this tree, ExpectInstalled reads it and its
// InProcServer32 sub-key, and ExpectRemoved wants it gone. The part in braces is also the default
// value of the two ContextMenuHandlers keys, so ExpectInstalled repeats it there and the two must
// stay the same.
constexpr char kClsidKey[] = "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}";
// The first line of the ZipName.txt that MakePackage writes, and the CurrOz setting expected after
// an installation from it.
constexpr char kPackageName[] = "ozvik0102.zip";
// Where Windows' list of installed programs finds Ozvik.
constexpr char kUninstallEntry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ozvik";

// A failed ASSERT returns from this helper and not from the test that called it: the test is
// marked as failed but runs on. An existing target is overwritten, which the test with the version
// probes relies on.
void Copy(const std::string& from, const std::string& to)
{
    ASSERT_TRUE(CopyFileW(Widen(from).c_str(), Widen(to).c_str(), FALSE)) << from << " -> " << to;
}

// Gives 0xFFFFFFFF for a value that is missing, too long or not a REG_DWORD. The tests expect 1 or
// a size in KiB, so a missing value cannot pass for a right one.
DWORD EntryNumber(const char* name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    const RegistryKey entry = RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_READ);
    // The size passed in limits the read to four bytes, so a longer value makes the call fail. The
    // type is checked as well, because a short value of another type would fit in four bytes.
    if (RegQueryValueExW(entry.Handle(), Widen(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size)
            != ERROR_SUCCESS
        || type != REG_DWORD)
        return 0xFFFFFFFF;
    return value;
}

// The key is opened anew for each read, so the result is what setup.exe or the uninstaller, both
// separate processes, wrote last.
std::string EntryText(const char* name)
{
    return RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_READ).ReadString(name);
}

// An empty name asks for the default value of the key.
std::string ClassesValue(const std::string& key, const std::string& name)
{
    return RegistryKey::OpenExisting(HKEY_CLASSES_ROOT, key, KEY_READ).ReadString(name);
}

// Each test starts with the traces of an earlier installation cleared and a fresh package in the
// temp folder. The usual order is Start, InstallUntilFinish, then a click on Finish or WM_CLOSE,
// then Ended; Button and Press need the m_window that Start sets. Registry, program folder and
// shortcuts belong to the whole prefix, so two of these tests must not run in one prefix at the
// same time.
class SetupE2ETest : public ::testing::Test {
protected:
    // The cleaning is done here and not in TearDown, which leaves the installation in place, so a
    // test that broke off halfway does not disturb the next. In the shared folder just the
    // extension is deleted; a Purgo.exe from an earlier test may still be there.
    void SetUp() override
    {
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kUninstallEntry);
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, kClsidKey);
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\Ozvik");
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, "Folder\\shellex\\ContextMenuHandlers\\Ozvik");
        DeleteFolder(m_programFolder);
        // Setup keeps an installed extension that is newer than its own. The probe with version
        // 40000 from another test would therefore survive here and fail the file comparison in
        // ExpectInstalled.
        DeleteFileW(Widen(m_sharedFolder + "\\OzvikExt.dll").c_str());
        DeleteFileW(Widen(m_log).c_str());
        ForgetPendingOperations();
        for (const std::string& link : ShortcutFiles())
            DeleteFileW(Widen(link).c_str());
        m_record = TempFolder() + "\\ozvik-setup-record.txt";
        DeleteFileW(Widen(m_record).c_str());
        // Child processes inherit the environment. The variable reaches setup.exe and, through it,
        // the recorder installed as Ozvik.exe, which leaves its command line in this file for
        // Recorded to read.
        SetEnvironmentVariableW(L"OZVIK_RECORD_FILE", Widen(m_record).c_str());
        MakePackage(OZVIK_RECORDER_EXE);
    }

    // A test that fails midway leaves its program running, and Windows does not delete the file of
    // a running program. The process is therefore ended before its package folder is removed.
    void TearDown() override
    {
        // A limit of 0 asks without waiting. The :: is needed because the member function Ended
        // hides the free function of that name.
        if (m_process && !::Ended(m_process.handle, 0)) {
            // TerminateProcess returns before the process is gone, so the wait after it is needed
            // before the files can be deleted.
            TerminateProcess(m_process.handle.Get(), 1);
            ::Ended(m_process.handle);
        }
        DeleteFolder(m_package);
        ForgetPendingOperations();
    }

    // A package folder as the publishing tool lays it out, with mainProgram as
    // its Ozvik.exe, and a sub-folder that must not be copied.
    void MakePackage(const char* mainProgram)
    {
        // Some tests change the package or call this again in a loop; starting from nothing keeps
        // a file deleted or altered before from carrying over.
        DeleteFolder(m_package);
        CreateDirectoryW(Widen(m_package).c_str(), nullptr);
        Copy(BuildFile(OZVIK_SETUP_EXE), m_package + "\\setup.exe");
        Copy(BuildFile(mainProgram), m_package + "\\Ozvik.exe");
        Copy(BuildFile(OZVIK_ENGINE_EXE), m_package + "\\Z6.exe");
        Copy(BuildFile(OZVIK_EXT_DLL), m_package + "\\OzvikExt.dll");
#ifdef OZVIK_EXT64_DLL
        Copy(BuildFile(OZVIK_EXT64_DLL), m_package + "\\OzvikExt64.dll");
#endif
        Copy(BuildFile(OZVIK_PURGO_EXE), m_package + "\\Purgo.exe");
        // The second line and the line breaks must not end up in the setting: ExpectInstalled
        // wants CurrOz to be exactly the first line.
        WriteAll(m_package + "\\ZipName.txt", std::string(kPackageName) + "\r\nsecond line\r\n");
        CreateDirectoryW(Widen(m_package + "\\docs").c_str(), nullptr);
        WriteAll(m_package + "\\docs\\readme.txt", "not installed");
    }

    // The order counts: ExpectInstalled pairs these paths by index with its targets and
    // descriptions, and takes the first as the program's own shortcut.
    std::vector<std::string> ShortcutFiles() const
    {
        return {m_group + "\\Ozvik.lnk", m_group + "\\Uninstall Ozvik.lnk", m_desktop + "\\Ozvik.lnk"};
    }

    // Starts setup.exe and waits for its window.
    HWND Start(const std::string& setupExe, const std::string& arguments = "")
    {
        m_process = StartProgram(setupExe, arguments, TempFolder());
        // When the process did not start there is nothing to wait for and m_window becomes null,
        // so a second Start in one test does not leave the handle of the first window behind.
        // Callers assert that the result is not null.
        m_window = m_process ? WaitFor([this] { return TopLevel(m_process.id, "OzvikForm", "Ozvik Setup"); }) : nullptr;
        return m_window;
    }

    // Waits for the button first, since its caption may still be about to change. The click is
    // posted, not sent: SendMessage would return only after the click was handled, and a click
    // that opens a message box would block the test that has to answer it.
    void Press(const std::string& button)
    {
        const HWND found = WaitFor([&] { return Button(button); }, 100);
        ASSERT_NE(found, nullptr) << button;
        PostMessageW(found, BM_CLICK, 0, 0);
    }

    // Finds by caption, so the main button is "Setup" before the installation and "Finish" after
    // it. A check box is a window of class Button too, which is how the tests reach "Start Ozvik".
    HWND Button(const std::string& text) const
    {
        return Child(m_window, "Button", text);
    }

    // The text of the next message box of setup.exe, answered with OK; empty when none came.
    std::string AnswerBox() const
    {
        const HWND box = NextBox(m_process.id, 600);
        if (box == nullptr)
            return {};
        // The text is read before the answer is posted, as the box and its text are gone once it
        // closes.
        const std::string shown = MessageText(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return shown;
    }

    // Runs the installation from its window until the main button says Finish.
    void InstallUntilFinish()
    {
        Press(Say("Setup", "설치"));
        // A first installation in a fresh prefix on a busy machine takes a while.
        ASSERT_NE(WaitFor([this] { return Button(Say("Finish", "종료")); }, 2400), nullptr);
    }

    // Waits for the program in m_process with the default limit of the free function; the tests
    // that want an immediate answer call ::Ended with 0 instead.
    bool Ended() const
    {
        return ::Ended(m_process.handle);
    }

    // The program that setup starts runs on its own, so its record may appear after setup has
    // ended. The file is read up to tries times, 25 ms apart: 200 tries are about 5 seconds. An
    // empty result means that nothing was recorded, and costs the whole wait, so tests that expect
    // no start pass 40, about 1 second.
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

    // Makes a new TZ6 for each read, as the settings are changed by another process between reads.
    // The tests count on an empty text for a setting that was never written.
    static std::string Stored(const char* name)
    {
        return TZ6().ReadValue(name);
    }

    // Everything an installation from the package puts in place.
    // started: the moment before the installation began.
    void ExpectInstalled(const DateTime& started) const
    {
        // Files: every file of the package, no sub-folder; the extension in the shared folder.
        for (const char* file : {"setup.exe", "Ozvik.exe", "Z6.exe", "OzvikExt.dll", "Purgo.exe", "ZipName.txt"})
            EXPECT_EQ(ReadAll(m_programFolder + "\\" + file), ReadAll(m_package + "\\" + file)) << file;
        // MakePackage puts a file into docs, so a copy that went into sub-folders would show here.
        EXPECT_FALSE(Exists(m_programFolder + "\\docs"));
        for (const char* file : {"OzvikExt.dll", "Purgo.exe"})
            EXPECT_EQ(ReadAll(m_sharedFolder + "\\" + file), ReadAll(m_package + "\\" + file)) << file;

        // The shell extension's four keys.
        const std::string clsid = "{7C0A6FE0-E972-11d5-AB74-444553540000}";
        EXPECT_EQ(ClassesValue(kClsidKey, ""), "Ozvik Context Menu Shell Extension");
        // The registered library is the copy in the shared folder, not the one that also lies in
        // the program folder.
        EXPECT_EQ(ClassesValue(std::string(kClsidKey) + "\\InProcServer32", ""), m_sharedFolder + "\\OzvikExt.dll");
        EXPECT_EQ(ClassesValue(std::string(kClsidKey) + "\\InProcServer32", "ThreadingModel"), "Apartment");
        // The "*" key serves files and the Folder key serves folders, so the menu needs both
        // entries.
        EXPECT_EQ(ClassesValue("*\\shellex\\ContextMenuHandlers\\Ozvik", ""), clsid);
        EXPECT_EQ(ClassesValue("Folder\\shellex\\ContextMenuHandlers\\Ozvik", ""), clsid);

        // The settings, the stamps readable by the main program's parser.
        EXPECT_EQ(Stored("Path"), m_programFolder + "\\Ozvik.exe");
        EXPECT_EQ(Stored("CurrOz"), kPackageName);
        // Both stamps were made during the installation.
        const DateTime now = CurrentDateTime();
        // Tuples compare from left to right, so the year decides before the month and the month
        // before the day. OzCheck holds a date without a time, so it can be compared by day alone.
        const auto day = [](const DateTime& t) { return std::make_tuple(t.year, t.month, t.day); };
        const auto moment
            = [](const DateTime& t) { return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second); };
        const DateTime checked = ParseShortDate(Stored("OzCheck"), UserTimeStampFormat());
        EXPECT_LE(day(started), day(checked));
        EXPECT_LE(day(checked), day(now));
        // The test cannot know the exact second of the stamp, so it is held between the start and
        // now. Equal values pass: a start at 10:00:00 and a stamp of 10:00:00 are in order.
        const DateTime engineChecked = ParseDateTimeText(Stored("Z6Check"), UserTimeStampFormat());
        EXPECT_LE(moment(started), moment(engineChecked));
        EXPECT_LE(moment(engineChecked), moment(now));

        // The shortcuts, with their fixed targets; the program's is the installed program.
        const std::vector<std::string> links = ShortcutFiles();
        // Written out in full, not built from m_programFolder, and compared with letter case, so
        // the small p of purgo.exe counts here although the installed file is checked as
        // Purgo.exe.
        const char* targets[] = {"C:\\Program Files\\Ozvik\\Ozvik.exe",
            "C:\\Program Files\\Common Files\\Dorvex\\purgo.exe", "C:\\Program Files\\Ozvik\\Ozvik.exe"};
        const char* descriptions[] = {"Ozvik", "Uninstall Ozvik", "Ozvik"};
        for (size_t i = 0; i < links.size(); ++i) {
            const LinkFields fields = ReadShellLink(links[i]);
            EXPECT_EQ(fields.target, targets[i]) << links[i];
            EXPECT_EQ(fields.description, descriptions[i]) << links[i];
        }
        // Ties the written-out path to the disk: the shortcut must lead to a file that is there.
        EXPECT_TRUE(Exists(ReadShellLink(links[0]).target));
        ExpectUninstallEntry();
    }

    // Both paths contain blanks. The quotes go round the whole /LOG switch, not just its path, so
    // that it arrives as one argument.
    std::string SilentSetup() const
    {
        return "\"" + m_package + "\\setup.exe\" /S \"/LOG=" + m_log + "\"";
    }

    // What the uninstaller takes away, with the uninstall entry.
    void ExpectRemoved() const
    {
        // Looks for the main program and not for the folder, because a file in use stays behind in
        // the folder until the restart. The test where nothing is in use checks the folder itself.
        EXPECT_FALSE(Exists(m_programFolder + "\\Ozvik.exe"));
        EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_CLASSES_ROOT, kClsidKey, KEY_READ).IsOpen());
        EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik", KEY_READ).IsOpen());
        EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_READ).IsOpen());
        for (const std::string& link : ShortcutFiles())
            EXPECT_FALSE(Exists(link)) << link;
        // The shared folder and the publisher's key stay, as after a removal through the window.
        EXPECT_TRUE(Exists(m_sharedFolder + "\\Purgo.exe"));
        EXPECT_TRUE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, "Software\\Dorvex", KEY_READ).IsOpen());
    }

    // The entry of Windows' list of installed programs, as this installation writes it.
    void ExpectUninstallEntry() const
    {
        // The path contains blanks, so the quotes are part of the stored text. The quiet command
        // is the same text with /S after it.
        const std::string uninstaller = "\"" + m_sharedFolder + "\\Purgo.exe\"";
        const struct {
            const char* name;
            std::string value;
        } texts[] = {
            {"DisplayName", "Ozvik"},
            {"DisplayVersion", VersionText(GetFileVersionNumbers(m_programFolder + "\\Ozvik.exe"))},
            {"Publisher", "Dorvex"},
            {"InstallLocation", m_programFolder},
            {"DisplayIcon", m_programFolder + "\\Ozvik.exe,0"},
            {"UninstallString", uninstaller},
            {"QuietUninstallString", uninstaller + " /S"},
        };
        for (const auto& text : texts)
            EXPECT_EQ(EntryText(text.name), text.value) << text.name;
        const DateTime now = CurrentDateTime();
        // The sum puts the date into eight digits with the zeros in place: 5 March 2024 gives
        // 20240000 + 300 + 5 = 20240305.
        EXPECT_EQ(EntryText("InstallDate"), std::to_string(now.year * 10000 + now.month * 100 + now.day));
        EXPECT_EQ(EntryNumber("NoModify"), 1u);
        EXPECT_EQ(EntryNumber("NoRepair"), 1u);
        // The program folder's files and the shared ones, in whole KiB.
        uint64_t bytes = 0;
        for (const char* file : {"setup.exe", "Ozvik.exe", "Z6.exe", "OzvikExt.dll", "Purgo.exe", "ZipName.txt"})
            bytes += ReadAll(m_programFolder + "\\" + file).size();
        // The extension and the uninstaller lie in both folders, so their sizes count twice.
        for (const char* file : {"OzvikExt.dll", "Purgo.exe"})
            bytes += ReadAll(m_sharedFolder + "\\" + file).size();
        // Rounds up to whole KiB: 1024 bytes give 2047 / 1024 = 1, and 1025 bytes give 2048 / 1024
        // = 2.
        EXPECT_EQ(EntryNumber("EstimatedSize"), (bytes + 1023) / 1024);
    }

    // Filled in when the fixture is constructed, before SetUp and the test body, so the path stays
    // right in the test that blanks ProgramFilesDir for a while.
    const std::string m_programFolder = GetProgramFilesDir() + "\\Ozvik";
    const std::string m_sharedFolder = GetCommonFilesDir() + "\\Dorvex";
    // The blank in the folder name, as in that of the log, means that command lines must quote
    // these paths.
    const std::string m_package = TempFolder() + "\\ozvik package";
    const std::string m_log = TempFolder() + "\\ozvik setup log.txt";
    const std::string m_group = SpecialFolder(CSIDL_PROGRAMS) + "\\Ozvik";
    const std::string m_desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    ComApartment m_apartment;
    std::string m_record;
    // The program under test, which in some tests is the uninstaller. What is stored here is ended
    // by TearDown if it still runs.
    StartedProcess m_process;
    HWND m_window = nullptr;
};

TEST_F(SetupE2ETest, InstallsEveryPieceAndFinishStartsTheInstalledProgram)
{
    // Taken before setup starts, as it is the lower bound for both time stamps in ExpectInstalled.
    const DateTime started = CurrentDateTime();
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    // The handle is fetched while the box is still hidden and used again after the installation:
    // the same window is shown then, not a new one made.
    const HWND startBox = Button(Say("Start Ozvik", "Ozvik 실행"));
    ASSERT_NE(startBox, nullptr);
    EXPECT_FALSE(IsWindowVisible(startBox));
    EXPECT_NE(Button(Say("Cancel", "취소")), nullptr);
    InstallUntilFinish();
    EXPECT_TRUE(IsWindowVisible(startBox));
    EXPECT_EQ(SendMessageW(startBox, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(Button(Say("Cancel", "취소"))));
    // The focus is back on the main button: Enter finishes, as it started the installation.
    const HWND finish = Button(Say("Finish", "종료"));
    // GetFocus reports the focus of the calling thread, so that of setup.exe has to come from
    // GetGUIThreadInfo, which fails unless cbSize is set. It is polled because the focus may move
    // a little after the caption changes.
    EXPECT_EQ(WaitFor([this, finish] {
        GUITHREADINFO gui{};
        gui.cbSize = sizeof(gui);
        GetGUIThreadInfo(GetWindowThreadProcessId(m_window, nullptr), &gui);
        return gui.hwndFocus == finish ? finish : nullptr;
    }),
        finish);

    ExpectInstalled(started);

    // Finish with the box ticked starts the installed program, with no argument.
    Press(Say("Finish", "종료"));
    ASSERT_TRUE(Ended());
    // The whole record is compared, so an argument after the quoted path or a second start would
    // fail here.
    EXPECT_EQ(Recorded(), "\"C:\\Program Files\\Ozvik\\Ozvik.exe\"\n");
}

TEST_F(SetupE2ETest, APublishedPackageInstallsAndTheProgramStartsFromItsShortcutsTarget)
{
    // This package holds the real main program where the one from MakePackage holds the recorder,
    // so it can open a main window below.
    const std::string package = BuildFile(OZVIK_PUBLISHED_PACKAGE);
    ASSERT_NE(Start(package + "\\setup.exe"), nullptr);
    InstallUntilFinish();
    // The box starts ticked and a click toggles it. Without this, Finish would start the program
    // too, beside the one started from the shortcut further down.
    PostMessageW(Button(Say("Start Ozvik", "Ozvik 실행")), BM_CLICK, 0, 0);
    Press(Say("Finish", "종료"));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Stored("CurrOz"), OZVIK_PUBLISHED_NAME);
    // The list of installed programs shows the main program's version.
    EXPECT_EQ(EntryText("DisplayVersion"), OZVIK_VERSION);
    EXPECT_EQ(ReadAll(m_programFolder + "\\Ozvik.exe"), ReadAll(package + "\\Ozvik.exe"));
    EXPECT_EQ(ReadAll(m_sharedFolder + "\\OzvikExt.dll"), ReadAll(package + "\\OzvikExt.dll"));

    const std::string target = ReadShellLink(m_desktop + "\\Ozvik.lnk").target;
    const StartedProcess program = StartProgram(target, "", TempFolder());
    ASSERT_TRUE(program);
    const HWND main = WaitFor([&] { return MainFormOf(program.id, "Ozvik"); });
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(::Ended(program.handle));
}

TEST_F(SetupE2ETest, ASecondRunReplacesEverythingAndAnUntickedBoxStartsNothing)
{
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    InstallUntilFinish();
    PostMessageW(m_window, WM_CLOSE, 0, 0); // closing the window starts nothing either
    ASSERT_TRUE(Ended());

    // Each of the next lines spoils one piece of the first installation: a file, the entry, a
    // setting and a shortcut. If the second run left one of them alone, the check for it below
    // would see the stale value.
    WriteAll(m_programFolder + "\\Purgo.exe", "stale");
    RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kUninstallEntry).WriteString("DisplayVersion", "0.0.0.1");
    TZ6().WriteValue("CurrOz", "ozvik0000.zip");
    CreateLink("C:\\elsewhere.exe", "", m_desktop + "\\Ozvik.lnk", "stale");
    // A new package name tells the second run from the first, which had recorded kPackageName.
    WriteAll(m_package + "\\ZipName.txt", "ozvik0203.zip");
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    InstallUntilFinish();
    PostMessageW(Button(Say("Start Ozvik", "Ozvik 실행")), BM_CLICK, 0, 0);
    Press(Say("Finish", "종료"));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(ReadAll(m_programFolder + "\\Purgo.exe"), ReadAll(m_package + "\\Purgo.exe"));
    EXPECT_EQ(Stored("CurrOz"), "ozvik0203.zip");
    EXPECT_EQ(ReadShellLink(m_desktop + "\\Ozvik.lnk").target, "C:\\Program Files\\Ozvik\\Ozvik.exe");
    ExpectUninstallEntry();
    EXPECT_EQ(Recorded(40), "");
}

TEST_F(SetupE2ETest, StartedFromTheProgramFolderInOtherLetterCaseItCopiesNothingAndCompletes)
{
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    InstallUntilFinish();
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ended());
    // With the settings of the first run gone, what is read below can only come from the second.
    RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");

    // Source and target are now the same files under two spellings. A comparison that minded
    // letter case would take them for different folders and try to copy setup.exe over itself
    // while it runs.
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
    // The first probe is newer than the extension in the package and must stay; the second has no
    // version and must give way.
    const struct {
        const char* installed;
        bool replaced;
    } cases[] = {
        {"VersionProbe_40000_0_0_0.dll", false},
        {"VersionProbe_none.dll", true},
    };
    // The folder may be there already from an earlier test; the call then fails, which does no
    // harm.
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

TEST_F(SetupE2ETest, TheUpdatersPackageNumberIsRecordedOnceInstalledAndNeverLowered)
{
    // The higher number wins: with 12 stored and 9 passed, 12 stays. Without the switch the stored
    // 9 is left as it was.
    const struct {
        const char* stored;
        const char* argument;
        const char* recorded;
    } cases[] = {
        {"", "/sequence:9", "9"}, // started by the updater
        {"12", "/sequence:9", "12"}, // an older package's installer
        {"9", "", "9"}, // started by the user
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        TZ6().WriteValue("OzSeq", c.stored);
        ASSERT_NE(Start(m_package + "\\setup.exe", c.argument), nullptr);
        // Setup is open but not yet told to install. The number must not change before the
        // installation is done, or a cancelled update would count as installed.
        EXPECT_EQ(Stored("OzSeq"), c.stored);
        InstallUntilFinish();
        EXPECT_EQ(Stored("OzSeq"), c.recorded);
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(Ended());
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
    ASSERT_NE(Start(m_package + "\\setup.exe", "/sequence:9"), nullptr);
    Press(Say("Setup", "설치"));
    const std::string shown = AnswerBox();
    EXPECT_NE(shown.find(m_programFolder + "\\Ozvik.exe could not be replaced"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The installation is incomplete."), std::string::npos) << shown;
    ASSERT_TRUE(Ended());
    // SetUp deleted the settings, so empty texts show that setup stopped before writing them.
    EXPECT_EQ(Stored("Path"), "");
    EXPECT_EQ(Stored("CurrOz"), "");
    EXPECT_EQ(Stored("OzSeq"), ""); // the package is offered again
}

TEST_F(SetupE2ETest, AMissingPackageNameIsSaidAndRecordedEmpty)
{
    DeleteFileW(Widen(m_package + "\\ZipName.txt").c_str());
    // An old name is stored first, so the empty text at the end shows that the setting was
    // overwritten and not merely never written.
    TZ6().WriteValue("CurrOz", "ozvik0000.zip");
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    Press(Say("Setup", "설치"));
    EXPECT_EQ(AnswerBox(), m_package + "\\ZipName.txt is not exist");
    // The missing name does not stop the installation: once the box is answered it still gets to
    // Finish.
    ASSERT_NE(WaitFor([this] { return Button(Say("Finish", "종료")); }), nullptr);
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
    // Put back as soon as the box is answered: the second attempt below needs it, and so do the
    // tests that follow in the same prefix.
    key.WriteString("ProgramFilesDir", programFiles);
    EXPECT_EQ(shown, "The system names no Program Files folder; Ozvik cannot be installed.");
    // Halted: the window stays with its main button disabled and Cancel enabled.
    Sleep(200);
    EXPECT_FALSE(::Ended(m_process.handle, 0));
    EXPECT_FALSE(IsWindowEnabled(Button(Say("Setup", "설치"))));
    EXPECT_TRUE(IsWindowEnabled(Button(Say("Cancel", "취소"))));
    // An empty Program Files path with "\\Ozvik" added would be a folder in the root of the
    // current drive.
    EXPECT_FALSE(Exists("\\Ozvik"));

    // Sent to the form itself at a point in its client area. At 96 DPI the title label covers 38
    // to 203 across and 10 to 46 down, so 60, 25 falls inside it.
    PostMessageW(m_window, WM_LBUTTONUP, 0, MAKELPARAM(60, 25)); // on the title label
    ASSERT_NE(WaitFor([this] { return Button(Say("Finish", "종료")); }), nullptr);
    EXPECT_EQ(Stored("Path"), m_programFolder + "\\Ozvik.exe");
}

TEST_F(SetupE2ETest, ASilentInstallShowsNothingAndTheQuietUninstallStringRemovesIt)
{
    const DateTime started = CurrentDateTime();
    const RunOutcome installed = RunUnattended(SilentSetup());
    EXPECT_EQ(installed.exitCode, 0u);
    EXPECT_FALSE(installed.windowShown);
    ExpectInstalled(started);
    // "Start Ozvik" counts as unticked.
    EXPECT_EQ(Recorded(40), "");
    const std::string log = ReadAll(m_log);
    for (const char* step :
        {"package files", "program folder", "shared folder", "program files", "program path setting",
            "shell extension files", "uninstaller file", "context menu registration", "system controls",
            "package name setting", "update check dates", "entry in the list of installed programs", "shortcuts"})
        EXPECT_NE(log.find(std::string(step) + ": done\r\n"), std::string::npos) << step << "\n" << log;
    EXPECT_NE(log.find("exit code: 0\r\n"), std::string::npos) << log;

    // A second silent install, in other letter case and without /LOG, refreshes the entry; an
    // administrator's run logs in the Logs folder of Windows.
    RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kUninstallEntry).WriteString("DisplayVersion", "0.0.0.1");
    const std::string defaultLog = GetWindowsDir() + "\\Logs\\Ozvik-setup.log";
    // Deleted first, so the exit code found in it below is from this run and not an earlier one.
    DeleteFileW(Widen(defaultLog).c_str());
    const RunOutcome again = RunUnattended("\"" + m_package + "\\setup.exe\" -s");
    EXPECT_EQ(again.exitCode, 0u);
    ExpectUninstallEntry();
    EXPECT_NE(ReadAll(defaultLog).find("exit code: 0\r\n"), std::string::npos);

    // Runs the command exactly as it stands in the registry, so its quoting and its switch are
    // tested along with the removal.
    const RunOutcome removed = RunUnattended(EntryText("QuietUninstallString"));
    EXPECT_EQ(removed.exitCode, 0u);
    EXPECT_FALSE(removed.windowShown);
    ExpectRemoved();
    EXPECT_FALSE(Exists(m_programFolder));
}

TEST_F(SetupE2ETest, TheUninstallStringOpensTheUninstallersWindow)
{
    ASSERT_EQ(RunUnattended(SilentSetup()).exitCode, 0u);
    m_process = StartCommandLine(EntryText("UninstallString"));
    ASSERT_TRUE(m_process);
    const HWND window = WaitFor([this] { return TopLevel(m_process.id, "OzvikForm", "Ozvik Uninstaller"); });
    ASSERT_NE(window, nullptr);
    // Closed before the removal: cancelled, and the installation stays.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ended());
    DWORD exitCode = 0;
    // The code is final only once the process has ended; before that the call reports it as still
    // active. Hence the wait just above.
    GetExitCodeProcess(m_process.handle.Get(), &exitCode);
    EXPECT_EQ(exitCode, 1602u);
    EXPECT_EQ(EntryText("DisplayName"), "Ozvik");
}

TEST_F(SetupE2ETest, ASilentRunMeetingAFileInUseLeavesItToTheNextRestart)
{
    ASSERT_EQ(RunUnattended(SilentSetup()).exitCode, 0u);
    const std::string held = m_programFolder + "\\Purgo.exe";
    {
        // Open without sharing, as a running program holds its file.
        const KernelHandle inUse(CreateFileW(Widen(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(inUse);

        // 3010 is the Windows code for success with a restart still needed, so the run must not
        // report a plain 0 here.
        EXPECT_EQ(RunUnattended(SilentSetup()).exitCode, 3010u);
        EXPECT_NE(PendingOperations().find(held), std::string::npos) << PendingOperations();
        EXPECT_NE(ReadAll(m_log).find("in use, replaced at the next restart: " + held + "\r\n"), std::string::npos)
            << ReadAll(m_log);
        // The rest of the installation is done; the new file waits beside the held one.
        EXPECT_EQ(ReadAll(m_programFolder + "\\Ozvik.exe"), ReadAll(m_package + "\\Ozvik.exe"));
        EXPECT_EQ(EntryText("InstallLocation"), m_programFolder);
        EXPECT_TRUE(Exists(m_desktop + "\\Ozvik.lnk"));
        // Forgets the replacement noted by the installer, so what is found after the next run was
        // put there by the uninstaller.
        ForgetPendingOperations();

        EXPECT_EQ(RunUnattended(EntryText("QuietUninstallString") + " \"/LOG=" + m_log + "\"").exitCode, 3010u);
        // An operation with an empty second name is a deletion, and that is what the two bars
        // straight after the path show; a replacement would name a second file.
        EXPECT_NE(PendingOperations().find(held + "||"), std::string::npos) << PendingOperations();
        EXPECT_NE(ReadAll(m_log).find("in use, deleted at the next restart: " + held + "\r\n"), std::string::npos)
            << ReadAll(m_log);
        // Holds although Purgo.exe is still in the program folder, since ExpectRemoved does not
        // ask for that file or for the folder.
        ExpectRemoved();
    }
}

TEST_F(SetupE2ETest, SwitchesAreReadWithoutLetterCaseAndAnUnknownOneEndsWith87)
{
    // The first and last cases hold a silent switch and so must end without a box. The others show
    // one: an unknown switch is named in it as it was typed, and the list of switches contains
    // /LOG=path.
    const struct {
        std::string program;
        const char* arguments;
        const char* boxSays; // nullptr: no box
        DWORD exitCode;
    } cases[] = {
        {m_package + "\\setup.exe", "/s /bogus", nullptr, 87},
        {BuildFile(OZVIK_PURGO_EXE), "-Q", "Unknown switch: -Q", 87},
        {m_package + "\\setup.exe", "-?", "/LOG=path", 0},
        // Silent, the list goes to the log and nothing is installed.
        {m_package + "\\setup.exe", "/? /S", nullptr, 0},
    };
    for (const auto& c : cases) {
        m_process = StartProgram(c.program, c.arguments, TempFolder());
        ASSERT_TRUE(m_process) << c.arguments;
        if (c.boxSays != nullptr) {
            const HWND box = NextBox(m_process.id, 600);
            ASSERT_NE(box, nullptr) << c.arguments;
            EXPECT_NE(MessageText(box).find(c.boxSays), std::string::npos) << MessageText(box);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        ASSERT_TRUE(Ended()) << c.arguments;
        DWORD exitCode = 0;
        GetExitCodeProcess(m_process.handle.Get(), &exitCode);
        EXPECT_EQ(exitCode, c.exitCode) << c.arguments;
    }
    // Checked once for all the cases: not one of them may have installed anything.
    EXPECT_FALSE(Exists(m_programFolder));
}

TEST_F(SetupE2ETest, AStrayFileAndAnotherEngineBesideSetupDoNotLandOverTheInstalledEngine)
{
    ASSERT_EQ(RunUnattended(SilentSetup()).exitCode, 0u);
    const std::string engine = ReadAll(m_programFolder + "\\Z6.exe");
    ASSERT_EQ(engine, ReadAll(m_package + "\\Z6.exe")); // the first installation brings one
    // Differs from the installed engine, so the comparison below tells whether the second run
    // copied it.
    WriteAll(m_package + "\\Z6.exe", "an engine of another package");
    WriteAll(m_package + "\\stray.dll", "not of the package");

    EXPECT_EQ(RunUnattended(SilentSetup()).exitCode, 0u) << ReadAll(m_log);
    EXPECT_EQ(ReadAll(m_programFolder + "\\Z6.exe"), engine);
    EXPECT_FALSE(Exists(m_programFolder + "\\stray.dll"));
    EXPECT_EQ(ReadAll(m_programFolder + "\\Ozvik.exe"), ReadAll(m_package + "\\Ozvik.exe"));
}

TEST_F(SetupE2ETest, APackageWithoutARequiredFileFailsWith1603AndNamesItBeforeInstallingAnything)
{
    // On 64-bit Windows the 64-bit handler is one of them.
    std::vector<std::string> required = {"setup.exe", "Ozvik.exe", "Purgo.exe"};
    const InstallLayout layout = InstallerLayout();
    // The names come from the installer's own layout, so the list follows the system the test runs
    // on.
    for (const ShellExtensionFile& extension : layout.ShellExtensions())
        required.push_back(extension.name);
    for (const std::string& file : required) {
        SCOPED_TRACE(file);
        // The pass before deleted a file from the package or ran without one, so each pass starts
        // from a full one.
        MakePackage(OZVIK_RECORDER_EXE);
        // setup.exe runs from a copy of its own beside the package.
        const std::string setup = TempFolder() + "\\ozvik setup elsewhere.exe";
        Copy(m_package + "\\setup.exe", setup);
        if (file != "setup.exe") {
            ASSERT_TRUE(DeleteFileW(Widen(m_package + "\\" + file).c_str()));
        }
        // Setup cannot be started from a package that lacks setup.exe. For that case the copy in
        // the temp folder runs, under another name; the folder it lies in then counts as the
        // package, and the log names setup.exe as missing there.
        const std::string runner = file == "setup.exe" ? setup : m_package + "\\setup.exe";
        const RunOutcome outcome = RunUnattended("\"" + runner + "\" /S \"/LOG=" + m_log + "\"");
        DeleteFileW(Widen(setup).c_str());
        EXPECT_EQ(outcome.exitCode, 1603u);
        const std::string folder = file == "setup.exe" ? TempFolder() : m_package;
        EXPECT_NE(
            ReadAll(m_log).find("package files: failed: " + folder + "\\" + file + " is missing from the package"),
            std::string::npos)
            << ReadAll(m_log);
        EXPECT_FALSE(Exists(m_programFolder));
        EXPECT_EQ(Stored("Path"), "");
    }

    // In the window the error box says so, and the installation halts.
    MakePackage(OZVIK_RECORDER_EXE);
    ASSERT_TRUE(DeleteFileW(Widen(m_package + "\\Purgo.exe").c_str()));
    ASSERT_NE(Start(m_package + "\\setup.exe"), nullptr);
    Press(Say("Setup", "설치"));
    EXPECT_EQ(AnswerBox(), m_package + "\\Purgo.exe is missing from the package; Ozvik cannot be installed from it.");
    // Halted, not closed: the window waits for the user after the box is answered.
    EXPECT_FALSE(::Ended(m_process.handle, 0));
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ended());
    DWORD exitCode = 0;
    GetExitCodeProcess(m_process.handle.Get(), &exitCode);
    // Closing the window after a failure gives the failure code, not the 1602 of a removal
    // cancelled before it began.
    EXPECT_EQ(exitCode, 1603u);
    EXPECT_FALSE(Exists(m_programFolder));
}

TEST_F(SetupE2ETest, AControlThatDoesNotRegisterFailsTheInstallationAndIsLoggedSo)
{
    const std::string installed = GetSystemDir() + "\\MSINET.OCX";
    // Takes away a control that is already installed, so that one cannot stand in for the broken
    // file of the package.
    DeleteFileW(Widen(installed).c_str());
    WriteAll(m_package + "\\MSINET.OCX", "not a library");
    const RunOutcome outcome = RunUnattended(SilentSetup());
    // Done before the checks, so the broken file does not stay in the system folder for later
    // tests, whatever the checks find.
    DeleteFileW(Widen(installed).c_str());
    EXPECT_EQ(outcome.exitCode, 1603u);
    const std::string log = ReadAll(m_log);
    // The search stops before the number, so the test does not depend on the exact code that
    // regsvr32 returns.
    EXPECT_NE(log.find("system controls: failed: " + installed + " could not be registered (regsvr32.exe exit code "),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("system controls: done"), std::string::npos) << log;
}

TEST_F(SetupE2ETest, SystemLibrariesPlantedBesideSetupNeitherLoadNorLandBesideTheInstalledPrograms)
{
    ASSERT_TRUE(PlantSystemDlls(m_package));
    {
        const PreferPlantedFiles prefer("setup.exe");
        const RunOutcome installed = RunUnattended(SilentSetup());
        EXPECT_EQ(installed.exitCode, 0u) << ReadAll(m_log);
    }
    // An empty list means that not one of the planted libraries was loaded during the run.
    EXPECT_EQ(LoadedPlants(m_package), std::vector<std::string>{});
    for (const std::string& name : PlantedNames())
        EXPECT_FALSE(Exists(m_programFolder + "\\" + name + ".dll")) << name;
    // Shows that the installation really copied its files, so the missing libraries above are not
    // just the result of a run that did nothing.
    EXPECT_EQ(ReadAll(m_programFolder + "\\Ozvik.exe"), ReadAll(m_package + "\\Ozvik.exe"));
}

} // namespace
