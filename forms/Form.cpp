#include "Form.h"

#include "Application.h"
#include "DisplayScale.h"
#include "Paint.h"
#include "Text.h"

#include <stdexcept>

namespace {

constexpr wchar_t kFormClass[] = L"OzvikForm";

// The static result is worked out on the first call only, so one registration serves all forms,
// and a failed one makes every later call throw as well.
void RegisterFormClass(WNDPROC windowProc)
{
    static const bool registered = [windowProc] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        if (windowClass.hIcon == nullptr)
            windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.lpszClassName = kFormClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered)
        throw std::runtime_error("Cannot register the form window class");
}

} // namespace

TForm::TForm(const TFormSpec& spec, std::vector<TControlSpec> controls, std::vector<TMenuItemSpec> menus)
    : m_spec(spec)
    , m_controls(*this, std::move(controls))
    , m_menuSpecs(std::move(menus))
    , m_caption(spec.caption != nullptr ? spec.caption : "")
{
    for (const TMenuItemSpec& item : m_menuSpecs) {
        if (item.id != static_cast<int>(m_menuCaptions.size()))
            throw std::logic_error(
                std::string("The menu item ") + item.name + " is not at its place " + std::to_string(item.id));
        m_menuCaptions.emplace_back(item.text);
    }
}

// Destroying the window here still sends WM_DESTROY through the window procedure, so OnDestroy
// runs, but FormClose does not: only WM_CLOSE leads to it.
TForm::~TForm()
{
    if (m_handle != nullptr)
        DestroyWindow(m_handle);
    Application.RemoveForm(this);
}

DWORD TForm::Style() const
{
    switch (m_spec.border) {
    case TBorderStyle::Single:
        return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | (m_spec.minimizeBox ? WS_MINIMIZEBOX : 0);
    case TBorderStyle::Dialog:
        return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME;
    case TBorderStyle::None:
        break;
    }
    return WS_POPUP | WS_CLIPCHILDREN;
}

DWORD TForm::ExStyle() const
{
    return WS_EX_CONTROLPARENT | (m_spec.border == TBorderStyle::Dialog ? WS_EX_DLGMODALFRAME : 0);
}

int TForm::BorderWidth() const
{
    return ScaledForDpi(m_spec.borderWidth, m_dpi);
}

