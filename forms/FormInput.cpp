// What the user does on a form besides painting and closing: menus and
// context menus, commands from the controls, the dialog keys, and tooltips.
#include "Form.h"

#include "Application.h"
#include "Handles.h"
#include "Text.h"

#include <commctrl.h>

#include <stdexcept>

namespace {

constexpr int kFirstMenuId = 1000; // control ids lie below

} // namespace

size_t TForm::MenuItem(int id) const
{
    if (id < 0 || id >= static_cast<int>(m_menuSpecs.size()))
        throw std::logic_error("No menu item " + std::to_string(id) + " on " + m_spec.name);
    return static_cast<size_t>(id);
}

std::string TForm::MenuItemCaptionAt(int id) const
{
    return m_menuCaptions[MenuItem(id)];
}

void TForm::SetMenuItemCaptionAt(int id, const std::string& text)
{
    m_menuCaptions[MenuItem(id)] = text;
}

void TForm::PopupAt(int menu, POINT screenPoint)
{
    const MenuHandle popup(CreatePopupMenu());
    for (size_t i = 0; i < m_menuSpecs.size(); ++i) {
        if (menu == m_menuSpecs[i].menu)
            AppendMenuW(popup.Get(), MF_STRING, static_cast<UINT_PTR>(kFirstMenuId + static_cast<int>(i)),
                Widen(m_menuCaptions[i]).c_str());
    }
    // The chosen item is returned rather than posted, so its click runs here.
    const int chosen = TrackPopupMenu(popup.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, screenPoint.x,
                           screenPoint.y, 0, m_handle, nullptr)
        - kFirstMenuId;
    if (chosen >= 0 && chosen < static_cast<int>(m_menuSpecs.size()))
        MenuItemClick(chosen);
}

bool TForm::HandleDialogKey(MSG& msg)
{
    if (m_handle == nullptr)
        return false;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        // Enter presses the focused push button, and from anywhere else the
        // default button.
        const TControl* pressed = m_controls.ByHandle(GetFocus());
        if (pressed == nullptr || !pressed->IsPushButton())
            pressed = m_controls.DefaultButton();
        if (pressed == nullptr)
            return false;
        const int id = pressed->Spec().id;
        Application.Guard([&] { ControlClick(id); });
        return true;
    }
    return IsDialogMessageW(m_handle, &msg) != FALSE;
}

void TForm::ContextMenu(HWND window, LPARAM lParam)
{
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (point.x == -1 && point.y == -1)
        return; // from the keyboard: no place to look at
    const TControl* windowed = m_controls.ByHandle(window);
    const TControl* target = windowed;
    if (window == m_handle || (windowed != nullptr && windowed->IsContainer())) {
        // Labels have no window: find the one under the point.
        POINT client = point;
        ScreenToClient(window, &client);
        if (const TControl* label = m_controls.Under(windowed, client))
            target = label;
    }
    if (target != nullptr && target->Spec().popupMenu != kNoMenu)
        PopupAt(target->Spec().popupMenu, point);
}

void TForm::LabelClick(LPARAM lParam)
{
    // Labels have no window: the form sees the click and finds the label under it.
    const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    const TControl* label = m_controls.Under(nullptr, point);
    if (label != nullptr && label->Spec().kind == TControlKind::Label)
        ControlClick(label->Spec().id);
}

void TForm::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const TControl* control = m_controls.ByHandle(reinterpret_cast<HWND>(lParam));
    if (control != nullptr && control == m_controls.ById(LOWORD(wParam)) && control->Notified(HIWORD(wParam)))
        ControlClick(control->Spec().id);
}

void TForm::CreateTooltips()
{
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_handle, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_tooltip == nullptr)
        return;
    for (size_t i = 0; i < m_controls.Size(); ++i) {
        const TControl& control = m_controls.At(i);
        if (control.Spec().hint == nullptr)
            continue;
        std::wstring hint = Widen(control.Spec().hint);
        TTTOOLINFOW tool{};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.uFlags = TTF_SUBCLASS;
        tool.lpszText = hint.data();
        if (control.Handle() != nullptr) {
            tool.uFlags |= TTF_IDISHWND;
            tool.hwnd = m_handle;
            tool.uId = reinterpret_cast<UINT_PTR>(control.Handle());
        } else {
            // A label has no window: the tool is its place in the container.
            tool.hwnd = control.Parent() != nullptr ? control.Parent()->Handle() : m_handle;
            tool.uId = i;
            tool.rect = control.BoundsRect();
        }
        SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    Application.AddTooltip(m_tooltip);
}
