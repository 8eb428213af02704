// The main window in-process under Wine: real windows, the real registry of
// the test's Wine prefix, the real demo engine at the engine path; message
// boxes, the folder dialog and shell requests answered through the dialogs seam.
// The binary runs once under LANG=en_US.UTF-8 and once under ko_KR.UTF-8.
#include "MainTestSupport.h"

#include "About.h"
#include "OzError.h"
#include "OzLang.h"
#include "ScaledLayout.h"
#include "ScanTarget.h"
#include "ScanTexts.h"
#include "Splashfm.h"
#include "UnixLinks.h"
#include "UnpackTexts.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using Form1Test = MainWindowTest;

// Drives the main window, splash and about box in this process and checks what they leave behind:
// control state, settings in the registry, unpacked files and the engine's own report. Most scan
// tests follow one path: install the engine, write an archive, put its path in Edit1, call
// BitBtnStartClick, then compare Edit1, the recorded boxes and shell requests, and the report
// file. Registry keys and folders outlive a test, so tests clear what they depend on first. Stored
// settings and dialog answers must be in place before the form or the handler that uses them runs.
TEST_F(Form1Test, LayoutIsPixelExactAndTextsFollowTheUserLanguage)
{
    TForm1& form = MakeForm();
    // The form picks the language while it is made, so this is checked after MakeForm; the text
    // comparisons below mean nothing if it picked the wrong one.
    ASSERT_EQ(LanguageIndex, (English() ? 1 : 0));

    RECT client{};
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    GetClientRect(form.Handle(), &client);
    EXPECT_EQ(client.right, 508);
    EXPECT_EQ(client.bottom, 226);
    const LONG style = GetWindowLongW(form.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    // Neither a maximize box nor a sizing frame: the user cannot resize the window, so the fixed
    // bounds below hold for as long as it is open.
    EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_THICKFRAME));

    // Bounds are left, top, right, bottom in pixels, relative to the parent control: BitBtn1 at
    // 199,6 lies inside Panel1, not at the top of the window. The numbers are those of 96 DPI; the
    // next test covers the other scales.
    const struct {
        TForm1::ControlId name;
        RECT bounds;
    } places[] = {
        {TForm1::WebBrowser1, {0, 0, 508, 100}},
        {TForm1::Panel1, {0, 103, 377, 175}},
        {TForm1::BitBtn1, {199, 6, 296, 26}},
        {TForm1::Edit1, {10, 30, 362, 50}},
        {TForm1::CheckBoxSubdir, {10, 52, 177, 70}},
        {TForm1::PanelOptions, {0, 177, 377, 202}},
        {TForm1::CheckBoxAll, {10, 4, 137, 21}},
        {TForm1::CheckBoxU, {189, 4, 337, 21}},
        {TForm1::BitBtnStart, {393, 120, 498, 144}},
        {TForm1::BitBtnClose, {393, 152, 498, 176}},
        {TForm1::Label2, {393, 187, 487, 202}},
        {TForm1::Panel2, {0, 205, 377, 226}},
        {TForm1::ProgressBar1, {3, 3, 374, 18}},
    };
    // Each mismatch prints the control's name and actual bounds, so one run shows every control
    // that moved.
    for (const auto& place : places) {
        const TControl& control = form.Control(place.name);
        const RECT bounds = control.BoundsRect();
        EXPECT_TRUE(EqualRect(&bounds, &place.bounds)) << control.Spec().name << " at " << bounds.left << ","
                                                       << bounds.top << " " << bounds.right << "," << bounds.bottom;
    }

    // Button and check box captions are read back from the real window, so this also covers the
    // conversion of the Korean text on its way into the control and out again.
    const struct {
        TForm1::ControlId name;
        const char* english;
        const char* korean;
    } texts[] = {
        {TForm1::BitBtn1, "Select Folder", "경로 설정"},
        {TForm1::BitBtnStart, "Start", "시작"},
        {TForm1::BitBtnClose, "Close", "닫기"},
        {TForm1::CheckBoxSubdir, "Scan Subdirectories", "서브디렉토리도 검사"},
        {TForm1::CheckBoxAll, "Scan All Files", "모든 파일 검사"},
        {TForm1::CheckBoxU, "Cure Without dialog", "묻지않고 치료"},
    };
    const bool english = English();
    for (const auto& text : texts)
        EXPECT_EQ(Text(form.Control(text.name).Handle()), english ? text.english : text.korean);
    EXPECT_EQ(form.MenuItemCaption(TForm1::a1), english ? "&File" : "파일(&F)");
    EXPECT_EQ(form.MenuItemCaption(TForm1::Exit1), english ? "&Close" : "닫기(&C)");
    // The same in both languages.
    EXPECT_EQ(Text(form.Handle()), "Ozvik");
    // A match by rfind at position 0 is a "starts with" test; whatever follows the blanks in the
    // label is left unchecked.
    EXPECT_EQ(form.Control(TForm1::Label2).Caption().rfind("Ozvik    ", 0), 0u);
    // This is the design text. Making the form does not yet look at the command line or the
    // current folder; Show and CommandLineStart do that.
    EXPECT_EQ(Text(form.Control(TForm1::Edit1).Handle()), "c:\\");
    EXPECT_FALSE(form.Control(TForm1::Panel2).Visible());
    // IsWindowVisible also takes the parents into account, so the bar must not be seen on screen
    // whichever window in the chain hides it.
    EXPECT_FALSE(IsWindowVisible(form.Control(TForm1::ProgressBar1).Handle()));
    EXPECT_EQ(form.Updater().Inet1.RequestTimeout(), TInet::kDefaultRequestTimeout);
    EXPECT_TRUE(m_dialogs.boxes.empty());
}

// At every display scale the main window, the splash and the about box are
// laid out as their tables give them at 96 DPI, scaled (also run at 120, 144
// and 192 DPI).
TEST_F(Form1Test, EveryWindowIsLaidOutAtTheDisplayScale)
{
    const UINT dpi = TestDpi();
    TForm1& form = MakeForm();
    ASSERT_EQ(form.Dpi(), dpi);
    // Here the four numbers are left, top, width, height, unlike the edges in the test above:
    // BitBtn1 is 199, 6, 97, 20 here and 199, 6, 296, 26 there. Both tables must change together
    // when a control is moved. At 144 DPI each number counts one and a half times, so the 508 of
    // the browser becomes 762.
    ExpectLaidOutAt(form, dpi,
        {{TForm1::WebBrowser1, 0, 0, 508, 100}, {TForm1::Panel1, 0, 103, 377, 72}, {TForm1::BitBtn1, 199, 6, 97, 20},
            {TForm1::Edit1, 10, 30, 352, 20}, {TForm1::CheckBoxSubdir, 10, 52, 167, 18},
            {TForm1::PanelOptions, 0, 177, 377, 25}, {TForm1::CheckBoxAll, 10, 4, 127, 17},
            {TForm1::CheckBoxU, 189, 4, 148, 17}, {TForm1::BitBtnStart, 393, 120, 105, 24},
            {TForm1::BitBtnClose, 393, 152, 105, 24}, {TForm1::Label2, 393, 187, 94, 15},
            {TForm1::Panel2, 0, 205, 377, 21}, {TForm1::ProgressBar1, 3, 3, 371, 15}});
    TSplash splash;
    splash.Create();
    ExpectLaidOutAt(splash, dpi, {{TSplash::Label1, 57, 28, 301, 122}, {TSplash::Label2, 131, 81, 167, 68}});
    TAboutBox about;
    about.Create();
    ExpectLaidOutAt(about, dpi,
        {{TAboutBox::Panel1, 8, 8, 281, 161}, {TAboutBox::ProgramIcon, 8, 8, 65, 57},
            {TAboutBox::ProductName, 88, 16, 72, 13}, {TAboutBox::Version, 88, 40, 72, 13},
            {TAboutBox::Copyright, 8, 80, 265, 13}, {TAboutBox::Comments, 8, 104, 265, 41},
            {TAboutBox::OKButton, 120, 178, 65, 33}});
}

