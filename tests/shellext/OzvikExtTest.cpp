// The context-menu handler through COM, after the installer's registration
// of the built OzvikExt.dll: made by its class identifier, initialised with a
// data object that names files, its menu item, and the command line it
// starts, with a recording stand-in at the main program's path. The binary
// runs once in English and once in Korean. Built beside the 32-bit programs,
// it is the 64-bit test host of OzvikExt64.dll, which finds the 32-bit
// programs' installation.
#include "Com.h"
#include "Handles.h"
#include "InstallLayout.h"
#include "Registry.h"
#include "ShellRegistration.h"
#include "Text.h"
#include "WindowDriving.h"
#include "Z6.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr CLSID kClsid = {0x7C0A6FE0, 0xE972, 0x11d5, {0xAB, 0x74, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Where the handler finds the main program in the test's prefix, which has
// no installer's record: below Program Files as the shipped programs see it.
#ifdef OZVIK_BESIDE_32BIT_PROGRAMS
constexpr char kProgramFolder[] = "C:\\Program Files (x86)\\Ozvik";
#else
constexpr char kProgramFolder[] = "C:\\Program Files\\Ozvik";
#endif
const std::string kMainProgram = std::string(kProgramFolder) + "\\Ozvik.exe";

#ifdef OZVIK_BESIDE_32BIT_PROGRAMS
// 64-bit Windows names the folders of 32-bit programs in the 32-bit registry
// view. A 64-bit Wine prefix made where the kernel runs no 32-bit programs
// lacks these values (its 32-bit half was never set up): they are written as
// Windows has them.
void NameThe32BitFolders()
{
    const RegistryKey key = RegistryKey::OpenOrCreate(
        HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    if (key.ReadString("ProgramFilesDir").empty()) {
        key.WriteString("ProgramFilesDir", "C:\\Program Files (x86)");
        key.WriteString("CommonFilesDir", "C:\\Program Files (x86)\\Common Files");
    }
}
#endif

// The settings key in the registry view of the shipped programs.
RegistryKey Settings()
{
    return RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_ALL_ACCESS | ShippedProgramsView());
}

// The smallest data object Explorer hands a handler: the selected paths as CF_HDROP.
class DropDataObject final : public IDataObject {
public:
    explicit DropDataObject(std::vector<std::string> paths)
        : m_paths(std::move(paths))
    { }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataObject)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_references); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_references); } // lives on the stack

    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (format->cfFormat != CF_HDROP || (format->tymed & TYMED_HGLOBAL) == 0)
            return DV_E_FORMATETC;
        // DROPFILES, then each path with its terminator, then one more terminator.
        std::wstring list;
        for (const std::string& path : m_paths)
            list += Widen(path) + L'\0';
        list += L'\0';
        const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
        const HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        auto* drop = static_cast<DROPFILES*>(GlobalLock(global));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
        GlobalUnlock(global);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = global;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC* format) override
    {
        return format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::vector<std::string> m_paths;
    long m_references = 1;
};

class OzvikExtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef OZVIK_BESIDE_32BIT_PROGRAMS
        NameThe32BitFolders();
