/*
 * Holds the table that says how each kind of control is made, styled and listened to. A TControl
 * finds its row through ControlClassOf, calls makeWindow with a WindowRequest, then afterCreate,
 * and later hands notifications to notified. A null function means the kind has no such step. Rows
 * are found by indexing with the kind, so their order matters and is checked at compile time.
 */
#include "ControlClasses.h"

#include "Application.h"
#include "Browser.h"

#include <commctrl.h>
#include <imm.h>

#include <iterator>
#include <stdexcept>
#include <string>

namespace {

constexpr wchar_t kPanelClass[] = L"OzvikPanel";

HWND MakeSystemWindow(const WindowRequest& request)
{
    // For a child window the menu argument carries the control id, which comes back in WM_COMMAND.
    // request.param arrives in WM_NCCREATE as lpCreateParams, where PanelWindowProc picks up its
    // TControl.
    return CreateWindowExW(request.exStyle, request.windowClass, request.text, request.style, request.place.left,
        request.place.top, request.place.right - request.place.left, request.place.bottom - request.place.top,
        request.parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(request.id)), GetModuleHandleW(nullptr),
        request.param);
}

void RegisterPanelClass()
{
    // The static makes the registration run once, since a second one under the same name would
    // fail. The outcome is kept too: after a failure every later panel throws as well.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = PanelWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.lpszClassName = kPanelClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered)
        throw std::runtime_error("Cannot register the panel window class");
}

HWND MakePanelWindow(const WindowRequest& request)
{
    RegisterPanelClass();
    return MakeSystemWindow(request);
}

// The host supplies its own class and text, so only place, parent, id and style are used. A null
// result is allowed: CreateWindowIn then leaves the control without a window.
HWND MakeBrowserWindow(const WindowRequest& request)
{
    TBrowserHost* host = Application.BrowserHost();
    return host != nullptr ? host->Create(request.parent, request.id, request.place, request.style) : nullptr;
}

// With the range 0 to 100 a position reads as a percentage. The unnamed tick argument is there
// only to fit afterCreate.
void SetProgressRange(HWND window, bool)
{
    SendMessageW(window, PBM_SETRANGE32, 0, 100);
    SendMessageW(window, PBM_SETSTEP, 2, 0);
}

bool PressedByClick(const TControlSpec&, WORD code)
{
    return code == BN_CLICKED;
}

// An edit box that asks for an input method by name switches the thread's
// keyboard to it when it gets the focus, where the system has one so described.
bool SwitchInputMethodOnFocus(const TControlSpec& spec, WORD code)
{
    if (code != EN_SETFOCUS || spec.imeName == nullptr)
        return false;
    HKL layouts[32];
    // At most 32 layouts are looked at; count says how many entries were filled.
    const int count = GetKeyboardLayoutList(32, layouts);
    for (int i = 0; i < count; ++i) {
        wchar_t description[128] = {};
        // A layout without an input method description yields length 0 and is passed over. The
        // names must match exactly, including case.
        if (ImmGetDescriptionW(layouts[i], description, 128) > 0 && std::wstring(description) == spec.imeName)
            ActivateKeyboardLayout(layouts[i], 0);
    }
    // Getting the focus is not a press, so the form must not run a click for it.
    return false;
}

// One row per control kind, in TControlKind's order.
// clang-format off
constexpr TControlClass kControlClasses[] = {
//   kind                       make window        class           traits                    style            exStyle               flag       flag style         after create      notified
    {TControlKind::Panel,       MakePanelWindow,   kPanelClass,    ctContainer,              WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,  cfNone,    0,                 nullptr,          nullptr},
    {TControlKind::Button,      MakeSystemWindow,  L"BUTTON",      ctText | ctPushButton,    BS_PUSHBUTTON,   0,                    cfDefault, BS_DEFPUSHBUTTON,  nullptr,          PressedByClick},
    {TControlKind::Edit,        MakeSystemWindow,  L"EDIT",        ctText | ctEdited,        ES_AUTOHSCROLL,  WS_EX_CLIENTEDGE,     cfNone,    0,                 nullptr,          SwitchInputMethodOnFocus},
    {TControlKind::CheckBox,    MakeSystemWindow,  L"BUTTON",      ctText | ctCheckable,     BS_AUTOCHECKBOX, 0,                    cfNone,    0,                 TickCheckBox,     nullptr},
    {TControlKind::Label,       nullptr,           nullptr,        ctNone,                   0,               0,                    cfNone,    0,                 nullptr,          nullptr},
    {TControlKind::ProgressBar, MakeSystemWindow,  PROGRESS_CLASSW, ctNone,                  0,               0,                    cfSmooth,  PBS_SMOOTH,        SetProgressRange, nullptr},
    {TControlKind::Browser,     MakeBrowserWindow, nullptr,        ctNone,                   0,               0,                    cfNone,    0,                 nullptr,          nullptr},
};
// clang-format on

constexpr bool RowsFollowTheKinds()
{
    // Finds a missing or swapped row while compiling. The last test relies on Browser being the
    // final kind: its value 6 plus 1 gives the 7 rows.
    for (size_t i = 0; i < std::size(kControlClasses); ++i) {
        if (static_cast<size_t>(kControlClasses[i].kind) != i)
            return false;
    }
    return std::size(kControlClasses) == static_cast<size_t>(TControlKind::Browser) + 1;
}
static_assert(RowsFollowTheKinds(), "one class row per control kind, in the kinds' order");

} // namespace

const TControlClass& ControlClassOf(TControlKind kind)
{
    // There is no range check, so kind must be one of the enumerators. The row lives as long as
    // the program, and callers may keep the reference.
    return kControlClasses[static_cast<size_t>(kind)];
}

void TickCheckBox(HWND window, bool checked)
{
    SendMessageW(window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