// Tab order comes from the order of the child windows and their tab stop styles, so creating
// controls in another order breaks this test even when nothing moves on screen.
TEST_F(Form1Test, TabWalksTheOptionsThenTheTargetRowThenTheButtonsThenTheBrowser)
{
    TForm1& form = MakeForm();
    const TForm1::ControlId order[] = {TForm1::CheckBoxAll, TForm1::CheckBoxU, TForm1::BitBtn1, TForm1::Edit1,
        TForm1::CheckBoxSubdir, TForm1::BitBtnStart, TForm1::BitBtnClose, TForm1::WebBrowser1};
    // With no control given, the call returns the first tab stop of the window; each later call
    // starts from the control just found.
    HWND at = GetNextDlgTabItem(form.Handle(), nullptr, FALSE);
    for (const TForm1::ControlId name : order) {
        EXPECT_EQ(at, form.Control(name).Handle()) << form.Control(name).Spec().name;
        at = GetNextDlgTabItem(form.Handle(), at, FALSE);
    }
}

// Enter acts as a press of the folder button from a field or a check box, but a focused button
// takes the key for itself. The two outcomes are told apart by the count of folder dialogs and by
// what happens to the target text.
TEST_F(Form1Test, EnterPressesTheFolderButtonExceptOnAnotherButton)
{
    TForm1& form = MakeForm();
    // The message is built by hand and given straight to HandleDialogKey, with no message loop
    // involved. The focus has to be set first, since the outcome depends on the control that has
    // it. A true result means the key was consumed as a dialog key.
    const auto pressEnter = [&](TForm1::ControlId focus) {
        form.Control(focus).SetFocus();
        MSG msg{form.Control(focus).Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
        EXPECT_TRUE(form.HandleDialogKey(msg)) << form.Control(focus).Spec().name;
    };
    // The trailing backslash is the marker: a cancelled folder dialog leaves it, while a start
    // strips it.
    form.Control(TForm1::Edit1).SetCaption("Q:\\nowhere\\");
    pressEnter(TForm1::Edit1);
    pressEnter(TForm1::CheckBoxSubdir);
    EXPECT_EQ(m_dialogs.browses.size(), 2u);
    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), "Q:\\nowhere\\"); // cancelled: unchanged

    pressEnter(TForm1::BitBtnStart);
    // Still two dialogs: Enter on the Start button did not reach the folder button.
    EXPECT_EQ(m_dialogs.browses.size(), 2u);
    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), "Q:\\nowhere"); // the scan normalised it
}

TEST_F(Form1Test, FolderButtonTakesTheChosenFolderAndKeepsTheTargetOnCancel)
{
    TForm1& form = MakeForm();
    // One answer is used up by each click, in this order. The middle one is the cancelled dialog,
    // which must leave the folder of the first click standing.
    m_dialogs.folders = {"C:\\", "", "D:\\Data"};
    form.BitBtn1Click();
    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), "C:\\");
    form.BitBtn1Click();
    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), "C:\\");
    form.BitBtn1Click();
    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), "D:\\Data");
    ASSERT_EQ(m_dialogs.browses.size(), 3u);
    // The dialog title is Korean under both languages; it does not follow LanguageIndex as the
    // captions do.
    EXPECT_EQ(m_dialogs.browses[0].title, "검사할 경로를 선택하세요.");
    EXPECT_EQ(m_dialogs.browses[0].flags, 3u);
}

// Settings are read while the form is made, in the order RequestTimeout, ChkSubdir, ChkAll, ChkU.
// The first value that is not a number ends the reading with one box; the values before it are
// applied and those after it keep their design state of 60, checked, checked and unchecked.
TEST_F(Form1Test, StoredOptionsAreReadUntilAValueDoesNotConvert)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> stored;
        int timeout;
        bool subdir, all, cure;
        const char* error;
    };
    // Columns are the stored values, then the expected timeout, subdirectories, all files and cure
    // states, then the box text. A stored "2" counts as unchecked, so a box is checked by 1 and
    // not by just any number other than 0. In the last row the timeout itself fails, so the stored
    // ChkSubdir "0" is never applied and the box stays checked.
    const Case cases[] = {
        {{}, 60, true, true, false, nullptr},
        {{{"ChkAll", "0"}}, 60, true, false, false, nullptr},
        {{{"ChkAll", "2"}}, 60, true, false, false, nullptr},
        {{{"ChkAll", "1"}, {"ChkSubdir", ""}}, 60, true, true, false, nullptr},
        {{{"RequestTimeout", "30"}, {"ChkSubdir", "0"}, {"ChkU", "1"}}, 30, false, true, true, nullptr},
        // ChkAll stops the reading: ChkU keeps its design state.
        {{{"ChkSubdir", "0"}, {"ChkAll", "x"}, {"ChkU", "1"}}, 60, false, true, false,
            "'x' is not a valid integer value."},
        {{{"RequestTimeout", "soon"}, {"ChkSubdir", "0"}}, 60, true, true, false,
            "'soon' is not a valid integer value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error != nullptr ? c.error : "no error");
        // The previous round's Close wrote all four values; without this they would be read as
        // stored settings of the next case.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        for (const auto& [name, value] : c.stored)
            Store(name, value);
        // Cleared before MakeForm, not after it, because the error box appears while the form is
        // being made.
        m_dialogs.boxes.clear();
        TForm1& form = MakeForm();
        EXPECT_EQ(form.Updater().Inet1.RequestTimeout(), c.timeout);
        EXPECT_EQ(form.Control(TForm1::CheckBoxSubdir).Checked(), c.subdir);
        EXPECT_EQ(form.Control(TForm1::CheckBoxAll).Checked(), c.all);
        EXPECT_EQ(form.Control(TForm1::CheckBoxU).Checked(), c.cure);
        if (c.error == nullptr) {
            EXPECT_TRUE(m_dialogs.boxes.empty());
        } else {
            ASSERT_EQ(m_dialogs.boxes.size(), 1u);
            EXPECT_EQ(m_dialogs.boxes[0].text, c.error);
            EXPECT_EQ(m_dialogs.boxes[0].caption, "Ozvik");
            EXPECT_EQ(m_dialogs.boxes[0].type, unsigned{MB_OK | MB_ICONSTOP});
        }
        // The store exists all the same: closing writes all four values.
        form.Close();
        // What is written is the state in force, not the text that was read: "soon" is replaced by
        // 60, a ChkAll of "x" by 1 and a ChkAll of "2" by 0.
        EXPECT_EQ(Stored("RequestTimeout"), std::to_string(c.timeout));
        EXPECT_EQ(Stored("ChkSubdir"), c.subdir ? "1" : "0");
        EXPECT_EQ(Stored("ChkAll"), c.all ? "1" : "0");
        EXPECT_EQ(Stored("ChkU"), c.cure ? "1" : "0");
    }
}