#endif
        RegisterShellExtension(BuildFile(OZVIK_EXT_DLL), RegistryView::Own);
        m_record = TempFolder() + "\\ozvik-ext-record.txt";
        DeleteFileW(Widen(m_record).c_str());
        SetEnvironmentVariableW(L"OZVIK_RECORD_FILE", Widen(m_record).c_str());
        CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
    }
    void TearDown() override
    {
        DeleteFileW(Widen(kMainProgram).c_str());
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik", ShippedProgramsView());
    }

    // The handler made by its class identifier and initialised with a selection.
    ComPtr<IContextMenu> Handler(const std::vector<std::string>& selection)
    {
        ComPtr<IShellExtInit> init;
        EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.OutVoid()), S_OK);
        ComPtr<IContextMenu> menu;
        if (!init.Get())
            return menu;
        DropDataObject data(selection);
        EXPECT_EQ(init->Initialize(nullptr, &data, nullptr), S_OK);
        EXPECT_EQ(init->QueryInterface(IID_IContextMenu, menu.OutVoid()), S_OK);
        return menu;
    }

    static void InstallRecorder()
    {
        ASSERT_TRUE(CopyFileW(Widen(BuildFile(OZVIK_RECORDER_EXE)).c_str(), Widen(kMainProgram).c_str(), FALSE));
    }

    // The recorded command lines, once the stand-in has written one (bounded wait).
    std::string Recorded() const
    {
        std::string text;
        for (int i = 0; i < 400 && text.empty(); ++i) {
            text = ReadAll(m_record);
            if (text.empty())
                Sleep(25);
        }
        return text;
    }

    static HRESULT Invoke(IContextMenu* menu, const char* verb, DWORD mask)
    {
        CMINVOKECOMMANDINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = mask;
        info.lpVerb = verb;
        info.nShow = SW_SHOWNORMAL;
        return menu->InvokeCommand(&info);
    }

    ComApartment m_apartment;
    std::string m_record;
};

TEST_F(OzvikExtTest, AddsOneItemInTheUsersLanguageOnAFileOrAFolder)
{
    const std::string expected = English() ? "Scan viruses with Ozvik" : "Ozvik로 바이러스 검사";
    for (const std::string& selected : {TempFolder() + "\\a file.txt", TempFolder()}) {
        ComPtr<IContextMenu> menu = Handler({selected});
        ASSERT_NE(menu.Get(), nullptr);
        const HMENU popup = CreatePopupMenu();
        AppendMenuW(popup, MF_STRING, 1, L"Open");
        const HRESULT added = menu->QueryContextMenu(popup, 0, 100, 200, CMF_NORMAL);
        EXPECT_EQ(added, MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1)) << selected;
        ASSERT_EQ(GetMenuItemCount(popup), 2);
        wchar_t text[128] = {};
        GetMenuStringW(popup, 0, text, 128, MF_BYPOSITION);
        EXPECT_EQ(Narrow(text), expected);
        EXPECT_EQ(GetMenuItemID(popup, 0), 100u);

        // The shell asking for the default action only gets nothing.
        const HMENU defaults = CreatePopupMenu();
        EXPECT_EQ(menu->QueryContextMenu(defaults, 0, 100, 200, CMF_DEFAULTONLY), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0));
        EXPECT_EQ(GetMenuItemCount(defaults), 0);
        DestroyMenu(defaults);
        DestroyMenu(popup);
    }
}

TEST_F(OzvikExtTest, ChoosingTheItemStartsTheMainProgramWithTheFirstSelectedPathQuoted)
{
    InstallRecorder();
    const struct {
        const char* what;
        std::vector<std::string> selection;
        const char* verb;
        std::string argument;
    } cases[] = {
        {"a file with blanks, by offset", {"C:\\Scan me\\a b.txt"}, MAKEINTRESOURCEA(0), "\"C:\\Scan me\\a b.txt\""},
        {"a drive root, by verb", {"C:\\"}, "OzvikScan", "\"C:\\\""},
        {"a Korean folder", {"C:\\검사 폴더"}, MAKEINTRESOURCEA(0), "\"C:\\검사 폴더\""},
        {"several items: the first", {"C:\\first", "C:\\second"}, MAKEINTRESOURCEA(0), "\"C:\\first\""},
    };
    for (const auto& c : cases) {
        DeleteFileW(Widen(m_record).c_str());
        ComPtr<IContextMenu> menu = Handler(c.selection);
        ASSERT_NE(menu.Get(), nullptr);
        const HMENU popup = CreatePopupMenu();
        menu->QueryContextMenu(popup, 0, 1, 10, CMF_NORMAL);
        DestroyMenu(popup);
        // Without a user interface: a failed start returns instead of waiting in a box.
        EXPECT_EQ(Invoke(menu.Get(), c.verb, CMIC_MASK_FLAG_NO_UI), S_OK) << c.what;
        const std::string line = Recorded();
        // The program's own path, then one blank and the one argument.
        EXPECT_EQ(line, "\"" + kMainProgram + "\" " + c.argument + "\n") << c.what;
    }
    ComPtr<IContextMenu> menu = Handler({"C:\\x"});
    EXPECT_EQ(Invoke(menu.Get(), MAKEINTRESOURCEA(1), 0), E_INVALIDARG); // not our item
    EXPECT_EQ(Invoke(menu.Get(), "open", 0), E_INVALIDARG);
}

