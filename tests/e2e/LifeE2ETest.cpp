// The life of an installation under Wine, end to end, with the real programs
// driven through their windows: a published program package, unpacked, is
// installed by its own setup.exe; Ozvik, started from the desktop shortcut's
// target, installs the engine package a local HTTP server offers, scans a ZIP
// archive holding the anti-virus test file, then takes the next program
// package, whose installer replaces the program; Purgo, started from the
// uninstall shortcut's target while Ozvik still runs, reports the file in use
// and finishes, and once more after Ozvik has closed removes the rest. The
// machine is then as it was before the installation, but for what stays by
// design. The binary runs once in English and once in Korean, and so again
// as a 32-bit program on 64-bit Windows, where the installation goes below
// the "(x86)" folders and holds the 64-bit context-menu handler as well.
#include "Com.h"
#include "FileVersion.h"
#include "FolderWalk.h"
#include "InstallLayout.h"
#include "OzLang.h"
#include "ProgramState.h"
#include "ReadShellLink.h"
#include "Registry.h"
#include "TestHttpServer.h"
#include "TestPhases.h"
#include "UninstallEntry.h"
#include "WindowDriving.h"
#include "Z6.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <deque>
#include <map>
#include <vector>

namespace {

// Where the installer puts Ozvik on this machine: C:\Program Files\Ozvik on
// 32-bit Windows, below C:\Program Files (x86) on 64-bit Windows.
const InstallLayout kLayout = InstallerLayout();
const std::string kProgramFolder = kLayout.ProgramFolder();
const std::string kSharedFolder = kLayout.SharedFolder();
constexpr char kClsidKey[] = "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}";
constexpr char kFirstPackage[] = "ozvik2701.zip";
constexpr char kNextPackage[] = "ozvik2702.zip";
constexpr char kEnginePackage[] = "z6v27011.zip";

std::string LifeFile(const std::string& name)
{
    return BuildFile(std::string(OZVIK_LIFE_PACKAGES) + "/" + name);
}

// The file version as "major.minor.release.build".
std::string FileVersion(const std::string& path)
{
    return VersionText(GetFileVersionNumbers(path));
}

// What a machine holds, as path -> state: every file and folder of drive C
// (a file by its size and time of last writing; links are listed, not
// followed) and every key and value below the registry keys the programs
// touch.
using Snapshot = std::map<std::string, std::string>;

void AddFiles(const std::string& folder, Snapshot& into)
{
    WalkFolder(folder, [&](const std::string& path, const WIN32_FIND_DATAW& entry) {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            const uint64_t size = (uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
            const uint64_t written
                = (uint64_t{entry.ftLastWriteTime.dwHighDateTime} << 32) | entry.ftLastWriteTime.dwLowDateTime;
            into[path] = std::to_string(size) + " bytes, written " + std::to_string(written);
            return false;
        }
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            into[path] = "link";
            return false;
        }
        into[path] = "folder"; // its time changes with its entries, which are listed themselves
        return true;
    });
}