// A value of the wrong registry type ends the reading just as unreadable text does, but the box
// names the value instead of quoting its content.
TEST_F(Form1Test, AValueOfAnotherTypeStopsTheReadingWithItsName)
{
    {
        // The inner block closes this key before the form opens the settings for itself.
        const RegistryKey key = RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, kSettingsKey);
        const DWORD one = 1;
        // Written through the API to get a REG_DWORD; its size, 4, must match the DWORD passed in.
        ASSERT_EQ(RegSetValueExA(key.Handle(), "ChkAll", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
    }
    // ChkU is read after ChkAll. Had the reading gone on, this 1 would check the box that is
    // expected to be unchecked below.
    Store("ChkU", "1");
    TForm1& form = MakeForm();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    // The text ends in a quote, which sorts before '.': no full stop is added.
    EXPECT_EQ(m_dialogs.boxes[0].text, "Invalid data type for 'ChkAll'");
    EXPECT_FALSE(form.Control(TForm1::CheckBoxU).Checked());
}

// The button, the menu item and the system menu command must all end in the same saving of the
// options, and none may show a box.
TEST_F(Form1Test, EachWayOfClosingWritesTheFourValues)
{
    // The title bar case goes through the window procedure. SendMessageW returns only once the
    // command has been handled, so the form can be checked right after it, as with the two direct
    // calls.
    const struct {
        const char* way;
        std::function<void(TForm1&)> close;
    } ways[] = {
        {"Close button", [](TForm1& form) { form.BitBtnCloseClick(); }},
        {"context menu item", [](TForm1& form) { form.Exit1Click(); }},
        {"title bar", [](TForm1& form) { SendMessageW(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Values saved by the way tried before would otherwise satisfy the checks even if this way
        // saved nothing.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        TForm1& form = MakeForm();
        // Three of the four settings are moved off their design values, so the checks below can
        // tell saved state from defaults; ChkSubdir is left alone and must be written as 1.
        form.Control(TForm1::CheckBoxU).SetChecked(true);
        form.Control(TForm1::CheckBoxAll).SetChecked(false);
        form.Updater().Inet1.SetRequestTimeout(45);
        way.close(form);
        EXPECT_FALSE(form.IsOpen());
        EXPECT_EQ(Stored("RequestTimeout"), "45");
        EXPECT_EQ(Stored("ChkSubdir"), "1");
        EXPECT_EQ(Stored("ChkAll"), "0");
        EXPECT_EQ(Stored("ChkU"), "1");
    }
    EXPECT_TRUE(m_dialogs.boxes.empty());
}

// Saving fails at the first value, RequestTimeout, and gives a single box rather than one for each
// of the four settings. The failure must not keep the window open.
TEST_F(Form1Test, ASettingThatCannotBeWrittenIsShownAndTheWindowStillCloses)
{
    // A volatile key cannot get the non-volatile settings key below it.
    ASSERT_TRUE(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex"));
    HKEY volatileKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik", 0, nullptr, REG_OPTION_VOLATILE,
                  KEY_ALL_ACCESS, nullptr, &volatileKey, nullptr),
        ERROR_SUCCESS);
    // Closing the handle does not remove the key. It stays, and stays volatile, while the form
    // tries to save below it.
    RegCloseKey(volatileKey);
    TForm1& form = MakeForm();
    form.BitBtnCloseClick();
    EXPECT_FALSE(form.IsOpen());
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Failed to set data for 'RequestTimeout'");
}

// Show first makes the folders and only then looks at the command line, so a folder that cannot be
// made also leaves the target untouched.
TEST_F(Form1Test, ShowMakesTheInstallFoldersAndReportsOneItCannotMake)
{
    // The shared folder may hold what an uninstallation leaves there.
    const std::string shared = kSharedFolder;
    // Either a folder or a plain file may stand at this path, for instance the file written
    // further down if a run was cut short, so both kinds of deletion are tried.
    DeleteFolder(shared);
    DeleteFileW(Widen(shared).c_str());
    // If the folder were still there, finding it after Show would prove nothing.
    ASSERT_FALSE(Exists(shared));
    {
        TForm1& form = MakeForm();
        form.Show();
        EXPECT_TRUE(FolderExists(kProgramFolder));
        EXPECT_TRUE(FolderExists(shared));
        EXPECT_TRUE(m_dialogs.boxes.empty());
        wchar_t current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), Narrow(current)); // no argument: the current folder
    }
    // A file in the folder's place: the error box, and the start stops there.
    DeleteFolder(shared);
    WriteAll(shared, "not a folder");
    ASSERT_FALSE(FolderExists(shared));
    // The argument differs from the design text "c:\" only in the case of its letter. Had the
    // start gone on to the command line, Edit1 would show a capital C.
    TForm1& form = MakeForm({"C:\\"});
    form.Show();
    // The shared folder is put back before the assertions, because a failing ASSERT leaves the
    // test at once and would leave the file in the folder's place for later tests.
    DeleteFileW(Widen(shared).c_str());
    CreateDirectoryW(Widen(shared).c_str(), nullptr);
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Cannot create C:\\Program Files\\Common Files\\Dorvex.");
    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), "c:\\");
    // The error ends the start but not the program: the window is still shown.
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
}

// The command line is checked as the engine itself received it, from the report it writes, so
// quoting and the order of the switches are covered end to end.
TEST_F(Form1Test, StartLaunchesTheEngineWithTheNormalisedTargetBelowTheWindow)
{
    const std::string report = InstallEngine();
    const std::string folder = TempSubfolder("ozvik-scan");
    TForm1& form = MakeForm();
    // The engine is placed relative to this window, so the window gets a known corner first: from
    // 100,50 the engine must report left 100 and top 180, which is 130 further down.
    SetWindowPos(form.Handle(), nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The trailing backslash must be gone from both Edit1 and the command line; left in, it would
    // stand right before the closing quote of the path.
    form.Control(TForm1::Edit1).SetCaption(folder + "\\");
    // The other two options are checked by design, so with this one all three switches, /S /A /U,
    // are expected.
    form.Control(TForm1::CheckBoxU).SetChecked(true);
    form.BitBtnStartClick();

    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), folder);
    const std::string text = EngineReportOnce(report);
    const std::string language = English() ? " /L:E" : " /L:K2";
    EXPECT_NE(text.find("command: C:\\Program Files\\Ozvik\\Z6.exe \"" + folder + "\" /S /A /U" + language + "\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("window: 100 180 578 361\n"), std::string::npos) << text;
}

// Exactly one argument is taken as a target and scanned. With two, the target becomes the current
// folder, as when there is no argument.
TEST_F(Form1Test, OneArgumentStartsAScanAndTwoDoNot)
{
    const std::string report = InstallEngine();
    // The blanks show that the path reaches the engine as one quoted argument.
    const std::string folder = TempSubfolder("ozvik scan with blanks");
    {
        TForm1& form = MakeForm({"a", "b"});
        form.CommandLineStart();
        wchar_t current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), Narrow(current));
    }
    TForm1& form = MakeForm({folder});
    form.CommandLineStart();
    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), folder);
    EXPECT_NE(EngineReportOnce(report).find("\"" + folder + "\""), std::string::npos);
}