TEST_F(OzvikExtTest, TheItemStartsTheMainProgramWhereTheInstallerRecordedIt)
{
    const std::string folder = TempFolder() + "\\Ozvik elsewhere";
    CreateDirectoryW(Widen(folder).c_str(), nullptr);
    const std::string program = folder + "\\Ozvik.exe";
    ASSERT_TRUE(CopyFileW(Widen(BuildFile(OZVIK_RECORDER_EXE)).c_str(), Widen(program).c_str(), FALSE));
    Settings().WriteString("Path", program);
    ComPtr<IContextMenu> menu = Handler({"C:\\x"});
    ASSERT_NE(menu.Get(), nullptr);
    EXPECT_EQ(Invoke(menu.Get(), MAKEINTRESOURCEA(0), CMIC_MASK_FLAG_NO_UI), S_OK);
    EXPECT_EQ(Recorded(), "\"" + program + "\" \"C:\\x\"\n");
    DeleteFileW(Widen(program).c_str());
    RemoveDirectoryW(Widen(folder).c_str());
}

TEST_F(OzvikExtTest, AMissingMainProgramIsSaidWithEntrySix)
{
    DeleteFileW(Widen(kMainProgram).c_str());
    ComPtr<IContextMenu> menu = Handler({"C:\\x"});
    ASSERT_NE(menu.Get(), nullptr);
    EXPECT_TRUE(FAILED(Invoke(menu.Get(), MAKEINTRESOURCEA(0), CMIC_MASK_FLAG_NO_UI)));

    // With a user interface: the box with entry 6, answered from another
    // thread once it shows: an OK posted as soon as the window existed was
    // once seen to leave the box waiting.
    std::atomic<bool> done{false};
    std::vector<std::string> shown;
    std::thread answer([&] { shown = AnswerBoxesUntil(GetCurrentProcessId(), [&] { return done.load(); }); });
    EXPECT_TRUE(FAILED(Invoke(menu.Get(), MAKEINTRESOURCEA(0), 0)));
    done = true;
    answer.join();
    EXPECT_EQ(shown, std::vector<std::string>{English() ? "Can not execute Ozvik." : "Ozvik를 실행시킬 수 없습니다."});
}

TEST_F(OzvikExtTest, TheServerExportsWhatComNeedsAndUnloadsWhenNothingLives)
{
    const LibraryHandle library(LoadLibraryW(Widen(BuildFile(OZVIK_EXT_DLL)).c_str()));
    ASSERT_TRUE(library);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    const auto getClassObject
        = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(library.Get(), "DllGetClassObject")));
    const auto canUnloadNow
        = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(library.Get(), "DllCanUnloadNow")));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(GetProcAddress(library.Get(), "DllRegisterServer"), nullptr);

    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(CLSID_ShellLink, IID_IClassFactory, factory.OutVoid()), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(kClsid, IID_IClassFactory, factory.OutVoid()), S_OK);
    ComPtr<IContextMenu> menu;
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&factory), IID_IContextMenu, menu.OutVoid()),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersistFile, menu.OutVoid()), E_NOINTERFACE);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, menu.OutVoid()), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    menu = ComPtr<IContextMenu>();
    factory = ComPtr<IClassFactory>();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

} // namespace
