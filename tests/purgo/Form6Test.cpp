// The uninstaller's window in-process under Wine: real windows, the real
// registry, files and shortcut folders of the test's Wine prefix; message boxes
// answered through the dialogs seam. The binary runs once under
// LANG=en_US.UTF-8 and once under ko_KR.UTF-8.
#include "Uninstall.h"

#include "Handles.h"
#include "OzLang.h"
#include "Paint.h"
#include "PendingOperations.h"
#include "PurgoTestSupport.h"
#include "Registry.h"
#include "ScaledLayout.h"

#include <gtest/gtest.h>

#include <memory>

#include <shlobj.h>

namespace {

// The installation in the tests' prefix: no installer's record, so below
// the prefix's Program Files and Common Files folders.
constexpr char kProgramFolder[] = "C:\\Program Files\\Ozvik";
// The uninstaller must leave this folder and its files in place; the cases check that both files
// survive.
constexpr char kSharedFolder[] = "C:\\Program Files\\Common Files\\Dorvex";
// The parent of the InProcServer32 key listed below. The removal has to take this whole key, not
// just the subkey.
constexpr char kClsidKey[] = "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}";

// The shell extension's keys, as the installer writes them, under HKEY_CLASSES_ROOT.
constexpr const char* kShellExtensionKeys[] = {
    "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}\\InProcServer32",
    "*\\shellex\\ContextMenuHandlers\\Ozvik",
    "Folder\\shellex\\ContextMenuHandlers\\Ozvik",
};

// The width of text in a control's font, as the label draws it.
int TextWidth(const TForm& form, TControl& control, const std::string& text)
{
    const HDC dc = GetDC(form.Handle());
    SIZE size{};
    {
        // The inner block ends the font selection before the device context is released.
        const SelectedObject font(dc, control.Font());
        const std::wstring wide = Widen(text);
        // The length is counted in UTF-16 units, so the text is widened first; the byte count of
        // the Korean text would be too large.
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    }
    ReleaseDC(form.Handle(), dc);
    return size.cx;
}

bool KeyExists(HKEY root, const std::string& path)
{
    // Opens for reading and creates nothing, so asking does not change the answer. A key that
    // cannot be opened counts as absent.
    return RegistryKey::OpenExisting(root, path, KEY_READ).IsOpen();
}

// Fixture for the uninstaller's cases. A case usually calls Install to lay out an installation,
// then ShowForm, then Press, and checks the boxes gathered in m_dialogs, the window's state and
// what is left on disk and in the registry. Button and Press use m_form, so ShowForm must come
// before them. TearDown removes the common places; a case that creates folders elsewhere removes
// them itself.
class Form6Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application.Initialize();
        Application.SetTitle("Purgo");
        // Both places are asked from the system because they depend on the user and the language
        // of the prefix.
        m_group = SpecialFolder(CSIDL_PROGRAMS) + "\\Ozvik";
        m_desktopLink = SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\Ozvik.lnk";
    }

    void TearDown() override
    {
        // The window goes before the files and keys it works on are cleared away.
        m_form.reset();
        RemoveTestTree(kProgramFolder);
        RemoveTestTree(m_group);
        RemoveTestTree(m_desktopLink);
        // The uninstaller leaves this parent key on purpose, so the tests have to remove it
        // themselves.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, kClsidKey);
    }

    TForm6& ShowForm()
    {
        m_form = std::make_unique<TForm6>();
        m_form->Create();
        m_form->Show();
        return *m_form;
    }

    // The installed program running. The demo engine stands in for it: any
    // running executable holds its file, which the system then refuses to
    // delete (access denied).
    KernelHandle StartInstalledProgram()
    {
        const std::string program = std::string(kProgramFolder) + "\\Ozvik.exe";
        // FALSE lets the copy replace the placeholder Ozvik.exe made by Install. The program
        // folder must exist already, so Install has to run first.
        if (!CopyFileW(Widen(BuildFile(OZVIK_ENGINE_EXE)).c_str(), Widen(program).c_str(), FALSE))
            return {};
        // CreateProcessW may write into the command line, so it needs a buffer of its own. The
        // quotes keep the blank in "Program Files" from splitting the path.
        std::wstring line = Widen("\"" + program + "\"");
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(
                Widen(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
            return {};
        KernelHandle process(started.hProcess);
        // Only the process handle is needed later, and KernelHandle owns it; the thread handle
        // would leak if it were not closed here.
        CloseHandle(started.hThread);
        // Gives the program up to 10 seconds to get through its start. An empty handle is returned
        // only when the copy or the start fails, which callers assert against.
        WaitForInputIdle(process.Get(), 10000);
        return process;
    }

    HWND Button(TForm6::ControlId name) { return m_form->Control(name).Handle(); }
    // SendMessage returns after the click has been handled, so a whole removal, boxes included, is
    // over when Press returns and cases can check the result on the next line.
    void Press(TForm6::ControlId name) { SendMessageW(Button(name), BM_CLICK, 0, 0); }

    // What the installer leaves: the registration, the settings, the program
    // folder, the shared folder and the three shortcuts.
    void Install()
    {
        // The empty name writes the key's default value.
        for (const char* key : kShellExtensionKeys)
            RegistryKey::OpenOrCreate(HKEY_CLASSES_ROOT, key).WriteString("", "OzvikExt");
        // A key with a subkey cannot be deleted by a plain RegDeleteKey, so this level makes the
        // removal work through the tree.
        RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program\\Deeper").WriteString("x", "1");
        RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program").WriteString("CurrOz", "x");
        MakeFolder(kProgramFolder);
        MakeFolder(std::string(kProgramFolder) + "\\Engine");
        // Windows refuses to delete a read-only file, so the removal has to clear the attribute
        // first. The subfolder makes it descend as well.
        MakeFile(std::string(kProgramFolder) + "\\Engine\\Z6.dat", "engine", FILE_ATTRIBUTE_READONLY);
        MakeFile(std::string(kProgramFolder) + "\\Ozvik.exe");
        // Parents are made before their children, in case the prefix lacks this folder.
        MakeFolder("C:\\Program Files\\Common Files");
        MakeFolder(kSharedFolder);
        MakeFile(std::string(kSharedFolder) + "\\OzvikExt.dll");
        MakeFile(std::string(kSharedFolder) + "\\Purgo.exe");
        MakeFolder(m_group);
        MakeFile(m_group + "\\Ozvik.lnk");
        MakeFile(m_group + "\\Uninstall Ozvik.lnk");
        MakeFile(m_desktopLink);
    }

    // The finished state means that the removal ran to its end, not that everything went: cases
    // with a missing or undeletable program folder expect it too. The window stays open until the
    // button, now "Finish", is pressed again.
    void ExpectFinished()
    {
        EXPECT_TRUE(m_form->UninstallDone);
        // The blank at the end of the English text is part of the caption.
        EXPECT_EQ(m_form->Control(TForm6::Label1).Caption(),
            English() ? "Ozvik uninstalled. " : "Ozvik를 성공적으로 삭제하였읍니다.");
        EXPECT_EQ(Text(Button(TForm6::BitBtn1)), English() ? "Finish" : "종료");
        EXPECT_TRUE(IsWindowEnabled(Button(TForm6::BitBtn1)));
        EXPECT_FALSE(IsWindowEnabled(Button(TForm6::BitBtn3)));
        EXPECT_TRUE(m_form->IsOpen());
    }

    // The registration, the settings and the shortcuts are gone; the shared
    // folder and "Software\Dorvex" stay.
    void ExpectRemovedAroundTheProgramFolder()
    {
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
        for (const char* key : kShellExtensionKeys)
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik"));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Dorvex"));
        EXPECT_TRUE(Exists(std::string(kSharedFolder) + "\\OzvikExt.dll"));
        EXPECT_TRUE(Exists(std::string(kSharedFolder) + "\\Purgo.exe"));
        EXPECT_FALSE(Exists(m_group));
        EXPECT_FALSE(Exists(m_desktopLink));
    }

    // Declared before the form, so it is destroyed after it and can still take a box from a
    // closing window.
    RecordingDialogs m_dialogs;
    std::unique_ptr<TForm6> m_form;
    std::string m_group, m_desktopLink;
};