// Follows an archive through the whole start: unpack into a folder named after it, put that folder
// in Edit1, open it in Explorer and scan it in place of the archive.
TEST_F(Form1Test, AZipTargetIsUnpackedBesideItOpenedAndItsFolderScanned)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-zip");
    // The capital extension shows that archives are recognised whatever the case of their ending.
    // The folder is the same path without the extension.
    const std::string archive = base + "\\Pack.ZIP";
    const std::string folder = base + "\\Pack";
    const std::string first(3000, 'a');
    const std::string second(1000, 'b');
    // An existing folder of that name would be refused, so the output of an earlier run has to go.
    // RemoveDirectoryW removes only an empty folder, hence the files first.
    DeleteFileW(Widen(folder + "\\first.txt").c_str());
    DeleteFileW(Widen(folder + "\\second.txt").c_str());
    RemoveDirectoryW(Widen(folder).c_str());
    WriteAll(archive, StoredZip({{"first.txt", first}, {"second.txt", second}}));

    TForm1& form = MakeForm();
    form.Control(TForm1::Edit1).SetCaption(archive);
    form.BitBtnStartClick();

    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), folder);
    EXPECT_EQ(ReadAll(folder + "\\first.txt"), first);
    EXPECT_EQ(ReadAll(folder + "\\second.txt"), second);
    // The total is the sum of the sizes the entries declare, 3000 + 1000, and the done count must
    // reach it exactly.
    EXPECT_EQ(form.UnpackTotal, 4000);
    EXPECT_EQ(form.UnpackDone, 4000);
    EXPECT_FALSE(form.Control(TForm1::Panel2).Visible()); // the end report hid the progress row
    EXPECT_EQ(form.Control(TForm1::Panel1).Caption(), "");
    // The request is recorded by the dialogs seam, so its verb, program and parameters can be
    // compared.
    ASSERT_EQ(m_dialogs.shells.size(), 1u);
    EXPECT_EQ(m_dialogs.shells[0].verb, "open");
    EXPECT_EQ(m_dialogs.shells[0].file, "C:\\WINDOWS\\EXPLORER.EXE");
    EXPECT_EQ(m_dialogs.shells[0].parameters, "/n,/root," + folder);
    EXPECT_EQ(m_dialogs.shells[0].show, SW_SHOW);
    EXPECT_NE(EngineReportOnce(report).find("\"" + folder + "\""), std::string::npos);
}

// The folder an archive is unpacked into must be one the run makes: beside
// an archive anyone may have put a folder of that name, or a link there to a
// system folder (a Unix link, which Wine shows as a junction).
TEST_F(Form1Test, AZipTargetWhoseFolderNameIsTakenIsRefusedWithABoxAndNothingIsUnpackedOrStarted)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-taken");
    const std::string victim = base + "\\victim";
    // Each plant function reports whether its obstacle is really in place; a round whose obstacle
    // failed to appear is stopped by the ASSERT before the start.
    const struct {
        const char* what;
        std::function<bool(const std::string& folder)> plant;
        std::string (*reason)(); // in the form's language, known once it is made
    } cases[] = {
        {"a link to another folder", [&](const std::string& folder) { return MakeUnixLink(folder, victim); },
            FolderIsLinkText},
        {"a folder", [](const std::string& folder) { return CreateDirectoryW(Widen(folder).c_str(), nullptr) != 0; },
            FolderExistsText},
        {"a file",
            [](const std::string& folder) {
                WriteAll(folder, "a file");
                return Exists(folder);
            },
            FolderExistsText},
    };
    int run = 0;
    for (const auto& c : cases) {
        // Each round has its own archive, bad1.zip to bad3.zip, and so its own folder name; what
        // one obstacle leaves behind cannot stand in for the next.
        const std::string archive = base + "\\bad" + std::to_string(++run) + ".zip";
        const std::string folder = ArchiveFolder(archive);
        RemoveTestTree(folder);
        RemoveTestTree(victim);
        CreateDirectoryW(Widen(victim).c_str(), nullptr);
        WriteAll(victim + "\\keep.txt", "the victim's");
        // One entry name is new in the victim folder and the other is already taken there, so both
        // a file added through the link and one overwritten through it would show.
        WriteAll(archive, StoredZip({{"version.dll", "planted"}, {"keep.txt", "planted"}}));
        ASSERT_TRUE(c.plant(folder)) << c.what;

        TForm1& form = MakeForm();
        form.Control(TForm1::Edit1).SetCaption(archive);
        std::string refusal;
        // The click handler is called directly here, so the refusal arrives as an OzError. If
        // nothing is thrown, refusal stays empty and the comparison below fails.
        try {
            form.BitBtnStartClick();
        } catch (const OzError& error) {
            refusal = error.what();
        }
        EXPECT_EQ(refusal, ArchiveFolderRefusedText(archive, folder, c.reason())) << c.what;
        EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), archive) << "a second Start does not scan the folder";
        EXPECT_EQ(ReadAll(victim + "\\keep.txt"), "the victim's") << c.what;
        EXPECT_FALSE(Exists(victim + "\\version.dll")) << c.what;
        EXPECT_EQ(form.UnpackTotal, 0) << "no unpacking began";
        EXPECT_TRUE(m_dialogs.shells.empty()) << c.what;
        EXPECT_EQ(ReadAll(report), "") << "the engine was not started";
        RemoveTestTree(folder);
    }
}

// A link planted inside the fresh folder while the unpacking runs, at a
// folder's name that a later entry needs: the files of that entry do not land
// where the link points, whether the name is new there or taken.
TEST_F(Form1Test, ALinkPlantedInsideTheFolderDuringTheUnpackingLetsNothingLandOutside)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-planted");
    const std::string victim = base + "\\victim";
    // The first name does not exist in the victim folder and the second does: one round covers
    // creating a file through the link, the other overwriting one.
    for (const char* name : {"version.dll", "keep.txt"}) {
        const std::string archive = base + "\\Pack.zip";
        const std::string folder = base + "\\Pack";
        RemoveTestTree(folder);
        RemoveTestTree(victim);
        // Without this the second round could read the report of the first and pass without a
        // scan.
        DeleteFileW(Widen(report).c_str());
        CreateDirectoryW(Widen(victim).c_str(), nullptr);
        WriteAll(victim + "\\keep.txt", "the victim's");
        // The order matters: the large first entry gives the action time to run, and the folder
        // "sub" is not needed until the second entry, so its name is still free for the link.
        WriteAll(
            archive, StoredZip({{"first.bin", std::string(400000, 'x')}, {std::string("sub/") + name, "planted"}}));
        TForm1& form = MakeForm();
        form.Control(TForm1::Edit1).SetCaption(archive);
        bool planted = false;
        // Set up before the start, since BitBtnStartClick returns only when the unpacking is over.
        // Waiting for UnpackDone above 0 ensures that the fresh folder exists when the link is put
        // inside it.
        const ActionDuringUnpack during(
            [&] { return form.UnpackDone > 0; }, [&] { planted = MakeUnixLink(folder + "\\sub", victim); });
        form.BitBtnStartClick();

        // If the action had not run in time, the checks below would pass without any link having
        // been there.
        ASSERT_TRUE(during.Done());
        ASSERT_TRUE(planted);
        EXPECT_EQ(ReadAll(folder + "\\first.bin"), std::string(400000, 'x'));
        EXPECT_EQ(ReadAll(victim + "\\keep.txt"), "the victim's") << name;
        EXPECT_FALSE(Exists(victim + "\\version.dll")) << name;
        ASSERT_FALSE(m_dialogs.boxes.empty());
        const std::string box = m_dialogs.boxes.back().text;
        // The box shows the entry with a backslash although the archive spells it with a slash,
        // and counts it as a write error.
        EXPECT_NE(box.find(std::string("sub\\") + name + ": " + LeftOutReasonText(ZipWriteError, 0)), std::string::npos)
            << box;
        // What did come out is scanned, as for any archive that is not unpacked whole.
        EXPECT_NE(EngineReportOnce(report).find("\"" + folder + "\""), std::string::npos) << name;
        // The next round looks at the last box, which must not be one from this round.
        m_dialogs.boxes.clear();
        RemoveTestTree(folder);
    }
}

