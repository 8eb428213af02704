// The real Purgo.exe under Wine, driven through its window as a user would:
// an installation removed with the main button, then closed with it; a second
// run that meets the system's information box about the missing folder; a
// link in the program folder, said in the real boxes and never followed. Also
// the resources it ships with: the administrator manifest and the version.
// The binary runs once under LANG=en_US.UTF-8 and once under ko_KR.UTF-8.
#include "Registry.h"
#include "UnixLinks.h"
#include "WindowDriving.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kProgramFolder[] = "C:\\Program Files\\Ozvik";
// The path is relative to HKEY_CLASSES_ROOT. Install creates a subkey below it, which brings this
// key into being; the tests then look for this one.
constexpr char kClsidKey[] = "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}";
// Where Windows' list of installed programs finds Ozvik.
constexpr char kUninstallEntry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ozvik";

// Tests prepare the machine with Install where they need it, then drive Purgo through Start,
// MainButton and Ended. The folders and keys are fixed and real, so two of these tests must not
// run at once in one Wine prefix, and what one leaves behind the next one meets.
class PurgoE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_group = SpecialFolder(CSIDL_PROGRAMS) + "\\Ozvik";
        m_desktopLink = SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\Ozvik.lnk";
    }

    // Runs after a failed ASSERT too, so a program still open is asked to close and waited for
    // here. Tests that use RunSilently leave m_process empty and skip this.
    void TearDown() override
    {
        if (m_process) {
            if (!::Ended(m_process.handle, 0) && m_window != nullptr)
                PostMessageW(m_window, WM_CLOSE, 0, 0);
            ::Ended(m_process.handle);
        }
        // An uninstall keeps this parent key, and RemoveInstallation does not touch it. A Path
        // value left below it would send the next test's run to the wrong folder.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
    }

    // The keys, the folder and the shortcuts that an installation leaves.
    void Install()
    {
        RegistryKey::OpenOrCreate(HKEY_CLASSES_ROOT, std::string(kClsidKey) + "\\InProcServer32")
            .WriteString("", "OzvikExt.dll");
        RegistryKey::OpenOrCreate(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\Ozvik").WriteString("", "x");
        // No Path value is written, so Purgo falls back to the default folder. The tests of
        // refused folders add Path to this same key afterwards.
        RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program").WriteString("CurrOz", "x");
        RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, kUninstallEntry).WriteString("DisplayName", "Ozvik");
        // CreateDirectoryW makes one level at a time, so the program folder must come before
        // Engine, and both before the files. Its result is ignored because a folder that is
        // already there will do.
        CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
        CreateDirectoryW(Widen(std::string(kProgramFolder) + "\\Engine").c_str(), nullptr);
        CreateDirectoryW(Widen(m_group).c_str(), nullptr);
        for (const std::string& file :
            {std::string(kProgramFolder) + "\\Ozvik.exe", std::string(kProgramFolder) + "\\Engine\\Z6.exe",
                m_group + "\\Ozvik.lnk", m_group + "\\Uninstall Ozvik.lnk", m_desktopLink})
            WriteAll(file, "");
    }

    // What Install made, for the tests whose uninstaller removes nothing.
    void RemoveInstallation() const
    {
        RemoveTestTree(kProgramFolder);
        RemoveTestTree(m_group);
        RemoveTestTree(m_desktopLink);
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, kClsidKey);
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\Ozvik");
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kUninstallEntry);
    }

    // Starts Purgo and waits for its window.
    HWND Start()
    {
        // Kept in the fixture, not in a local, so that TearDown can still end the program when a
        // test stops early.
        m_process = StartProgram(BuildFile(PURGO_EXE));
        if (!m_process)
            ADD_FAILURE() << "Purgo.exe did not start, system error " << GetLastError();
        // Null when the program did not start or showed no window in time, so callers assert on
        // the result before they use m_window.
        m_window = m_process ? TopLevel("OzvikForm") : nullptr;
        return m_window;
    }

    // Looks among the windows of the started process, so another program's dialog is not taken for
    // Purgo's. The "::" is needed: the member hides the free function of the same name.
    HWND TopLevel(const char* className) const
    {
        return WaitFor([this, className] { return ::TopLevel(m_process.id, className); });
    }

    // Waits for the caption, not just for a button: the main button is relabelled as the run
    // proceeds, so asking for "Finish" also waits for the uninstall to get there. Start must have
    // set m_window.
    HWND MainButton(const char* english, const char* korean) const
    {
        const std::string text = Say(english, korean);
        return WaitFor([this, &text] { return Child(m_window, "Button", text); });
    }

    // Leaves exitCode alone when the process has not ended. Callers that check the code therefore
    // preset it to a value they do not expect: 1 where 0 is right, 0 where 1603 is.
    bool Ended(DWORD& exitCode) const
    {
        if (!::Ended(m_process.handle))
            return false;
        GetExitCodeProcess(m_process.handle.Get(), &exitCode);
        return true;
    }

    std::string m_group, m_desktopLink;
    StartedProcess m_process;
    HWND m_window = nullptr;
};