// At every display scale the window is laid out as its table gives it at
// 96 DPI, scaled, its outer size too (also run at 120, 144 and 192 DPI).
TEST_F(Form6Test, TheWindowIsLaidOutAtTheDisplayScale)
{
    TForm6& form = ShowForm();
    const UINT dpi = TestDpi();
    // With another scale than expected, every position below would be wrong for the same reason,
    // so the case stops here.
    ASSERT_EQ(form.Dpi(), dpi);
    // Each entry is left, top, width and height at 96 DPI; at 144 DPI a left of 42 becomes 63. The
    // next case lists the same controls by their edges: for Label2, 42 + 362 gives the right edge
    // 404 and 16 + 36 the bottom 52.
    ExpectLaidOutAt(form, dpi,
        {{TForm6::Label2, 42, 16, 362, 36}, {TForm6::Label1, 57, 70, 347, 17}, {TForm6::BitBtn3, 216, 100, 89, 25},
            {TForm6::BitBtn1, 315, 100, 89, 25}});
}

TEST_F(Form6Test, LayoutAndTextsFollowTheUserLanguage)
{
    TForm6& form = ShowForm();
    ASSERT_EQ(LanguageIndex, English() ? 1 : 0);

    const RECT outer = form.WindowRect();
    // Plain pixels without scaling, so the numbers hold at 96 DPI.
    EXPECT_EQ(outer.right - outer.left, 425);
    EXPECT_EQ(outer.bottom - outer.top, 169);
    // Centred on the primary screen with integer division: at a width of 1024 the left edge is 599
    // / 2 = 299.
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 425) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 169) / 2);
    EXPECT_EQ(Text(form.Handle()), "Ozvik Uninstaller");
    EXPECT_EQ(form.BackColor(), RGB(0, 128, 128));

    const struct {
        TForm6::ControlId name;
        RECT bounds;
        int fontHeight;
        std::string text;
    } controls[] = {
        {TForm6::Label2, {42, 16, 404, 52}, 32, "Ozvik Uninstaller"},
        {TForm6::Label1, {57, 70, 404, 87}, 13, ""},
        {TForm6::BitBtn3, {216, 100, 305, 125}, 13, English() ? "Cancel" : "취소"},
        {TForm6::BitBtn1, {315, 100, 404, 125}, 13, English() ? "Uninstall" : "제거"},
    };
    for (const auto& control : controls) {
        TControl& at = form.Control(control.name);
        const char* name = at.Spec().name;
        const RECT bounds = at.BoundsRect();
        EXPECT_TRUE(EqualRect(&bounds, &control.bounds)) << name;
        EXPECT_EQ(at.FontSpec().height, control.fontHeight) << name;
        // The buttons are windows and are asked for their window text. A control without a window
        // handle has only its caption.
        EXPECT_EQ(at.Handle() != nullptr ? Text(at.Handle()) : at.Caption(), control.text) << name;
    }
    // A label draws within its bounds: the title and the status text fit.
    const struct {
        TForm6::ControlId name;
        std::string text;
    } fits[] = {
        {TForm6::Label2, "Ozvik Uninstaller"},
        {TForm6::Label1, English() ? "Ozvik uninstalled. " : "Ozvik를 성공적으로 삭제하였읍니다."},
    };
    for (const auto& fit : fits) {
        TControl& label = form.Control(fit.name);
        const RECT bounds = label.BoundsRect();
        // The room is the width of the bounds, for Label1 404 - 57 = 347 pixels. The Korean text
        // is measured in the Korean run.
        EXPECT_LE(TextWidth(form, label, fit.text), bounds.right - bounds.left) << label.Spec().name;
    }
    EXPECT_EQ(form.Control(TForm6::Label2).TextColor(), RGB(255, 255, 0));
    EXPECT_EQ(form.Control(TForm6::Label1).TextColor(), RGB(0, 255, 255));

    // Keyboard order: the main button, then Cancel.
    const HWND first = GetNextDlgTabItem(form.Handle(), nullptr, FALSE);
    EXPECT_EQ(first, Button(TForm6::BitBtn1));
    EXPECT_EQ(GetNextDlgTabItem(form.Handle(), first, FALSE), Button(TForm6::BitBtn3));
    EXPECT_FALSE(form.UninstallDone);
}