// An encrypted entry first: the entries after it still come out and are
// scanned, the box names the one left out and why, and asks whether the
// archive file itself is to be scanned as well; Yes starts a second engine
// on it, placed as the first.
TEST_F(Form1Test, AnEncryptedEntryIsNamedInTheBoxAndYesScansTheArchiveItselfAsWell)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-left-out");
    const struct {
        int answer;
        bool archiveScanned;
    } cases[] = {{IDYES, true}, {IDNO, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archiveScanned ? "yes" : "no");
        const std::string archive = base + "\\Pack.zip";
        const std::string folder = base + "\\Pack";
        RemoveTestTree(folder);
        DeleteFileW(Widen(report).c_str());
        // The entry given with 1 is the one reported as ZipEncrypted. It comes first, so the two
        // plain entries show that the unpacking goes on past an entry it leaves out.
        WriteAll(archive, ZipOf({{"secret.exe", "sealed", 1, 0}, {"first.txt", "one"}, {"second.txt", "two"}}));
        m_dialogs.boxes.clear();
        m_dialogs.shells.clear();
        // The answer has to be waiting before the start, because the question is asked inside
        // BitBtnStartClick.
        m_dialogs.answers = {c.answer};
        TForm1& form = MakeForm();
        SetWindowPos(form.Handle(), nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        form.Control(TForm1::Edit1).SetCaption(archive);
        form.BitBtnStartClick();

        EXPECT_EQ(ReadAll(folder + "\\first.txt"), "one");
        EXPECT_EQ(ReadAll(folder + "\\second.txt"), "two");
        // The attributes are asked for, not the content, so that even an empty file left behind
        // for the encrypted entry would be noticed.
        EXPECT_EQ(GetFileAttributesW(Widen(folder + "\\secret.exe").c_str()), INVALID_FILE_ATTRIBUTES);
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].type, unsigned{MB_YESNO | MB_ICONQUESTION});
        EXPECT_NE(m_dialogs.boxes[0].text.find("\n    secret.exe: " + LeftOutReasonText(ZipEncrypted, 0) + "\n"),
            std::string::npos)
            << m_dialogs.boxes[0].text;
        EXPECT_EQ(m_dialogs.shells.size(), 1u) << "the folder is opened";
        EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), folder);
        // Lists the scans to expect, and so how many engine reports to collect: the folder alone
        // after No, the folder and the archive after Yes.
        std::vector<std::string> scanned{folder};
        if (c.archiveScanned)
            scanned.push_back(archive);
        const std::string text = EngineReportOfScans(report, scanned);
        EXPECT_NE(text.find("\"" + folder + "\""), std::string::npos) << text;
        // Compares two truths, so it fails both when the archive is missing after Yes and when it
        // turns up after No.
        EXPECT_EQ(text.find("\"" + archive + "\"") != std::string::npos, c.archiveScanned) << text;
        // Each engine below the window.
        size_t places = 0;
        // Counts how often the expected place occurs, resuming one character past each hit. After
        // Yes it must be found twice: the second engine gets the same place as the first instead
        // of being shifted.
        for (size_t at = text.find("window: 100 180 578 361\n"); at != std::string::npos;
             at = text.find("window: 100 180 578 361\n", at + 1))
            ++places;
        EXPECT_EQ(places, scanned.size()) << text;
        EndScanCompanions();
    }
}

// Entries whose names cannot be created as they stand come out under safe
// names inside the folder: the box says which, with the names they got, and
// asks nothing, since everything is in the folder that is scanned.
TEST_F(Form1Test, EntriesUnpackedUnderOtherNamesAreSaidWithTheNamesTheyGot)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-renamed");
    const std::string archive = base + "\\Odd.zip";
    const std::string folder = base + "\\Odd";
    RemoveTestTree(folder);
    // One name climbs out of the folder, one holds a character that Windows does not allow in file
    // names, and one is plain. The first loses its "..", the second gets an underscore for the
    // star, and the third keeps its name and is not counted in the box.
    WriteAll(archive, StoredZip({{"../evil.exe", "climber"}, {"a*b.txt", "star"}, {"plain.txt", "plain"}}));
    TForm1& form = MakeForm();
    form.Control(TForm1::Edit1).SetCaption(archive);
    form.BitBtnStartClick();

    EXPECT_EQ(ReadAll(folder + "\\evil.exe"), "climber");
    EXPECT_EQ(ReadAll(folder + "\\a_b.txt"), "star");
    // This is where "../evil.exe" would land if the name were followed as written.
    EXPECT_EQ(ReadAll(base + "\\evil.exe"), "") << "nothing outside the folder";
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    // A plain notice with an OK button, unlike the Yes/No question asked when entries are left
    // out.
    EXPECT_EQ(m_dialogs.boxes[0].type, unsigned{MB_OK | MB_ICONINFORMATION});
    const std::string& box = m_dialogs.boxes[0].text;
    const std::string as = English() ? " as " : " → ";
    EXPECT_NE(box.find(English() ? "2 entries were unpacked under other names" : "항목 2개는"), std::string::npos)
        << box;
    // Renamed entries are listed in archive order, the old name with backslashes first and then
    // the new one relative to the folder.
    EXPECT_NE(box.find("\n    ..\\evil.exe" + as + "evil.exe\n    a*b.txt" + as + "a_b.txt"), std::string::npos) << box;
    EXPECT_NE(EngineReportOnce(report).find("\"" + folder + "\""), std::string::npos);
}

// Keeps the box at a readable size: with 14 entries left out, 12 are named and the remaining 14 -
// 12 = 2 appear only as a number.
TEST_F(Form1Test, MoreThanADozenEntriesLeftOutAreListedUpToADozenThenCounted)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-many-left-out");
    const std::string archive = base + "\\Many.zip";
    RemoveTestTree(base + "\\Many");
    std::vector<ZipEntrySpec> entries;
    for (int i = 1; i <= 14; ++i)
        entries.push_back({"locked" + std::to_string(i) + ".exe", "sealed", 1, 0});
    // One readable entry makes this a partly unpacked archive. With none, the box would say that
    // nothing could be unpacked, and the archive would be scanned in place of the folder.
    entries.push_back({"open.txt", "open"});
    WriteAll(archive, ZipOf(entries));
    TForm1& form = MakeForm();
    form.Control(TForm1::Edit1).SetCaption(archive);
    form.BitBtnStartClick();

    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    const std::string& box = m_dialogs.boxes[0].text;
    // The count must follow the twelfth name directly, which also fixes the order of the list.
    EXPECT_NE(box.find("    locked12.exe: " + LeftOutReasonText(ZipEncrypted, 0) + "\n    "
                  + (English() ? "and 2 more" : "외 2개") + "\n"),
        std::string::npos)
        << box;
    EXPECT_EQ(box.find("locked13.exe"), std::string::npos) << box;
    EXPECT_EQ(ReadAll(base + "\\Many\\open.txt"), "open");
    EXPECT_NE(EngineReportOnce(report).find("\"" + base + "\\Many\""), std::string::npos);
}

