#include "Splashfm.h"

#include <vector>

namespace {

const TFormSpec kSplash = {
    "Splash",
    "Ozvik",
    415,
    199,
    kTeal,
    {L"MS Sans Serif", 11, DEFAULT_CHARSET, false, kWindowText},
    TBorderStyle::None,
    0,
    false,
    TPosition::Default,
};

const TFontSpec kMakerFont = {L"Georgia", 107, DEFAULT_CHARSET, false, kWindowText};
const TFontSpec kProductFont = {L"Times New Roman", 60, DEFAULT_CHARSET, true, kYellow};

} // namespace

// Label2 is drawn over Label1.
// clang-format off
const std::vector<TControlSpec> TSplashRows::kControls = {
//   id      name      kind                 parent     left top w    h    text      font           color         flags          tab hint     popup    ime
    {Label1, "Label1", TControlKind::Label, kNoParent, 57,  28, 301, 122, "Dorvex", &kMakerFont,   kParentColor, cfNone,        -1, nullptr, kNoMenu, nullptr},
    {Label2, "Label2", TControlKind::Label, kNoParent, 131, 81, 167, 68,  "Ozvik",  &kProductFont, kParentColor, cfTransparent, -1, nullptr, kNoMenu, nullptr},
};
// clang-format on

namespace {

constexpr DWORD kSplashWaitMs = 2000;

} // namespace

TSplash::TSplash()
    : TFormOf(kSplash, kControls)
{ }

void TSplash::FormCreate()
{
    // Centred with the outer size; integer division rounds toward zero.
    const RECT bounds = WindowRect();
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    SetWindowPos(Handle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
        (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TSplash::FormClose()
{
    // The UI thread sleeps: the splash stays as painted and no message is
    // handled, and the processor is free. The elapsed time is taken modulo
    // 2^32, so a tick count that wraps during the wait does not cut it short.
    const DWORD start = GetTickCount();
    for (DWORD elapsed = 0; elapsed < kSplashWaitMs; elapsed = GetTickCount() - start)
        Sleep(kSplashWaitMs - elapsed);
}