TEST_F(Form6Test, UninstallRemovesEverythingAndTheSecondPressCloses)
{
    Install();
    ShowForm();
    Press(TForm6::BitBtn1);

    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
    EXPECT_FALSE(Exists(kProgramFolder));
    ExpectRemovedAroundTheProgramFolder();
    ExpectFinished();

    // The same button has become "Finish", so this press closes the window and removes nothing
    // more.
    Press(TForm6::BitBtn1);
    EXPECT_FALSE(m_form->IsOpen());
}

TEST_F(Form6Test, TheFolderTheInstallerRecordedGoesAndNoOther)
{
    // Installed under a Program Files of another name; a folder of the same
    // name in C:\Program Files is someone else's.
    Install();
    const std::string recorded = "C:\\Programme\\Ozvik";
    MakeFolder("C:\\Programme");
    MakeFolder(recorded);
    MakeFile(recorded + "\\Ozvik.exe");
    // The record names the program file, and the folder to remove is the one that holds it. With
    // this value present, the default folder must not be touched.
    RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program")
        .WriteString("Path", recorded + "\\Ozvik.exe");
    ShowForm();
    Press(TForm6::BitBtn1);
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
    EXPECT_FALSE(Exists(recorded));
    // Install filled this folder too, so a removal that went by the default path would be noticed
    // here.
    EXPECT_TRUE(Exists(std::string(kProgramFolder) + "\\Ozvik.exe"));
    ExpectRemovedAroundTheProgramFolder();
    // The uninstaller takes only the Ozvik folder inside it, and TearDown does not know this
    // place.
    RemoveTestTree("C:\\Programme");
}