// The box lets other handlers run, and on Wine the held folder can be
// renamed: a link put in the folder's place while the box shows is not
// scanned, nor is the archive beside it.
TEST_F(Form1Test, AFolderReplacedByALinkWhileTheBoxShowsIsNotScanned)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-replaced-at-box");
    const std::string archive = base + "\\Pack.zip";
    const std::string folder = base + "\\Pack";
    const std::string victim = base + "\\victim";
    for (const std::string& path : {folder, folder + "-moved", victim})
        RemoveTestTree(path);
    CreateDirectoryW(Widen(victim).c_str(), nullptr);
    // The encrypted entry is here to bring up the box; without something left out there would be
    // no moment at which onBox runs.
    WriteAll(archive, ZipOf({{"secret.exe", "sealed", 1, 0}, {"first.txt", "one"}}));
    bool replaced = false;
    // Yes asks for the archive to be scanned too, so the empty report below shows that the refusal
    // overrides even that answer.
    m_dialogs.answers = {IDYES};
    m_dialogs.onBox = [&] {
        // The link is made only if the move succeeded, since its name is taken until then;
        // replaced is true only when both steps worked.
        replaced = MoveFileW(Widen(folder).c_str(), Widen(folder + "-moved").c_str()) && MakeUnixLink(folder, victim);
    };
    TForm1& form = MakeForm();
    form.Control(TForm1::Edit1).SetCaption(archive);
    std::string refusal;
    try {
        form.BitBtnStartClick();
    } catch (const OzError& error) {
        refusal = error.what();
    }

    // Without a real replacement the refusal checked next would have nothing to refuse.
    ASSERT_TRUE(replaced);
    EXPECT_EQ(refusal, ArchiveFolderRefusedText(archive, folder, FolderReplacedText()));
    EXPECT_EQ(ReadAll(report), "") << "no engine was started";
    for (const std::string& path : {folder, folder + "-moved"})
        RemoveTestTree(path);
}

// The fresh folder itself moved away while it is unpacked and a link put in
// its place (Windows refuses to rename the held folder; Wine does not): the
// rest of the archive does not follow the link, and the engine is not
// started on it.
TEST_F(Form1Test, AFolderReplacedByALinkDuringTheUnpackingIsRefusedAndNotScanned)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-replaced");
    const std::string archive = base + "\\Pack.zip";
    const std::string folder = base + "\\Pack";
    const std::string victim = base + "\\victim";
    for (const std::string& path : {folder, folder + "-moved", victim})
        RemoveTestTree(path);
    CreateDirectoryW(Widen(victim).c_str(), nullptr);
    WriteAll(victim + "\\keep.txt", "the victim's");
    // The first entry is large so that the swap happens while it is being written. The second is
    // the one that would land in the victim folder if the path were simply followed again.
    WriteAll(archive, StoredZip({{"first.bin", std::string(400000, 'x')}, {"version.dll", "planted"}}));
    TForm1& form = MakeForm();
    form.Control(TForm1::Edit1).SetCaption(archive);
    bool replaced = false;
    // Waits until bytes have been written: before that the folder may not exist yet, and there
    // would be nothing to move away.
    const ActionDuringUnpack during([&] { return form.UnpackDone > 0; },
        [&] {
            replaced
                = MoveFileW(Widen(folder).c_str(), Widen(folder + "-moved").c_str()) && MakeUnixLink(folder, victim);
        });
    std::string refusal;
    try {
        form.BitBtnStartClick();
    } catch (const OzError& error) {
        refusal = error.what();
    }

    ASSERT_TRUE(during.Done());
    ASSERT_TRUE(replaced);
    EXPECT_EQ(refusal, ArchiveFolderRefusedText(archive, folder, FolderReplacedText()));
    EXPECT_EQ(ReadAll(victim + "\\keep.txt"), "the victim's");
    EXPECT_FALSE(Exists(victim + "\\version.dll"));
    // A folder that was replaced is not opened in Explorer either, so the refusal comes before
    // both the opening and the scan.
    EXPECT_TRUE(m_dialogs.shells.empty());
    EXPECT_EQ(ReadAll(report), "") << "the engine was not started";
    for (const std::string& path : {folder, folder + "-moved"})
        RemoveTestTree(path);
}

// Names that an archive marks as UTF-8 come out as themselves in either
// language, those the system code page lacks too: Cyrillic and Chinese under
// English settings, Chinese under Korean ones.
TEST_F(Form1Test, NamesAZipTargetMarksAsUtf8AreUnpackedExactly)
{
    const std::string base = TempSubfolder("ozvik-utf8-zip");
    const std::string archive = base + "\\Names.zip";
    const std::string folder = base + "\\Names";
    // A hex escape takes in every hex digit that follows it. Here a dot or the closing quote ends
    // the last one; a name going on with a letter from a to f would need the literal split.
    const std::string cyrillic = "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"; // тест.txt
    const std::string chinese = "\xE4\xBD\xA0\xE5\xA5\xBD"; // 你好
    DeleteFolder(folder);
    // 0x0800 is the flag bit by which the ZIP format marks an entry's name as UTF-8. The Chinese
    // name is used for a folder and for a file, so both kinds of name are covered.
    WriteAll(archive, StoredZip({{cyrillic, "cyrillic"}, {chinese + "/" + chinese + ".txt", "chinese"}}, 0x0800));

    TForm1& form = MakeForm();
    // Called directly, without the start around it, so no engine is needed. The result is true
    // only if no entry was left out.
    EXPECT_TRUE(form.UnpackArchive(archive, folder)) << "every entry unpacked";
    EXPECT_EQ(ReadAll(folder + "\\" + cyrillic), "cyrillic");
    EXPECT_EQ(ReadAll(folder + "\\" + chinese + "\\" + chinese + ".txt"), "chinese");
}

// Entries whose output paths pass the 259 characters of a plain Windows path
// (source trees, node_modules, backups) come out whole and are scanned.
TEST_F(Form1Test, EntriesDeeperThanAPlainPathAllowsComeOutWholeAndAreScanned)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-deep-zip");
    const std::string archive = base + "\\Deep.zip";
    const std::string folder = base + "\\Deep";
    RemoveTestTree(folder);
    // Four levels of 64 letters and three separators make 259 characters before the folder's own
    // path is added, while each single name stays well under the limit for one name.
    const std::string level(64, 'd');
    const std::string deep = level + "/" + level + "/" + level + "/" + level;
    // The standard antivirus test string, which the engine is expected to report. It is joined
    // from two literals, so it does not stand in one piece in this source.
    const std::string eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    const std::string notes(5000, 'n');
    WriteAll(archive, StoredZip({{deep + "/eicar.com", eicar}, {deep + "/notes.txt", notes}}));
    std::string unpacked = folder + "\\" + deep;
    // The archive uses slashes, while the engine reports Windows paths; the expected path has to
    // match the report letter by letter.
    std::replace(unpacked.begin(), unpacked.end(), '/', '\\');
    // Guards the test itself: if the temp folder or the level names became shorter, the paths
    // could fit the plain limit and nothing would be tested.
    ASSERT_GT(unpacked.size() + std::strlen("\\notes.txt"), 300u);

    TForm1& form = MakeForm();
    form.Control(TForm1::Edit1).SetCaption(archive);
    form.BitBtnStartClick();

    // The message reads the first box, but it is evaluated only when the assertion fails, and then
    // there is at least one.
    ASSERT_TRUE(m_dialogs.boxes.empty()) << "nothing was left out: " << m_dialogs.boxes[0].text;
    EXPECT_TRUE(ReadAll("\\\\?\\" + unpacked + "\\notes.txt") == notes);
    const std::string scanned = EngineReportOnce(report);
    EXPECT_NE(scanned.find("found: " + unpacked + "\\eicar.com\n"), std::string::npos) << scanned;
    EXPECT_NE(scanned.find("scanned: 2 files"), std::string::npos) << scanned;
    EndScanCompanions();
    RemoveTestTree(folder);
}