TEST_F(PurgoE2ETest, UninstallRemovesTheInstallationAndFinishEndsTheProgram)
{
    Install();
    const HWND window = Start();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Text(window), "Ozvik Uninstaller");
    const HWND cancel = Child(window, "Button", Say("Cancel", "취소"));
    ASSERT_NE(cancel, nullptr);
    const HWND button = MainButton("Uninstall", "제거");
    ASSERT_NE(button, nullptr);

    Click(button);
    // The same handle under a new caption shows that the button was relabelled, not replaced, so
    // it can be clicked again below. The wait also holds back the checks that follow until the
    // program reports it is through.
    ASSERT_EQ(MainButton("Finish", "종료"), button);
    EXPECT_FALSE(IsWindowEnabled(cancel));
    EXPECT_FALSE(Exists(kProgramFolder));
    EXPECT_FALSE(Exists(m_group));
    EXPECT_FALSE(Exists(m_desktopLink));
    EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_CLASSES_ROOT, kClsidKey, KEY_READ).IsOpen());
    EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik", KEY_READ).IsOpen());
    EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_READ).IsOpen());
    // Just the Ozvik key below it goes; the parent has to survive.
    EXPECT_TRUE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, "Software\\Dorvex", KEY_READ).IsOpen());

    Click(button);
    DWORD exitCode = 1;
    ASSERT_TRUE(Ended(exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST_F(PurgoE2ETest, ASecondRunShowsTheSystemBoxAboutTheMissingFolderThenFinishes)
{
    // RemoveDirectoryW deletes an empty folder and fails on a full one. The assertion then stops
    // the test if an installation is still there, instead of running against it.
    RemoveDirectoryW(Widen(kProgramFolder).c_str());
    ASSERT_FALSE(Exists(kProgramFolder));
    ASSERT_NE(Start(), nullptr);
    Click(MainButton("Uninstall", "제거"));

    // "#32770" is the window class Windows gives to dialogs, message boxes included.
    const HWND box = TopLevel("#32770");
    ASSERT_NE(box, nullptr);
    // The Korean text is expected in both language runs, so it does not go through Say.
    EXPECT_NE(Child(box, "Static", "C:\\Program Files\\Ozvik 디렉토리가 없습니다."), nullptr);
    // Stands for pressing OK. It is posted, not sent, so the test does not wait inside the box's
    // handling.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_NE(MainButton("Finish", "종료"), nullptr);
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    DWORD exitCode = 1;
    ASSERT_TRUE(Ended(exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST_F(PurgoE2ETest, ALinkInTheProgramFolderIsReportedAndLeftAndWhatItPointsToStays)
{
    Install();
    // Cleared first, since a run that was cut short may have left it.
    const std::string outside = TempFolder() + "\\ozvik-purgo-e2e-outside";
    RemoveTestTree(outside);
    CreateDirectoryW(Widen(outside).c_str(), nullptr);
    WriteAll(outside + "\\keep.txt", "outside");
    const std::string link = std::string(kProgramFolder) + "\\Junction";
    ASSERT_TRUE(MakeUnixLink(link, outside));

    ASSERT_NE(Start(), nullptr);
    Click(MainButton("Uninstall", "제거"));
    // Wine cannot remove the link as a link: it is said and left, with the
    // program folder around it, and the uninstaller still finishes.
    const std::vector<std::string> boxes = AnswerBoxesUntil(m_process.id, [this] {
        // Uses Child, which looks once, and not MainButton, which waits: this condition is polled
        // between boxes, and a wait inside it would hold up the answering of the next one.
        const HWND finish = Child(m_window, "Button", Say("Finish", "종료"));
        return finish != nullptr && IsWindowEnabled(finish);
    });
    // Compared whole, so a further box or another order fails. The link is met first; the folder
    // then cannot go because the link is still in it. Both texts are English in either language
    // run.
    EXPECT_EQ(boxes,
        (std::vector<std::string>{
            "Cannot delete directory : " + link, "Cant not remove " + std::string(kProgramFolder)}));
    EXPECT_EQ(ReadAll(outside + "\\keep.txt"), "outside");
    EXPECT_TRUE(Exists(link));
    EXPECT_FALSE(Exists(m_desktopLink));
    Click(MainButton("Finish", "종료"));
    DWORD exitCode = 1;
    EXPECT_TRUE(Ended(exitCode));
    RemoveTestTree(kProgramFolder);
    RemoveTestTree(outside);
}

// A folder of the user's that a run must leave as it was.
struct Victim {
    std::string folder;

    // Whatever was at the path is deleted first, so the folder starts with keep.txt alone.
    // Anything planted or linked there must come after construction.
    explicit Victim(std::string at)
        : folder(std::move(at))
    {
        RemoveTestTree(folder);
        CreateDirectoryW(Widen(folder).c_str(), nullptr);
        WriteAll(folder + "\\keep.txt", "the user's");
    }
    ~Victim() { RemoveTestTree(folder); }
    // A copy's destructor would delete the folder while the first object still stands for it.
    Victim(const Victim&) = delete;
    Victim& operator=(const Victim&) = delete;

    // Looks at keep.txt alone. A file added beside it goes unnoticed, so a test that cares must
    // check for that itself.
    bool Whole() const { return ReadAll(folder + "\\keep.txt") == "the user's"; }
};

// The silent uninstaller in a folder of the user's, with its log; the exit code.
DWORD RunSilently(const std::string& currentFolder, const std::string& arguments)
{
    const StartedProcess process = StartProgram(BuildFile(PURGO_EXE), "/S " + arguments, currentFolder);
    // Returned when the program does not start or does not end in time. It is neither 0 nor 1603,
    // so the comparisons in the tests fail on it.
    DWORD exitCode = STILL_ACTIVE;
    if (process && ::Ended(process.handle))
        GetExitCodeProcess(process.handle.Get(), &exitCode);
    return exitCode;
}

std::string WindowsFolder()
{
    wchar_t folder[MAX_PATH] = {};
    GetWindowsDirectoryW(folder, MAX_PATH);
    return Narrow(folder);
}

TEST_F(PurgoE2ETest, ARecordThatNamesNoInstallationRemovesNothingAndASilentRunFails)
{
    // The record names the folder, or the folder Purgo would make of it; an
    // Ozvik.exe is planted where a case says, so that only the folder's kind
    // can refuse it. Each run starts in a folder of the user's, which a
    // drive-relative "C:" would name.
    const std::string profile = SpecialFolder(CSIDL_PROFILE);
    // The folder is the record without its file name and the one backslash before it: C:\Ozvik.exe
    // gives "C:", while C:\\Ozvik.exe, with two, gives "C:\". In the link case the planted file
    // lies in the victim folder and is visible through C:\ozvik-link, so a missing Ozvik.exe
    // cannot be the reason for the refusal.
    const struct {
        std::string record;
        std::string folder; // as the refusal names it
        std::string planted; // an Ozvik.exe made for the case; empty: none
    } cases[] = {
        {"C:\\ozvik-victim\\Ozvik.exe", "C:\\ozvik-victim", ""},
        {"C:\\Ozvik.exe", "C:", "C:\\Ozvik.exe"},
        {"C:\\\\Ozvik.exe", "C:\\", "C:\\Ozvik.exe"},
        {"C:\\ozvik-link\\Ozvik.exe", "C:\\ozvik-link", "C:\\ozvik-victim\\Ozvik.exe"},
        {"", kProgramFolder, ""}, // no record: the default folder, holding the user's files only
        {"C:\\Program Files\\Ozvik.exe", "C:\\Program Files", "C:\\Program Files\\Ozvik.exe"},
        {profile + "\\Ozvik.exe", profile, profile + "\\Ozvik.exe"},
        {WindowsFolder() + "\\Ozvik.exe", WindowsFolder(), WindowsFolder() + "\\Ozvik.exe"},
    };
    const std::string log = TempFolder() + "\\ozvik-purgo-refused.log";
    for (const auto& test : cases) {
        SCOPED_TRACE(test.record);
        Install();
        RemoveTestTree(kProgramFolder);
        // Made before the link and the planted file: the link points at named's folder, and
        // constructing named later would wipe an Ozvik.exe planted there.
        const Victim current("C:\\ozvik-current"), named("C:\\ozvik-victim"), inDefault(kProgramFolder);
        ASSERT_TRUE(MakeUnixLink("C:\\ozvik-link", named.folder));
        if (!test.planted.empty())
            WriteAll(test.planted, "planted");
        RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program")
            .WriteString("Path", test.record);

        // 1603 is Windows Installer's code for a fatal error during installation.
        EXPECT_EQ(RunSilently(current.folder, "\"/LOG=" + log + "\""), 1603u);
        for (const Victim* victim : {&current, &named, &inDefault})
            EXPECT_TRUE(victim->Whole()) << victim->folder;
        if (!test.planted.empty()) {
            EXPECT_EQ(ReadAll(test.planted), "planted");
        }
        // Nothing else was removed either.
        EXPECT_TRUE(RegistryKey::OpenExisting(HKEY_CLASSES_ROOT, kClsidKey, KEY_READ).IsOpen());
        EXPECT_TRUE(Exists(m_desktopLink));
        const std::string said = ReadAll(log);
        EXPECT_NE(said.find("installation found: failed: "), std::string::npos) << said;
        EXPECT_NE(said.find(" " + test.folder + Say(" ", ": ")), std::string::npos) << said;
        EXPECT_NE(said.find("exit code: 1603"), std::string::npos) << said;
        // The planted file and the link go before the next case. Two cases share C:\Ozvik.exe, and
        // the link has to be made anew at the same name.
        if (!test.planted.empty())
            DeleteFileW(Widen(test.planted).c_str());
        RemoveTestTree("C:\\ozvik-link");
    }
    DeleteFileW(Widen(log).c_str());
    RemoveInstallation();
}

TEST_F(PurgoE2ETest, TheWindowSaysPlainlyThatARefusedFolderWasNotUninstalled)
{
    Install();
    const Victim named("C:\\ozvik-victim");
    RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program")
        .WriteString("Path", named.folder + "\\Ozvik.exe");
    ASSERT_NE(Start(), nullptr);
    Click(MainButton("Uninstall", "제거"));
    const std::vector<std::string> boxes = AnswerBoxesUntil(m_process.id, [this] {
        const HWND finish = Child(m_window, "Button", Say("Finish", "종료"));
        return finish != nullptr && IsWindowEnabled(finish);
    });
    EXPECT_EQ(boxes,
        std::vector<std::string>{Say("Ozvik was not uninstalled, and nothing was removed: the program folder "
                                     "C:\\ozvik-victim holds no Ozvik.exe.",
            "Ozvik를 제거하지 않았으며 아무것도 삭제하지 않았습니다. 프로그램 폴더 C:\\ozvik-victim: Ozvik.exe가 "
            "없습니다.")});
    EXPECT_TRUE(named.Whole());
    // The default folder holds a proper installation, yet it stays: a refused record must not make
    // Purgo fall back to it.
    EXPECT_TRUE(Exists(std::string(kProgramFolder) + "\\Ozvik.exe"));
    EXPECT_TRUE(Exists(m_desktopLink));
    Click(MainButton("Finish", "종료"));
    DWORD exitCode = 0;
    ASSERT_TRUE(Ended(exitCode));
    EXPECT_EQ(exitCode, 1603u);
    RemoveInstallation();
}

TEST_F(PurgoE2ETest, ItsLogIsMadeAfreshAndNeverThroughALink)
{
    // A file of the user's that a log name is made to point at, straight or
    // through a linked folder.
    const Victim victim(TempFolder() + "\\ozvik-log-victim");
    const std::string victimFile = victim.folder + "\\keep.txt";
    const std::string linkedLog = TempFolder() + "\\ozvik-linked.log";
    const std::string linkedFolder = TempFolder() + "\\ozvik-linked-folder";
    const std::string staleLog = TempFolder() + "\\ozvik-stale.log";
    const std::string defaultLog = WindowsFolder() + "\\Logs\\Ozvik-uninstall.log";
    // A linked path given with /LOG fails the run, while a link at the default log's name lets it
    // succeed; in both the victim must stay whole.
    const struct {
        const char* name;
        std::string log; // the /LOG path; empty: the default log
        std::string link, target; // a link planted before the run; empty: none
        DWORD exitCode;
    } cases[] = {
        {"a link at the name", linkedLog, linkedLog, victimFile, 1603},
        {"a link on the way", linkedFolder + "\\keep.txt", linkedFolder, victim.folder, 1603},
        {"a link on the way to a new name", linkedFolder + "\\new.log", linkedFolder, victim.folder, 1603},
        {"the default log's name linked", "", defaultLog, victimFile, 0},
        {"a stale log", staleLog, "", "", 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // With no program folder there is nothing to uninstall, so the exit code depends on the
        // log alone.
        RemoveTestTree(kProgramFolder);
        // Frees the name for the case that plants a link there, and makes sure that the text read
        // below comes from this case's run.
        DeleteFileW(Widen(defaultLog).c_str());
        WriteAll(staleLog, "stale");
        if (!test.link.empty()) {
            ASSERT_TRUE(MakeUnixLink(test.link, test.target));
        }

        EXPECT_EQ(RunSilently(TempFolder(), test.log.empty() ? "" : "\"/LOG=" + test.log + "\""), test.exitCode);
        EXPECT_TRUE(victim.Whole());
        // Writing through the linked folder would create this file without changing keep.txt,
        // which Whole would miss.
        EXPECT_FALSE(Exists(victim.folder + "\\new.log"));
        // The refusal of the requested log is itself written to the default log, with the path as
        // it was given.
        if (test.exitCode == 1603) {
            EXPECT_NE(ReadAll(defaultLog).find("log: The log " + test.log + " could not be made"), std::string::npos)
                << ReadAll(defaultLog);
        }
        if (!test.link.empty())
            RemoveTestTree(test.link);
    }
    // The stale log was replaced by this run's.
    EXPECT_EQ(ReadAll(staleLog).find("stale"), std::string::npos);
    EXPECT_NE(ReadAll(staleLog).find("exit code: 0"), std::string::npos);
    DeleteFileW(Widen(staleLog).c_str());
    DeleteFileW(Widen(defaultLog).c_str());
}

TEST_F(PurgoE2ETest, ItAsksForAdministratorRightsAndCarriesTheBuildsVersion)
{
    const std::wstring program = Widen(BuildFile(PURGO_EXE));
    // Loaded as data: the resources can be read without running any of the program's code.
    const LibraryHandle image(LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(image);
    // Resource 1 is the manifest Windows reads when it starts an executable.
    const HRSRC found = FindResourceW(image.Get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    // The resource carries no terminating null, so its size must be passed along.
    const std::string manifest(
        static_cast<const char*>(LockResource(LoadResource(image.Get(), found))), SizeofResource(image.Get(), found));
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\""), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);

    DWORD ignored = 0;
    // The string serves as a byte buffer. A size of 0 means the program has no version resource,
    // which the next line catches.
    std::string block(GetFileVersionInfoSizeW(program.c_str(), &ignored), '\0');
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
    wchar_t* version = nullptr;
    UINT length = 0;
    // Asks for the US English, Unicode string table. The returned pointer leads into block, so
    // block must outlive version and fixed.
    ASSERT_TRUE(VerQueryValueW(
        block.data(), L"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<void**>(&version), &length));
    EXPECT_EQ(Narrow(version), OZVIK_VERSION);
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "."
        + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "."
        + std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, OZVIK_VERSION);
}

} // namespace