TEST_F(Form6Test, ASecondRunFindsNothingAndSaysTheFolderIsMissing)
{
    ShowForm();
    // While the removal runs the main button is disabled and not yet "Finish".
    m_dialogs.onBox = [this] {
        // Runs while the box is up, in the middle of Press, which is the only moment at which the
        // state during the removal can be seen.
        EXPECT_FALSE(IsWindowEnabled(Button(TForm6::BitBtn1)));
        EXPECT_EQ(Text(Button(TForm6::BitBtn1)), English() ? "Uninstall" : "제거");
        EXPECT_TRUE(IsWindowEnabled(Button(TForm6::BitBtn3)));
        EXPECT_FALSE(m_form->UninstallDone);
    };
    Press(TForm6::BitBtn1);
    // The box text is Korean in the English run as well, so it is not chosen by language here.
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"C:\\Program Files\\Ozvik 디렉토리가 없습니다."});
    ExpectFinished();
}

TEST_F(Form6Test, CancelClosesWithoutAnyChange)
{
    Install();
    ShowForm();
    Press(TForm6::BitBtn3);
    EXPECT_FALSE(m_form->IsOpen());
    // One key stands for the registration here: the case is about nothing having started, not
    // about each part.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kShellExtensionKeys[0]));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program"));
    EXPECT_TRUE(Exists(std::string(kProgramFolder) + "\\Ozvik.exe"));
    EXPECT_TRUE(Exists(m_desktopLink));
    EXPECT_TRUE(m_dialogs.boxes.empty());
}

TEST_F(Form6Test, TheRunningProgramStaysAndIsReportedTheRestGoes)
{
    Install();
    const std::string program = std::string(kProgramFolder) + "\\Ozvik.exe";
    // Must follow Install, which creates the folder and the file that the running copy replaces.
    const KernelHandle process = StartInstalledProgram();
    ASSERT_TRUE(process);

    ShowForm();
    Press(TForm6::BitBtn1);
    // Ended before the assertions: if one of them returned early, the program would go on holding
    // its file and TearDown could not delete the folder.
    TerminateProcess(process.Get(), 0);
    // TerminateProcess returns before the process is gone, and the file is free only after that.
    WaitForSingleObject(process.Get(), 10000);

    ASSERT_FALSE(m_dialogs.boxes.empty());
    // Two boxes in this order: first the file that could not be deleted, then the folder, which
    // cannot go while the file is in it.
    EXPECT_EQ(m_dialogs.boxes.front().text, "Cannot delete file : " + program);
    EXPECT_EQ(m_dialogs.boxes.back().text, "Cant not remove C:\\Program Files\\Ozvik");
    EXPECT_EQ(m_dialogs.boxes.back().type, unsigned{MB_OK | MB_ICONERROR});
    EXPECT_EQ(m_dialogs.boxes.size(), 2u);
    // The failure does not stop the removal: registry keys and shortcuts still go.
    ExpectRemovedAroundTheProgramFolder();
    ExpectFinished();
}