// The unpacking lets window messages be handled, so the user can click while it runs. The click
// handlers answer that with a box, whereas UnpackArchive throws and leaves the showing to its
// caller.
TEST_F(Form1Test, WhileAnArchiveUnpacksStartSelectFolderAndAnotherUnpackingAreRefused)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-busy");
    const std::string archive = base + "\\Big.zip";
    const std::string folder = base + "\\Big";
    const std::string data(400000, 'x');
    WriteAll(archive, StoredZip({{"one.bin", data}, {"two.bin", data}}));
    TForm1& form = MakeForm();
    form.Control(TForm1::Edit1).SetCaption(archive);
    std::string nested;
    // Panel1 shows a file name only while an entry is being written, so the action is certain to
    // run in the middle of the unpacking.
    const ActionDuringUnpack during([&] { return !form.Control(TForm1::Panel1).Caption().empty(); },
        [&] {
            EXPECT_TRUE(form.Busy());
            // These calls run nested inside the outer BitBtnStartClick. Start and Select Folder
            // give one box each, which makes the two boxes counted below; the third call ends in
            // the exception.
            form.BitBtnStartClick();
            form.BitBtn1Click();
            try {
                form.UnpackArchive(archive, base + "\\Other");
            } catch (const OzError& error) {
                nested = error.what();
            }
        });
    form.BitBtnStartClick();

    ASSERT_TRUE(during.Done());
    EXPECT_EQ(nested, BusyText());
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[0].text, BusyText());
    EXPECT_EQ(m_dialogs.boxes[1].text, BusyText());
    EXPECT_TRUE(m_dialogs.browses.empty());
    // The first unpacking went on untouched, to its end.
    EXPECT_EQ(form.UnpackDone, 800000);
    EXPECT_EQ(form.UnpackTotal, 800000);
    EXPECT_EQ(ReadAll(folder + "\\two.bin"), data);
    // The refusal comes before the target folder is made.
    EXPECT_FALSE(FolderExists(base + "\\Other"));
    // The busy state must end with the unpacking, or no further start would be possible.
    EXPECT_FALSE(form.Busy());
    EXPECT_NE(EngineReportOnce(report).find("\"" + folder + "\""), std::string::npos);
}

// The close arrives from inside the running BitBtnStartClick, which must notice it, stop writing,
// and return without opening the folder or starting the engine.
TEST_F(Form1Test, ClosingTheWindowDuringAnUnpackingAbandonsItAndStartsNothing)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-close");
    const std::string archive = base + "\\Big.zip";
    WriteAll(archive, StoredZip({{"one.bin", std::string(400000, 'x')}, {"two.bin", std::string(400000, 'y')}}));
    TForm1& form = MakeForm();
    form.Control(TForm1::Edit1).SetCaption(archive);
    // Only the window goes away: the form object is still in use by the start handler and is read
    // below, so it must outlive its Close.
    const ActionDuringUnpack during([&] { return form.UnpackDone > 0; }, [&] { form.Close(); });
    form.BitBtnStartClick();

    ASSERT_TRUE(during.Done());
    EXPECT_FALSE(form.IsOpen());
    EXPECT_LT(form.UnpackDone, form.UnpackTotal); // abandoned
    EXPECT_EQ(Stored("ChkSubdir"), "1"); // the close wrote the options as always
    EXPECT_TRUE(m_dialogs.boxes.empty());
    EXPECT_TRUE(m_dialogs.shells.empty());
    // An engine runs as its own process and would write its report a little later; checking at
    // once could miss one that was wrongly started.
    Sleep(500);
    EXPECT_EQ(ReadAll(report), "");
}

// Covers two failures: a file that is no archive at all, which is reported and then scanned as it
// stands, and an engine file that cannot be run, which ends in an OzError.
TEST_F(Form1Test, AnArchiveThatDoesNotUnpackWholeIsSaidAndAnEngineThatDoesNotStartIsReported)
{
    const std::string report = InstallEngine();
    const std::string base = TempSubfolder("ozvik-broken");
    const std::string archive = base + "\\Broken.zip";
    WriteAll(archive, "not a zip archive");
    TForm1& form = MakeForm();
    form.Control(TForm1::Edit1).SetCaption(archive);
    form.BitBtnStartClick();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    const std::string nothing = English() ? "Nothing could be unpacked from the archive " + archive + ": "
                                          : "압축 파일 " + archive + "에서 아무것도 풀지 못했습니다: ";
    // A find result of 0 means the box begins with this text; what follows it is not compared.
    EXPECT_EQ(m_dialogs.boxes[0].text.find(nothing + RunFailureText(ZipNotArchive)), 0u) << m_dialogs.boxes[0].text;
    // Nothing came out: no folder is opened, and the engine scans the file itself.
    EXPECT_TRUE(m_dialogs.shells.empty());
    EXPECT_EQ(form.Control(TForm1::Edit1).Caption(), archive);
    EXPECT_NE(EngineReportOnce(report).find("\"" + archive + "\""), std::string::npos);
    // The empty folder made for it is gone again, so a second Start scans the file too.
    EXPECT_FALSE(FolderExists(base + "\\Broken"));
    form.Control(TForm1::Edit1).SetCaption(archive);
    form.BitBtnStartClick();
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text.find(nothing), 0u) << m_dialogs.boxes[1].text;
    const std::string both = EngineReportOfScans(report, {archive, archive});
    // The inner search finds the first mention and the outer one goes on a character later, so the
    // archive must be named twice. If the first is missing, npos + 1 wraps to 0 and the outer
    // search fails as well.
    EXPECT_NE(both.find("\"" + archive + "\"", both.find("\"" + archive + "\"") + 1), std::string::npos) << both;

    const std::string notAProgram = base + "\\engine.exe";
    WriteAll(notAProgram, "not a program");
    // The target is a folder this time, so no unpacking gets in the way and the failure can come
    // only from starting the engine.
    form.Control(TForm1::Edit1).SetCaption(base);
    try {
        form.StartScan(notAProgram);
        // Reached only if StartScan returned normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const OzError& error) {
        EXPECT_EQ(std::string(error.what()).find(EngineNotStartedText(notAProgram, "")), 0u) << error.what();
    }
}

