#include "DisplayScale.h"

namespace {

// The per-monitor calls of Windows 10, taken from user32, which every
// program of ours has loaded already: GetModuleHandle finds it in the system
// folder, where it was loaded from, and searches nothing.
struct DpiCalls {
    UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
    UINT(WINAPI* dpiForSystem)() = nullptr;
    BOOL(WINAPI* adjustForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
};

template <typename Function> void Find(HMODULE user32, const char* name, Function& function)
{
    if (user32 != nullptr)
        function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

const DpiCalls& Calls()
{
    static const DpiCalls calls = [] {
        DpiCalls found;
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        Find(user32, "GetDpiForWindow", found.dpiForWindow);
        Find(user32, "GetDpiForSystem", found.dpiForSystem);
        Find(user32, "AdjustWindowRectExForDpi", found.adjustForDpi);
        return found;
    }();
    return calls;
}

UINT DeviceDpi(HWND window)
{
    const HDC dc = GetDC(window);
    const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc != nullptr)
        ReleaseDC(window, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

} // namespace

int ScaledForDpi(int value, UINT dpi)
{
    return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

UINT WindowDpi(HWND window)
{
    const UINT dpi = Calls().dpiForWindow != nullptr ? Calls().dpiForWindow(window) : 0;
    return dpi != 0 ? dpi : DeviceDpi(window);
}

UINT SystemDpi()
{
    const UINT dpi = Calls().dpiForSystem != nullptr ? Calls().dpiForSystem() : 0;
    return dpi != 0 ? dpi : DeviceDpi(nullptr);
}

void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi)
{
    if (Calls().adjustForDpi == nullptr || !Calls().adjustForDpi(&rect, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}
