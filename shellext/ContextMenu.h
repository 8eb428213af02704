#pragma once
// The context-menu handler of OzvikExt.dll: on a file or folder chosen in
// Explorer it adds one item (message-table entry 5, "Scan viruses with
// Ozvik"); choosing it starts the main program with the selected path as its
// one argument. With several items selected, the first is scanned.
#include <shlobj.h>

#include <string>

// {7C0A6FE0-E972-11d5-AB74-444553540000}, as the installer registers it.
inline constexpr CLSID kContextMenuClsid
    = {0x7C0A6FE0, 0xE972, 0x11d5, {0xAB, 0x74, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The item's language-independent verb, for callers that invoke by name.
inline constexpr char kScanVerb[] = "OzvikScan";

// The main program's arguments for a path: the path in double quotes. The
// main program takes a quoted stretch as one argument and gives a backslash
// no meaning of its own, so a drive root "C:\" needs nothing more.
std::wstring ScanParameters(const std::wstring& path);

// Objects and server locks alive in the module; DllCanUnloadNow asks for 0.
long LiveModuleReferences();
void AddModuleReference();
void ReleaseModuleReference();

class TContextMenu final : public IShellExtInit, public IContextMenu {
public:
    TContextMenu();
    ~TContextMenu();
    TContextMenu(const TContextMenu&) = delete;
    TContextMenu& operator=(const TContextMenu&) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IShellExtInit: takes the first file-system path of the selection.
    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* selection, HKEY progIdKey) override;
    // IContextMenu
    STDMETHODIMP QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand, UINT flags) override;
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    STDMETHODIMP GetCommandString(UINT_PTR command, UINT type, UINT* reserved, CHAR* name, UINT size) override;

private:
    HRESULT StartScan(HWND owner, bool quiet) const;

    LONG m_references = 1;
    std::wstring m_path;
};

class TContextMenuFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;
};