// Feeds reports to UnpackProgress by hand, with no archive. The function is not told which form to
// use, so the form must have been made first and its two counters set.
TEST_F(Form1Test, UnpackProgressShowsTheFileAndTheShareOfBytesWritten)
{
    TForm1& form = MakeForm();
    // Both are hidden by design. They are shown here so that the last report has something to
    // hide.
    form.Control(TForm1::Panel2).SetVisible(true);
    form.Control(TForm1::ProgressBar1).SetVisible(true);
    form.UnpackTotal = 4000;
    form.UnpackDone = 0;
    struct Step {
        int32_t status;
        int32_t value;
        const char* name;
        int position;
        const char* caption;
    };
    // The value repeats the status except for RepEntryWrite, where it is the number of bytes just
    // written. Of 4000 bytes, 2048 give 51 percent; 952 more make 3000, so 75; the last 1000 make
    // 100. A write of 0 bytes changes nothing. The caption names the file from its start report on
    // and is emptied by its done report, while the bar keeps its position between files.
    const Step steps[] = {
        {RepRunStart, RepRunStart, "C:\\Pack.zip", 0, ""},
        {RepEntryStart, RepEntryStart, "C:\\Pack\\first.txt", 0, "C:\\Pack\\first.txt"},
        {RepEntryWrite, 2048, "C:\\Pack\\first.txt", 51, "C:\\Pack\\first.txt"},
        {RepEntryWrite, 952, "C:\\Pack\\first.txt", 75, "C:\\Pack\\first.txt"},
        {RepEntryWrite, 0, "C:\\Pack\\first.txt", 75, "C:\\Pack\\first.txt"},
        {RepEntryDone, RepEntryDone, "C:\\Pack\\first.txt", 75, ""},
        {RepEntryStart, RepEntryStart, "C:\\Pack\\second.txt", 75, "C:\\Pack\\second.txt"},
        {RepEntryWrite, 1000, "C:\\Pack\\second.txt", 100, "C:\\Pack\\second.txt"},
        {RepEntryDone, RepEntryDone, "C:\\Pack\\second.txt", 100, ""},
    };
    for (const Step& step : steps) {
        TZipReport record{};
        // Copies at most kZipPathSize - 1 characters and always ends the text with a zero, so a
        // long name is cut and cannot overrun the record.
        lstrcpynA(record.Name, step.name, kZipPathSize);
        record.Status = step.status;
        UnpackProgress(step.value, &record);
        EXPECT_EQ(form.Control(TForm1::ProgressBar1).Position(), step.position) << step.name << " " << step.value;
        EXPECT_EQ(form.Control(TForm1::Panel1).Caption(), step.caption);
    }
    TZipReport done{};
    // The end of the run resets the bar to 0 and hides the row, leaving both ready for the next
    // archive.
    done.Status = RepRunDone;
    UnpackProgress(RepRunDone, &done);
    EXPECT_EQ(form.Control(TForm1::ProgressBar1).Position(), 0);
    EXPECT_FALSE(form.Control(TForm1::ProgressBar1).Visible());
    EXPECT_FALSE(form.Control(TForm1::Panel2).Visible());
}

// With a total of 0 there is no share to work out, and dividing by it must be avoided. The bytes
// are still counted; only the bar stays where it is.
TEST_F(Form1Test, AnArchiveThatDeclaresNoBytesLeavesTheBarAtZero)
{
    TForm1& form = MakeForm();
    form.UnpackTotal = 0;
    TZipReport record{};
    record.Status = RepEntryWrite;
    UnpackProgress(512, &record);
    EXPECT_EQ(form.UnpackDone, 512);
    EXPECT_EQ(form.Control(TForm1::ProgressBar1).Position(), 0);
}

TEST_F(Form1Test, APathTooLongForTheExtractionIsRefusedBeforeAnythingIsShown)
{
    TForm1& form = MakeForm();
    // 3 + 260 + 4 = 267 characters, above the limit of 254 that the message names.
    const std::string longPath = "C:\\" + std::string(260, 'p') + ".zip";
    try {
        form.UnpackArchive(longPath, "C:\\x");
        ADD_FAILURE() << "no error";
    } catch (const OzError& error) {
        EXPECT_EQ(error.what(), "The path '" + longPath + "' is longer than 254 characters");
    }
    // The length is checked before the progress row is shown, so a refused path leaves no empty
    // row behind.
    EXPECT_FALSE(form.Control(TForm1::Panel2).Visible());
}

// Sizes here are in 96 DPI pixels, like those of the first test.
TEST_F(Form1Test, SplashIsCentredWithoutBorderAndTheAboutBoxHasItsSize)
{
    TSplash splash;
    splash.Create();
    RECT client{};
    GetClientRect(splash.Handle(), &client);
    EXPECT_EQ(client.right, 415);
    EXPECT_EQ(client.bottom, 199);
    const RECT outer = splash.WindowRect();
    // Without a border the outer size equals the client size, so 415 and 199 can be used for
    // centring. On a screen 1024 wide, left is (1024 - 415) / 2 = 304 in whole pixels.
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 415) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 199) / 2);
    EXPECT_FALSE(GetWindowLongW(splash.Handle(), GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(Text(splash.Handle()), "Ozvik");

    TAboutBox about;
    about.Create();
    GetClientRect(about.Handle(), &client);
    EXPECT_EQ(client.right, 298);
    EXPECT_EQ(client.bottom, 218);
    EXPECT_EQ(Text(about.Handle()), "About");
    EXPECT_FALSE(IsWindowVisible(about.Handle())); // created, never shown
    const RECT ok = about.Control(TAboutBox::OKButton).BoundsRect();
    // Written as edges: the OK button's 120, 178 with its width of 65 and height of 33 gives 185
    // and 211.
    const RECT expected{120, 178, 185, 211};
    EXPECT_TRUE(EqualRect(&ok, &expected));
}

// Closing the splash holds the UI thread for 2 s, handling no message, and
// leaves the processor to others meanwhile.
TEST_F(Form1Test, TheSplashWaitsTwoSecondsHandlingNothingAndIdle)
{
    TSplash splash;
    splash.Create();
    ShowWindow(splash.Handle(), SW_SHOW);
    constexpr UINT kProbe = WM_APP + 7;
    // A message posted to the thread belongs to no window. Any message loop run during the wait
    // would take it off the queue, so finding it afterwards shows that none ran.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), kProbe, 0, 0));
    // Adds up the kernel and user time of this thread alone. FILETIME counts in steps of 100 ns,
    // so dividing by 10000 gives milliseconds.
    const auto cpu = [] {
        FILETIME created, ended, kernel, user;
        GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
        const auto ticks = [](const FILETIME& time) {
            return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime) / 10000;
        };
        return ticks(kernel) + ticks(user); // milliseconds
    };
    const ULONGLONG cpuBefore = cpu();
    const ULONGLONG before = GetTickCount64();
    // Blocks until the wait is over, so the readings on either side of it cover the whole of it.
    splash.Close();
    const ULONGLONG waited = GetTickCount64() - before;
    const ULONGLONG busy = cpu() - cpuBefore;
    EXPECT_GE(waited, 2000u);
    // Asleep it takes a few milliseconds; a busy wait takes most of the 2 s,
    // still hundreds of them on a machine whose other work leaves it a share.
    EXPECT_LT(busy, 250u) << "on the processor " << busy << " of " << waited << " ms";
    MSG probe;
    // The filter lets only the probe through, and PM_REMOVE takes it off the queue so that no
    // later test on this thread meets it.
    EXPECT_TRUE(PeekMessageW(&probe, nullptr, kProbe, kProbe, PM_REMOVE)); // still queued
}

} // namespace