TEST_F(Form6Test, ASilentRunNeverLeavesAFileTheSystemRefusedToTheNextRestart)
{
    // A deletion at the restart is not checked against the rights again: only
    // a file another program holds open is left to it.
    Install();
    const std::string program = std::string(kProgramFolder) + "\\Ozvik.exe";
    const KernelHandle process = StartInstalledProgram();
    ASSERT_TRUE(process);
    // Entries from earlier runs would otherwise be found by the search below and blamed on this
    // one.
    ForgetPendingOperations();

    StepLog noLog;
    const SilentUser nobody;
    // Drives the removal directly, without the window, with a user object for the silent run and a
    // log that is not examined.
    Removal removal(noLog, nobody);
    const int exitCode = removal.ExitCode(removal.Run());
    TerminateProcess(process.Get(), 0);
    WaitForSingleObject(process.Get(), 10000);

    // The run must report failure to its caller, with the same code as the window gives for a
    // refused folder.
    EXPECT_EQ(exitCode, 1603);
    // The list must not name the program file. The process was ended only after the run, so the
    // file was in use the whole time the removal worked.
    EXPECT_EQ(PendingOperations().find(program), std::string::npos) << PendingOperations();
    ASSERT_FALSE(m_dialogs.boxes.empty());
    EXPECT_EQ(m_dialogs.boxes.front().text, "Cannot delete file : " + program);
    ForgetPendingOperations();
}

TEST_F(Form6Test, ARefusedProgramFolderLeavesEverythingAndTheWindowSaysSo)
{
    Install();
    const std::string other = "C:\\ozvik-form6-other";
    MakeFolder(other);
    MakeFile(other + "\\keep.txt");
    // Points the record at an existing folder with a file that does not belong to the
    // installation.
    RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program")
        .WriteString("Path", other + "\\Ozvik.exe");
    ShowForm();
    Press(TForm6::BitBtn1);

    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    // The box has to name the refused folder, so that the user can see which path was recorded.
    EXPECT_NE(m_dialogs.boxes[0].text.find(other), std::string::npos) << m_dialogs.boxes[0].text;
    EXPECT_EQ(
        m_form->Control(TForm6::Label1).Caption(), Say("Ozvik was not uninstalled.", "Ozvik를 제거하지 않았습니다."));
    EXPECT_EQ(Text(Button(TForm6::BitBtn1)), Say("Finish", "종료"));
    EXPECT_EQ(m_form->ExitCode(), 1603);
    // The foreign file and every part of the installation checked here are still there, so the
    // refusal has to come before the first deletion.
    EXPECT_TRUE(Exists(other + "\\keep.txt"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program"));
    EXPECT_TRUE(Exists(std::string(kProgramFolder) + "\\Ozvik.exe"));
    EXPECT_TRUE(Exists(m_desktopLink));
    RemoveTestTree(other);
}

TEST_F(Form6Test, ALinkInTheProgramFolderLeavesTheFolderItPointsTo)
{
    Install();
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the name is added directly.
    const std::string outside = Narrow(temp) + "ozvik-purgo-outside";
    RemoveTestTree(outside);
    MakeFolder(outside);
    // Read-only on purpose: a removal that followed the link would clear this attribute before
    // deleting, and the check below would see it missing.
    MakeFile(outside + "\\keep.txt", "outside", FILE_ATTRIBUTE_READONLY);
    const std::string link = std::string(kProgramFolder) + "\\Junction";
    // Without the link the case would test nothing, so it stops if none can be made.
    ASSERT_TRUE(MakeUnixLink(link, outside));

    ShowForm();
    Press(TForm6::BitBtn1);

    EXPECT_EQ(Attributes(outside + "\\keep.txt") & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    // Wine cannot remove the link as a link: reported, left, and the program
    // folder with it; the uninstall goes on.
    ASSERT_FALSE(m_dialogs.boxes.empty());
    EXPECT_EQ(m_dialogs.boxes.front().text, "Cannot delete directory : " + link);
    EXPECT_EQ(m_dialogs.boxes.back().text, "Cant not remove C:\\Program Files\\Ozvik");
    EXPECT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_TRUE(Exists(link));
    ExpectRemovedAroundTheProgramFolder();
    ExpectFinished();
    // Outside the places TearDown clears. It goes last, after the checks that need the file.
    RemoveTestTree(outside);
}

} // namespace