void AddKey(HKEY root, const std::string& rootName, const std::string& path, Snapshot& into, REGSAM view = 0)
{
    const RegistryKey key = RegistryKey::OpenExisting(root, path, KEY_READ | view);
    if (!key.IsOpen())
        return;
    const std::string name = rootName + "\\" + path;
    into[name] = "key";
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256] = {};
        DWORD nameLength = 256;
        BYTE data[1024] = {};
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueW(key.Handle(), index, valueName, &nameLength, nullptr, &type, data, &dataSize)
            != ERROR_SUCCESS)
            break;
        into[name + " : " + Narrow(valueName)]
            = std::to_string(type) + " " + std::string(reinterpret_cast<const char*>(data), dataSize);
    }
    std::vector<std::string> subKeys;
    for (DWORD index = 0;; ++index) {
        wchar_t subKey[256] = {};
        DWORD length = 256;
        if (RegEnumKeyExW(key.Handle(), index, subKey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subKeys.push_back(Narrow(subKey));
    }
    for (const std::string& subKey : subKeys)
        AddKey(root, rootName, path + "\\" + subKey, into, view);
}

Snapshot TakeSnapshot()
{
    Snapshot snapshot;
    AddFiles("C:", snapshot);
    AddKey(HKEY_LOCAL_MACHINE, "HKLM", "Software\\Dorvex", snapshot);
    AddKey(HKEY_LOCAL_MACHINE, "HKLM", kUninstallEntryKey, snapshot);
    for (const ShellExtensionFile& extension : kLayout.ShellExtensions()) {
        const REGSAM view = RegistryViewFlag(extension.view);
        const std::string root = view != 0 ? "HKCR (64-bit)" : "HKCR";
        AddKey(HKEY_CLASSES_ROOT, root, kClsidKey, snapshot, view);
        AddKey(HKEY_CLASSES_ROOT, root, "*\\shellex\\ContextMenuHandlers", snapshot, view);
        AddKey(HKEY_CLASSES_ROOT, root, "Folder\\shellex\\ContextMenuHandlers", snapshot, view);
    }
    return snapshot;
}

// Whether a snapshot's path is the folder or key itself or below it (a value
// of a key is "key : name").
bool Within(const std::string& path, const std::string& folder)
{
    if (path.size() < folder.size()
        || CompareStringOrdinal(Widen(path.substr(0, folder.size())).c_str(), -1, Widen(folder).c_str(), -1, TRUE)
            != CSTR_EQUAL)
        return false;
    const std::string rest = path.substr(folder.size());
    return rest.empty() || rest[0] == '\\' || rest.compare(0, 3, " : ") == 0;
}

// The entries added (+), removed (-) or changed (~) from one snapshot to the
// next, but for those the caller expects to differ.
std::vector<std::string> Differences(
    const Snapshot& before, const Snapshot& after, const std::function<bool(const std::string&)>& expected)
{
    std::vector<std::string> differences;
    for (const auto& [path, state] : before) {
        const auto now = after.find(path);
        if (now == after.end() && !expected(path))
            differences.push_back("- " + path);
        else if (now != after.end() && now->second != state && !expected(path))
            differences.push_back("~ " + path);
    }
    for (const auto& [path, state] : after) {
        if (before.count(path) == 0 && !expected(path))
            differences.push_back("+ " + path);
    }
    return differences;
}

// A test of the entries below any of the folders or keys.
std::function<bool(const std::string&)> WithinAny(std::vector<std::string> folders)
{
    return [folders = std::move(folders)](const std::string& path) {
        for (const std::string& folder : folders) {
            if (Within(path, folder))
                return true;
        }
        return false;
    };
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class LifeE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMessages();
        // Another test of the session may have left an installation: the life starts without one.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik");
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kUninstallEntryKey);
        for (const ShellExtensionFile& extension : kLayout.ShellExtensions()) {
            for (const char* key :
                {kClsidKey, "*\\shellex\\ContextMenuHandlers\\Ozvik", "Folder\\shellex\\ContextMenuHandlers\\Ozvik"})
                RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, key, RegistryViewFlag(extension.view));
        }
        DeleteFolder(kProgramFolder);
        DeleteFolder(m_group);
        DeleteFileW(Widen(m_desktopLink).c_str());
        DeleteFolder(m_scratch);
        DeleteFolder(TempFolder() + "\\ozvik2702");
        DeleteFileW(Widen(TempFolder() + "\\" + kNextPackage).c_str());

        m_server.Set("/download/z6ovu.html", {200, "<a href=\"/upload/ovu/z6v27011.zip\">Z6</a>"});
        m_server.Set("/mebrun/ozvik/ozvikzipname.html", {200, "<a href=\"/mebrun/ozvik/ozvik2702.zip\">Ozvik</a>"});
        for (const std::string& path :
            {std::string("/upload/ovu/") + kEnginePackage, std::string("/mebrun/ozvik/") + kNextPackage}) {
            const std::string name = path.substr(path.rfind('/') + 1);
            m_server.Set(path, {200, ReadAll(LifeFile(name))});
            m_server.Set(path + ".sig", {200, ReadAll(LifeFile(name + ".sig"))});
        }
        m_report = m_scratch + "\\engine-report.txt";
        SetEnvironmentVariableW(L"OZVIK_ENGINE_REPORT", Widen(m_report).c_str());
    }

    void TearDown() override
    {
        // Whatever a failed step left running must not outlive the test.
        for (const StartedProcess& process : m_processes) {
            if (process && !Ended(process.handle, 0))
                TerminateProcess(process.handle.Get(), 1);
        }
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Other");
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\OtherTool");
        DeleteFolder(m_neighbour);
        DeleteFileW(Widen(std::string(kSharedFolder) + "\\notes.txt").c_str());
        DeleteFolder(m_scratch);
    }

    // Things of others beside the installation, which must stay as they are.
    void PlaceNeighbours()
    {
        RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Other").WriteString("Tool", "kept");
        RegistryKey::OpenOrCreate(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\OtherTool")
            .WriteString("", "{00000000-0000-0000-0000-000000000001}");
        CreateDirectoryW(Widen(m_neighbour).c_str(), nullptr);
        WriteAll(m_neighbour + "\\keep.txt", "a neighbour of the program folder");
        CreateDirectoryW(Widen(kSharedFolder.substr(0, kSharedFolder.rfind('\\'))).c_str(), nullptr);
        CreateDirectoryW(Widen(kSharedFolder).c_str(), nullptr);
        WriteAll(std::string(kSharedFolder) + "\\notes.txt", "another program of the publisher");
        CreateDirectoryW(Widen(m_scratch).c_str(), nullptr);
    }

    // Keeps a process that a step started or found, for the clean-up.
    const StartedProcess& Keep(StartedProcess process)
    {
        m_processes.push_back(std::move(process));
        return m_processes.back();
    }
    // A process some other program started, found by one of its windows.
    const StartedProcess& KeepOwnerOf(HWND window)
    {
        const DWORD id = ProcessOf(window);
        return Keep(
            {KernelHandle(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)),
                id});
    }

    // Drives an installer's window from Setup to Finish; leaves Start Ozvik as asked.
    void InstallWith(HWND setup, bool startOzvik)
    {
        Click(WaitFor([&] { return Child(setup, "Button", Say("Setup", "설치")); }));
        const HWND finish = WaitFor([&] { return Child(setup, "Button", Say("Finish", "종료")); });
        ASSERT_NE(finish, nullptr);
        const HWND startBox = Child(setup, "Button", Say("Start Ozvik", "Ozvik 실행"));
        ASSERT_NE(startBox, nullptr);
        if ((SendMessageW(startBox, BM_GETCHECK, 0, 0) == BST_CHECKED) != startOzvik)
            SendMessageW(startBox, BM_CLICK, 0, 0);
        Click(finish);
    }

    // Starts the program a shortcut of the installer's names, as the shell does.
    StartedProcess StartShortcut(const std::string& link)
    {
        const std::string target = ReadShellLink(link).target;
        EXPECT_FALSE(target.empty()) << link;
        return StartProgram(target, "", target.substr(0, target.rfind('\\')));
    }

    // Ozvik's next question, answered; its text.
    std::string AnswerQuestion(DWORD ozvik, int button)
    {
        const HWND question = NextBox(ozvik);
        if (question == nullptr)
            return "(no question)";
        const std::string text = BoxText(question);
        Answer(question, button);
        return text;
    }

    static std::string Stored(const char* name) { return TZ6().ReadValue(name); }
    static bool WaitForStored(const char* name, const std::string& value)
    {
        for (int i = 0; i < 1200 && Stored(name) != value; ++i)
            Sleep(50);
        return Stored(name) == value;
    }

    // Runs the uninstaller from its window up to Finish; the texts of the
    // boxes it showed on the way, each answered with OK.
    static std::vector<std::string> Uninstall(const StartedProcess& purgo)
    {
        const HWND window = WaitFor([&] { return TopLevel(purgo.id, "OzvikForm", "Ozvik Uninstaller"); });
        if (window == nullptr)
            return {"(no window)"};
        Click(WaitFor([&] { return Child(window, "Button", Say("Uninstall", "제거")); }));
        const std::vector<std::string> boxes = AnswerBoxesUntil(purgo.id, [window] {
            const HWND finish = Child(window, "Button", Say("Finish", "종료"));
            return finish != nullptr && IsWindowEnabled(finish);
        });
        EXPECT_FALSE(IsWindowEnabled(Child(window, "Button", Say("Cancel", "취소"))));
        Click(Child(window, "Button", Say("Finish", "종료")));
        return boxes;
    }

    // What the uninstaller takes away: the program folder, the shortcuts and
    // the keys; on 64-bit Windows the handlers' files too, and the
    // registrations in both views.
    std::vector<std::string> TakenByTheUninstaller() const
    {
        std::vector<std::string> taken = {kProgramFolder, m_group, m_desktopLink, "HKLM\\Software\\Dorvex\\Ozvik",
            std::string("HKLM\\") + kUninstallEntryKey};
        for (const ShellExtensionFile& extension : kLayout.ShellExtensions()) {
            if (extension.removedWithInstallation)
                taken.push_back(kLayout.InShared(extension));
            const std::string root = extension.view == RegistryView::Wide64 ? "HKCR (64-bit)\\" : "HKCR\\";
            for (const char* key :
                {kClsidKey, "*\\shellex\\ContextMenuHandlers\\Ozvik", "Folder\\shellex\\ContextMenuHandlers\\Ozvik"})
                taken.push_back(root + key);
        }
        return taken;
    }

    // What the installation leaves behind by design: the uninstaller in the
    // shared folder, and on 32-bit Windows the extension.
    static std::vector<std::string> KeptByTheUninstaller()
    {
        std::vector<std::string> kept = {kSharedFolder + "\\Purgo.exe"};
        for (const ShellExtensionFile& extension : kLayout.ShellExtensions()) {
            if (!extension.removedWithInstallation)
                kept.push_back(kLayout.InShared(extension));
        }
        return kept;
    }

    ComApartment m_apartment;
    TestHttpServer m_server{OZVIK_TEST_HTTP_PORT};
    const std::string m_group = SpecialFolder(CSIDL_PROGRAMS) + "\\Ozvik";
    const std::string m_desktopLink = SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\Ozvik.lnk";
    const std::string m_neighbour = kProgramFolder + " Tools";
    const std::string m_scratch = TempFolder() + "\\ozvik-life";
    std::string m_report;
    std::deque<StartedProcess> m_processes; // stable references
};

