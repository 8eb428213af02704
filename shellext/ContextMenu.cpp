#include "ContextMenu.h"

#include "Com.h"
#include "InstallLayout.h"
#include "OzLang.h"
#include "ShellStart.h"
#include "Text.h"

#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <new>

namespace {

std::atomic<long> g_moduleReferences{0};

// The one item's offset from the first command identifier the shell gave.
constexpr UINT kScanCommand = 0;

// A storage medium the data object handed out, released with it.
class Medium {
public:
    Medium() = default;
    ~Medium() { ReleaseStgMedium(&m_medium); }
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;
    STGMEDIUM* Out() { return &m_medium; }
    HGLOBAL Global() const { return m_medium.hGlobal; }

private:
    STGMEDIUM m_medium{};
};

// The first path of a CF_HDROP selection, or empty.
std::wstring FirstDroppedPath(IDataObject* selection)
{
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    Medium medium;
    if (FAILED(selection->GetData(&format, medium.Out())))
        return {};
    const auto drop = static_cast<HDROP>(GlobalLock(medium.Global()));
    if (drop == nullptr)
        return {};
    std::wstring path;
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    if (length > 0) {
        path.assign(length + 1, L'\0');
        path.resize(DragQueryFileW(drop, 0, path.data(), length + 1));
    }
    GlobalUnlock(medium.Global());
    return path;
}

// Whether the invocation names our item: by offset, or by verb in ANSI or Unicode.
bool NamesScanCommand(const CMINVOKECOMMANDINFO* info)
{
    const bool unicode = info->cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (info->fMask & CMIC_MASK_UNICODE) != 0;
    if (unicode) {
        const auto* extended = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(info);
        if (IS_INTRESOURCE(extended->lpVerbW))
            return LOWORD(reinterpret_cast<UINT_PTR>(extended->lpVerbW)) == kScanCommand;
        return Narrow(extended->lpVerbW) == kScanVerb;
    }
    if (IS_INTRESOURCE(info->lpVerb))
        return LOWORD(reinterpret_cast<UINT_PTR>(info->lpVerb)) == kScanCommand;
    return std::strcmp(info->lpVerb, kScanVerb) == 0;
}

// Copies text into the caller's buffer of size characters, cut to fit.
template <typename Char> HRESULT CopyCommandString(const std::basic_string<Char>& text, Char* buffer, UINT size)
{
    if (buffer == nullptr || size == 0)
        return E_INVALIDARG;
    const size_t count = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), count * sizeof(Char));
    buffer[count] = Char{};
    return S_OK;
}

} // namespace

std::wstring ScanParameters(const std::wstring& path)
{
    return L"\"" + path + L"\"";
}

long LiveModuleReferences()
{
    return g_moduleReferences.load();
}

void AddModuleReference()
{
    ++g_moduleReferences;
}

void ReleaseModuleReference()
{
    --g_moduleReferences;
}

TContextMenu::TContextMenu()
{
    AddModuleReference();
}

TContextMenu::~TContextMenu()
{
    ReleaseModuleReference();
}

STDMETHODIMP TContextMenu::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellExtInit))
        *object = static_cast<IShellExtInit*>(this);
    else if (IsEqualIID(riid, IID_IContextMenu))
        *object = static_cast<IContextMenu*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) TContextMenu::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

STDMETHODIMP_(ULONG) TContextMenu::Release()
{
    const LONG left = InterlockedDecrement(&m_references);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP TContextMenu::Initialize(PCIDLIST_ABSOLUTE, IDataObject* selection, HKEY)
{
    return ComBoundary([&]() -> HRESULT {
        if (selection == nullptr)
            return E_INVALIDARG;
        m_path = FirstDroppedPath(selection);
        // Without a file-system path (a printer, the recycle bin) there is nothing to scan: no item.
        return m_path.empty() ? E_FAIL : S_OK;
    });
}

STDMETHODIMP TContextMenu::QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand, UINT flags)
{
    return ComBoundary([&]() -> HRESULT {
        // The default action alone was asked for, or there is no room: add nothing.
        if ((flags & CMF_DEFAULTONLY) != 0 || firstCommand + kScanCommand > lastCommand)
            return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 0);
        const std::wstring text = Widen(Message(MessageId::ScanWithOzvik));
        if (!InsertMenuW(menu, index, MF_BYPOSITION | MF_STRING, firstCommand + kScanCommand, text.c_str()))
            return HRESULT_FROM_WIN32(GetLastError());
        // The code part tells the shell how many identifiers were used.
        return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, kScanCommand + 1);
    });
}

STDMETHODIMP TContextMenu::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    return ComBoundary([&]() -> HRESULT {
        if (info == nullptr || info->cbSize < sizeof(CMINVOKECOMMANDINFO))
            return E_INVALIDARG;
        if (!NamesScanCommand(info) || m_path.empty())
            return E_INVALIDARG;
        return StartScan(info->hwnd, (info->fMask & CMIC_MASK_FLAG_NO_UI) != 0);
    });
}

HRESULT TContextMenu::StartScan(HWND owner, bool quiet) const
{
    // The main program of the installation, as recorded; the 64-bit handler
    // reads the record of the 32-bit programs (see InstallLayout).
    const DWORD error = StartThroughShell(
        {owner, "", InstalledLayout().MainProgram(), Narrow(ScanParameters(m_path)), SW_SHOWNORMAL});
    if (error == 0)
        return S_OK;
    if (!quiet)
        MessageBoxW(owner, Widen(Message(MessageId::CannotExecute)).c_str(), L"Ozvik", MB_OK | MB_ICONERROR);
    return HRESULT_FROM_WIN32(error);
}

STDMETHODIMP TContextMenu::GetCommandString(UINT_PTR command, UINT type, UINT*, CHAR* name, UINT size)
{
    return ComBoundary([&]() -> HRESULT {
        if (command != kScanCommand)
            return E_INVALIDARG;
        switch (type) {
        case GCS_VALIDATEA:
        case GCS_VALIDATEW:
            return S_OK;
        case GCS_VERBA:
            return CopyCommandString(std::string(kScanVerb), name, size);
        case GCS_VERBW:
            return CopyCommandString(Widen(kScanVerb), reinterpret_cast<wchar_t*>(name), size);
        case GCS_HELPTEXTW:
            return CopyCommandString(Widen(Message(MessageId::ScanWithOzvik)), reinterpret_cast<wchar_t*>(name), size);
        default:
            return E_NOTIMPL;
        }
    });
}

STDMETHODIMP TContextMenuFactory::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

// The factory is one static object: its references keep the module loaded.
STDMETHODIMP_(ULONG) TContextMenuFactory::AddRef()
{
    AddModuleReference();
    return 2;
}

STDMETHODIMP_(ULONG) TContextMenuFactory::Release()
{
    ReleaseModuleReference();
    return 1;
}

STDMETHODIMP TContextMenuFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    return ComBoundary([&]() -> HRESULT {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        InitMessages();
        auto* menu = new TContextMenu();
        const HRESULT result = menu->QueryInterface(riid, object);
        menu->Release();
        return result;
    });
}

STDMETHODIMP TContextMenuFactory::LockServer(BOOL lock)
{
    if (lock)
        AddModuleReference();
    else
        ReleaseModuleReference();
    return S_OK;
}