SIZE TForm::OuterSize(UINT dpi) const
{
    if (m_spec.outerWidth != 0)
        return SIZE{ScaledForDpi(m_spec.outerWidth, dpi), ScaledForDpi(m_spec.outerHeight, dpi)};
    // The outer size that gives the exact client area, the extra border
    // width included on each side.
    const int border = ScaledForDpi(m_spec.borderWidth, dpi);
    RECT outer{
        0, 0, ScaledForDpi(m_spec.clientWidth, dpi) + 2 * border, ScaledForDpi(m_spec.clientHeight, dpi) + 2 * border};
    AdjustWindowRectForDpi(outer, Style(), ExStyle(), dpi);
    return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

void TForm::Create(HWND ownerWindow)
{
    if (m_handle != nullptr)
        throw std::logic_error(std::string("The window is open already: ") + m_spec.name);
    RegisterFormClass(WindowProc);
    // A new window starts on the primary monitor; one that the system puts
    // on a monitor of another DPI is laid out for that below.
    m_dpi = SystemDpi();
    const SIZE outer = OuterSize(m_dpi);
    const int width = outer.cx;
    const int height = outer.cy;
    int left = CW_USEDEFAULT;
    int top = CW_USEDEFAULT;
    if (m_spec.position == TPosition::ScreenCenter) {
        left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    } else if (m_spec.border == TBorderStyle::None) {
        left = top = 0; // pop-ups have no default place
    }
    m_closing = false;
    m_modalResult = 0;
    m_handle = CreateWindowExW(ExStyle(), kFormClass, Widen(m_caption).c_str(), Style(), left, top, width, height,
        ownerWindow, nullptr, GetModuleHandleW(nullptr), this);
    if (m_handle == nullptr)
        throw std::runtime_error("Cannot create the window " + std::string(m_spec.name));
    if (const UINT dpi = WindowDpi(m_handle); dpi != m_dpi) {
        m_dpi = dpi;
        const SIZE size = OuterSize(dpi);
        SetWindowPos(m_handle, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_font = MakeFont(m_spec.font, m_dpi);
    Application.AddForm(this);
    m_controls.CreateWindows(m_handle);
    CreateTooltips();
    Application.Guard([this] { FormCreate(); });
}

void TForm::Show()
{
    if (m_handle == nullptr || IsWindowVisible(m_handle))
        return;
    Application.Guard([this] { FormShow(); });
    if (m_handle == nullptr)
        return; // FormShow closed the form
    ShowWindow(m_handle, SW_SHOW);
    UpdateWindow(m_handle);
    if (const HWND first = GetNextDlgTabItem(m_handle, nullptr, FALSE))
        ::SetFocus(first);
}

int TForm::ShowModal()
{
    if (m_handle == nullptr)
        return 0;
    const HWND owner = GetWindow(m_handle, GW_OWNER);
    // Only an owner that is enabled now is disabled and remembered, so closing this form does not
    // enable a window that something else had disabled.
    if (owner != nullptr && IsWindowEnabled(owner)) {
        m_modalOwner = owner;
        EnableWindow(owner, FALSE);
    }
    Show();
    Application.RunWhileOpen(*this);
    ReleaseOwner();
    return m_modalResult;
}

void TForm::EndModal(int result)
{
    // Stored first, because Close sends WM_CLOSE and the whole closing runs before that call
    // returns.
    m_modalResult = result;
    Close();
}

void TForm::ReleaseOwner()
{
    // Before the form's window goes, so that activation returns to the owner.
    if (m_modalOwner != nullptr)
        EnableWindow(m_modalOwner, TRUE);
    m_modalOwner = nullptr;
}

void TForm::Close()
{
    if (m_handle != nullptr)
        SendMessageW(m_handle, WM_CLOSE, 0, 0);
}

TControl& TForm::ControlAt(int id) const
{
    if (TControl* control = m_controls.Row(id))
        return *control;
    throw std::logic_error("No control " + std::to_string(id) + " on " + m_spec.name);
}

void TForm::SetCaption(const std::string& text)
{
    m_caption = text;
    if (m_handle != nullptr)
        SetWindowTextW(m_handle, Widen(text).c_str());
}

RECT TForm::WindowRect() const
{
    RECT bounds{};
    GetWindowRect(m_handle, &bounds);
    return bounds;
}

void TForm::OnDpiChanged(UINT dpi, const RECT& suggested)
{
    m_dpi = dpi;
    m_font = MakeFont(m_spec.font, dpi);
    m_controls.Rescale();
    SetWindowPos(m_handle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
        suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // The labels and the extra border are drawn by the form and its panels.
    RedrawWindow(m_handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void TForm::SetTop(int top)
{
    const RECT bounds = WindowRect();
    SetWindowPos(m_handle, nullptr, bounds.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Windows uses the brush from a WM_CTLCOLOR message after the handler has returned, so brushes are
// kept in the map, one for each colour, and not deleted after use.
HBRUSH TForm::Brush(COLORREF color)
{
    auto found = m_brushes.find(color);
    if (found == m_brushes.end())
        found = m_brushes.emplace(color, BrushHandle(CreateSolidBrush(color))).first;
    return found->second.Get();
}

LRESULT TForm::ControlColor(HDC dc, HWND window)
{
    const TControl* control = m_controls.ByHandle(window);
    if (control == nullptr)
        return reinterpret_cast<LRESULT>(Brush(BackColor()));
    SetTextColor(dc, control->TextColor());
    // This colour covers only the cells behind the text; the returned brush fills the rest, so
    // both must have the same colour.
    SetBkColor(dc, control->BackColor());
    return reinterpret_cast<LRESULT>(Brush(control->BackColor()));
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TForm*>(create->lpCreateParams);
        form->m_handle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no form is stored
    // yet.
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    Application.Guard([&] { result = form->HandleMessage(message, wParam, lParam); });
    // WM_NCDESTROY is the window's last message. The handle is cleared only after HandleMessage
    // has run, because that still passes m_handle to DefWindowProcW.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->m_handle = nullptr;
        form->m_tooltip = nullptr;
    }
    return result;
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
    case WM_ERASEBKGND:
    case WM_PAINT:
        return PaintMessage(message, wParam, lParam);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
        return ControlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND:
        OnCommand(wParam, lParam);
        return 0;
    case WM_CONTEXTMENU:
        ContextMenu(reinterpret_cast<HWND>(wParam), lParam);
        return 0;
    case WM_LBUTTONUP:
        LabelClick(lParam);
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_GETDPISCALEDSIZE: {
        // The size the form has at the new DPI, which the system's own
        // scaling of the frame and the extra border would miss by a pixel or two.
        *reinterpret_cast<SIZE*>(lParam) = OuterSize(static_cast<UINT>(wParam));
        return TRUE;
    }
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    default: {
        LRESULT result = 0;
        if (FormMessage(message, wParam, lParam, result))
            return result;
        return DefWindowProcW(m_handle, message, wParam, lParam);
    }
    }
}

void TForm::OnClose()
{
    // FormClose may call Close or EndModal itself; the flag turns that inner WM_CLOSE into
    // nothing, so the event runs once for each window.
    if (m_closing)
        return;
    m_closing = true;
    // Whatever the close event raises is shown, and the form still closes.
    Application.Guard([this] { FormClose(); });
    ReleaseOwner();
    DestroyWindow(m_handle);
}

void TForm::OnDestroy()
{
    // The controls' windows still exist here and go right after the form's:
    // the control objects keep their last state, without windows, for code
    // that still holds them.
    m_controls.KeepStateAndForgetWindows();
    ReleaseOwner();
    Application.RemoveTooltip(m_tooltip);
    if (m_tooltip != nullptr)
        DestroyWindow(m_tooltip);
    Application.RemoveForm(this);
}

LRESULT TForm::PaintMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const int border = BorderWidth();
    switch (message) {
    case WM_NCCALCSIZE: {
        const LRESULT result = DefWindowProcW(m_handle, message, wParam, lParam);
        // The extra border lies between the frame and the client area.
        RECT* client
            = wParam != 0 ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        InflateRect(client, -border, -border);
        return result;
    }
    case WM_NCPAINT: {
        const LRESULT result = DefWindowProcW(m_handle, message, wParam, lParam);
        if (border > 0) {
            RECT window{};
            GetWindowRect(m_handle, &window);
            RECT client{};
            GetClientRect(m_handle, &client);
            MapWindowPoints(m_handle, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
            OffsetRect(&client, -window.left, -window.top);
            RECT ring = client;
            InflateRect(&ring, border, border);
            const HDC dc = GetWindowDC(m_handle);
            ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
            FillRect(dc, &ring, Brush(BackColor()));
            ReleaseDC(m_handle, dc);
        }
        return result;
    }
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(m_handle, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, Brush(BackColor()));
        return 1;
    }
    default: {
        const PaintScope paint(m_handle);
        m_controls.PaintLabels(nullptr, paint.Dc());
        return 0;
    }
    }
}