TEST_F(LifeE2ETest, InstalledUpdatedUsedAndRemovedTheMachineIsAsItWasButForWhatStaysByDesign)
{
    TestPhases phases;
    phases.Begin("the machine before the installation");
    // The starts below count on the installer's stamps and on the engine's
    // own: they must not cross into the next hour or day meanwhile.
    WaitUntilStampsHold(kStampsHoldSeconds);
    PlaceNeighbours();
    const Snapshot beforeInstall = TakeSnapshot();
    ASSERT_EQ(beforeInstall.count(m_neighbour + "\\keep.txt"), 1u); // the snapshot sees files and keys
    ASSERT_EQ(beforeInstall.count("HKLM\\Software\\Dorvex\\Other : Tool"), 1u);

    // 1. The first package, unpacked by the user, installs with its own setup.exe.
    phases.Begin("1. the first installation");
    {
        const StartedProcess& setup = Keep(StartProgram(LifeFile("first/setup.exe"), "", TempFolder()));
        ASSERT_TRUE(setup);
        const HWND window = WaitFor([&] { return TopLevel(setup.id, "OzvikForm", "Ozvik Setup"); });
        ASSERT_NE(window, nullptr);
        ASSERT_NO_FATAL_FAILURE(InstallWith(window, false));
        ASSERT_TRUE(Ended(setup.handle));
        EXPECT_EQ(Stored("CurrOz"), kFirstPackage);
        EXPECT_EQ(FileVersion(std::string(kProgramFolder) + "\\Ozvik.exe"), OZVIK_VERSION);
        EXPECT_FALSE(Exists(std::string(kProgramFolder) + "\\Z6.exe")); // the program package has no engine
        // The record the other programs and the 64-bit handler go by; each
        // handler in the shared folder and registered in its view.
        EXPECT_EQ(Stored("Path"), kLayout.MainProgram());
        for (const ShellExtensionFile& extension : kLayout.ShellExtensions()) {
            EXPECT_EQ(ReadAll(kLayout.InShared(extension)), ReadAll(LifeFile(std::string("first/") + extension.name)));
            EXPECT_EQ(RegistryKey::OpenExisting(HKEY_CLASSES_ROOT, std::string(kClsidKey) + "\\InProcServer32",
                          KEY_READ | RegistryViewFlag(extension.view))
                          .ReadString(""),
                kLayout.InShared(extension));
        }
    }

    // 2. An hour on, Ozvik from the desktop shortcut finds the engine missing,
    // asks, and installs the package the server offers.
    phases.Begin("2. the engine installed by Ozvik");
    TZ6().WriteValue("Z6Check", "");
    const StartedProcess& ozvik = Keep(StartShortcut(m_desktopLink));
    ASSERT_TRUE(ozvik);
    EXPECT_EQ(AnswerQuestion(ozvik.id, IDOK),
        "Z6" + Message(MessageId::NotInstalled) + "\r" + Message(MessageId::InstallNow));
    const HWND main = WaitFor([&] { return MainFormOf(ozvik.id, "Ozvik"); });
    ASSERT_NE(main, nullptr);
    // The package's record is written value by value while the window may
    // already be up: the sequence number comes last.
    ASSERT_TRUE(WaitForStored("Z6Seq", "5"));
    EXPECT_EQ(Stored("CurrZip"), kEnginePackage);
    EXPECT_FALSE(Stored("Z6Check").empty());
    EXPECT_EQ(ReadAll(std::string(kProgramFolder) + "\\Z6.exe"), ReadAll(LifeFile("engine/Z6.exe")));
    EXPECT_EQ(ReadAll(std::string(kProgramFolder) + "\\readme.txt"), ReadAll(LifeFile("engine/readme.txt")));

    // 3. A ZIP archive typed in and started: unpacked beside itself, and its
    // folder scanned by the installed engine, which finds the test file.
    phases.Begin("3. the scan of an archive");
    const std::string archive = m_scratch + "\\eicar-sample.zip";
    ASSERT_TRUE(CopyFileW(Widen(LifeFile("eicar-sample.zip")).c_str(), Widen(archive).c_str(), FALSE));
    const HWND cure = Child(main, "Button", Say("Cure Without dialog", "묻지않고 치료"));
    ASSERT_NE(cure, nullptr);
    if (SendMessageW(cure, BM_GETCHECK, 0, 0) != BST_CHECKED)
        SendMessageW(cure, BM_CLICK, 0, 0);
    SendMessageW(Child(main, "Edit"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Widen(archive).c_str()));
    Click(Child(main, "Button", Say("Start", "시작")));
    const std::string report = EngineReportOnce(m_report, "deleted:");
    const std::string unpacked = m_scratch + "\\eicar-sample";
    EXPECT_NE(
        report.find("command: " + std::string(kProgramFolder) + "\\Z6.exe \"" + unpacked + "\""), std::string::npos)
        << report;
    EXPECT_NE(report.find("found: " + unpacked + "\\eicar.com\n"), std::string::npos) << report;
    EXPECT_NE(report.find("deleted: " + unpacked + "\\eicar.com\n"), std::string::npos) << report;
    EXPECT_TRUE(Exists(unpacked + "\\readme.txt"));
    // Both hold a folder of the installation as their current one (they
    // inherit Ozvik's): closed and ended, or the folder could not be removed.
    for (const char* className : {"OzvikZ6Engine", "ExplorerWClass"}) {
        const HWND window = WaitFor([className] { return TopLevel(0, className); }, 400);
        ASSERT_NE(window, nullptr) << className;
        const StartedProcess& owner = KeepOwnerOf(window);
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(Ended(owner.handle)) << className;
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ended(ozvik.handle));

    // 4. The next day the program check finds the next package: accepted, it
    // is verified and unpacked into a folder of its own, whose installer
    // starts as Ozvik closes and replaces the program.
    phases.Begin("4. the program updated");
    TZ6().WriteValue("OzCheck", "");
    const StartedProcess& again = Keep(StartShortcut(m_desktopLink));
    ASSERT_TRUE(again);
    EXPECT_EQ(AnswerQuestion(again.id, IDOK),
        "Ozvik " + Message(MessageId::NewVersion) + "\r" + Message(MessageId::UpgradeNow));
    ASSERT_TRUE(Ended(again.handle));
    const HWND setupWindow = WaitFor([] { return TopLevel(0, "OzvikForm", "Ozvik Setup"); });
    ASSERT_NE(setupWindow, nullptr);
    const StartedProcess& setup = KeepOwnerOf(setupWindow);
    wchar_t image[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    QueryFullProcessImageNameW(setup.handle.Get(), 0, image, &length);
    // From a fresh folder in the program folder, which only administrators may write.
    EXPECT_EQ(Narrow(image), std::string(kProgramFolder) + "\\Update1\\setup.exe");
    EXPECT_EQ(Stored("OzSeq"), ""); // recorded by the installer once it has installed
    ASSERT_NO_FATAL_FAILURE(InstallWith(setupWindow, true));
    ASSERT_TRUE(Ended(setup.handle));
    EXPECT_EQ(Stored("OzSeq"), "9");
    EXPECT_EQ(Stored("CurrOz"), kNextPackage);
    EXPECT_EQ(FileVersion(std::string(kProgramFolder) + "\\Ozvik.exe"), OZVIK_NEXT_VERSION);
    // Windows' list of installed programs shows the new version.
    EXPECT_EQ(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kUninstallEntryKey, KEY_READ).ReadString("DisplayVersion"),
        OZVIK_NEXT_VERSION);
    EXPECT_EQ(ReadAll(std::string(kProgramFolder) + "\\Ozvik.exe"), ReadAll(LifeFile("next/Ozvik.exe")));
    EXPECT_EQ(Stored("CurrZip"), kEnginePackage); // the engine stays installed
    // Finish started the new program.
    const HWND updated = WaitFor([] { return MainFormOf(0, "Ozvik"); });
    ASSERT_NE(updated, nullptr);
    const StartedProcess& running = KeepOwnerOf(updated);

    // 5. The uninstaller from its shortcut while Ozvik runs: the program's
    // file is in use, said in the boxes, and the removal still finishes.
    phases.Begin("5. the removal while Ozvik runs");
    const Snapshot installed = TakeSnapshot();
    const std::string uninstallLink = m_group + "\\Uninstall Ozvik.lnk";
    EXPECT_EQ(ReadShellLink(uninstallLink).target, std::string(kSharedFolder) + "\\purgo.exe");
    const StartedProcess& purgo = Keep(StartShortcut(uninstallLink));
    ASSERT_TRUE(purgo);
    const std::vector<std::string> boxes = Uninstall(purgo);
    ASSERT_TRUE(Ended(purgo.handle));
    EXPECT_EQ(boxes,
        (std::vector<std::string>{"Cannot delete file : " + std::string(kProgramFolder) + "\\Ozvik.exe",
            "Cant not remove " + std::string(kProgramFolder)}));
    EXPECT_TRUE(Exists(std::string(kProgramFolder) + "\\Ozvik.exe"));
    EXPECT_FALSE(Exists(m_desktopLink));
    EXPECT_FALSE(Exists(m_group));
    EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_CLASSES_ROOT, kClsidKey, KEY_READ).IsOpen());

    // Ozvik closed (it writes its options back), the uninstaller once more
    // from the shared folder: the rest goes, without a box.
    phases.Begin("the rest removed once Ozvik closed");
    PostMessageW(updated, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ended(running.handle));
    EXPECT_EQ(Stored("ChkSubdir"), "1"); // the settings key is back: the options written as it closed
    const StartedProcess& second = Keep(StartProgram(std::string(kSharedFolder) + "\\Purgo.exe"));
    ASSERT_TRUE(second);
    EXPECT_EQ(Uninstall(second), std::vector<std::string>{});
    ASSERT_TRUE(Ended(second.handle));
    EXPECT_FALSE(Exists(kProgramFolder));

    phases.Begin("the machine after the removal");
    const Snapshot removed = TakeSnapshot();
    // The uninstaller took the program folder, the shortcuts and the keys, nothing else.
    // On 64-bit Windows the handlers' files too, and the registrations in both views.
    EXPECT_EQ(Lines(Differences(installed, removed, WithinAny(TakenByTheUninstaller()))), "");
    std::vector<std::string> kept = KeptByTheUninstaller();
    // Over the whole life: the shared folder keeps the uninstaller (and on
    // 32-bit Windows the extension); the temporary folder the scan (the
    // program package went into the program folder); the system's internet
    // layer its cache of what Ozvik fetched; the user's application data the
    // update log.
    for (const std::string& left : {m_scratch, SpecialFolder(CSIDL_INTERNET_CACHE), SpecialFolder(CSIDL_COOKIES),
             SpecialFolder(CSIDL_LOCAL_APPDATA) + "\\Dorvex"})
        kept.push_back(left);
    EXPECT_EQ(Lines(Differences(beforeInstall, removed, WithinAny(kept))), "");
}

