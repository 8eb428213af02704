#include "Browser.h"

#include "Com.h"
#include "Handles.h"
#include "Text.h"

#include <exdisp.h>
#include <oleauto.h>

namespace {

constexpr wchar_t kHostClass[] = L"AtlAxWin";
// The WebBrowser control, created by its ProgID in the ATL host window.
constexpr wchar_t kBrowserProgId[] = L"Shell.Explorer.2";

using AtlAxWinInitProc = BOOL(WINAPI*)();
using AtlAxGetControlProc = HRESULT(WINAPI*)(HWND, IUnknown**);

template <typename Proc> Proc Export(HMODULE module, const char* name)
{
    // A name the library does not export comes back as null, which the callers test before
    // calling.
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

bool TBrowserHost::Load()
{
    if (m_ready)
        return true;
    // A system library, from the system folder whatever lies beside the program.
    m_atl.Reset(LoadLibraryExW(L"atl.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!m_atl)
        return false;
    // AtlAxWinInit registers the AtlAxWin window class for this process.
    const auto init = Export<AtlAxWinInitProc>(m_atl.Get(), "AtlAxWinInit");
    m_ready = init != nullptr && init();
    return m_ready;
}

HWND TBrowserHost::Create(HWND parent, int id, const RECT& place, DWORD style)
{
    if (!Load())
        return nullptr;
    // The ATL host class reads the window text as the name of the control to create, so the ProgID
    // stands where a caption would.
    return CreateWindowExW(0, kHostClass, kBrowserProgId, style, place.left, place.top, place.right - place.left,
        place.bottom - place.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
        nullptr);
}

void TBrowserHost::Navigate(HWND browser, const std::string& url) const
{
    if (!m_ready || browser == nullptr)
        return;
    const auto getControl = Export<AtlAxGetControlProc>(m_atl.Get(), "AtlAxGetControl");
    ComPtr<IUnknown> control;
    if (getControl == nullptr || FAILED(getControl(browser, control.Out())) || control.Get() == nullptr)
        return;
    ComPtr<IWebBrowser2> webBrowser;
    if (FAILED(control->QueryInterface(IID_IWebBrowser2, webBrowser.OutVoid())))
        return;
    const SysString address(SysAllocString(Widen(url).c_str()));
    VARIANT empty;
    VariantInit(&empty);
    webBrowser->Navigate(address.Get(), &empty, &empty, &empty, &empty);
}