TEST_F(LifeE2ETest, InstalledAndRemovedSilentlyAsAnAdministratorWouldTheMachineIsAsAfterTheWindows)
{
    TestPhases phases;
    phases.Begin("the silent installation");
    PlaceNeighbours();
    const Snapshot beforeInstall = TakeSnapshot();
    const std::string setupLog = m_scratch + "\\setup.log";
    const RunOutcome installed = RunUnattended("\"" + LifeFile("first/setup.exe") + "\" /S \"/LOG=" + setupLog + "\"");
    EXPECT_EQ(installed.exitCode, 0u) << ReadAll(setupLog);
    EXPECT_FALSE(installed.windowShown);
    EXPECT_EQ(Stored("CurrOz"), kFirstPackage);
    const Snapshot afterInstall = TakeSnapshot();

    // Removed as Windows' list of installed programs removes it silently.
    phases.Begin("the silent removal");
    const std::string quiet = RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kUninstallEntryKey, KEY_READ)
                                  .ReadString("QuietUninstallString");
    const std::string purgoLog = m_scratch + "\\purgo.log";
    const RunOutcome removed = RunUnattended(quiet + " \"/LOG=" + purgoLog + "\"");
    EXPECT_EQ(removed.exitCode, 0u) << ReadAll(purgoLog);
    EXPECT_FALSE(removed.windowShown);
    phases.Begin("the machine after the removal");
    const Snapshot afterRemoval = TakeSnapshot();
    // What the window's removal takes and keeps, and nothing else; the logs are the administrator's.
    std::vector<std::string> taken = TakenByTheUninstaller();
    taken.push_back(purgoLog);
    EXPECT_EQ(Lines(Differences(afterInstall, afterRemoval, WithinAny(taken))), "");
    std::vector<std::string> kept = KeptByTheUninstaller();
    kept.push_back(m_scratch);
    EXPECT_EQ(Lines(Differences(beforeInstall, afterRemoval, WithinAny(kept))), "");
}

} // namespace
