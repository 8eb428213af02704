/*
 * Runs table-built forms, their controls and the message loop on top of Win32. A form creates its
 * controls in rounds, parents first; labels get no window and are drawn by the form or panel that
 * holds them, while panels pass their children's notifications up to the form. The loop offers
 * each message to the form around its target window, for Enter and Tab, before dispatching it. The
 * shared Application object tracks open forms, tooltips and the main form, whose end posts the
 * quit message. Initialize has to run before forms are created, so that COM and the common
 * controls are ready.
 */
#include "Forms.h"

#include "Dialogs.h"
#include "Text.h"

#include <commctrl.h>
#include <exdisp.h>
#include <imm.h>
#include <ocidl.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

TApplication Application;

namespace {

constexpr wchar_t kFormClass[] = L"OzvikForm";
constexpr wchar_t kPanelClass[] = L"OzvikPanel";
constexpr wchar_t kBrowserClass[] = L"AtlAxWin";
// The WebBrowser control, created by its ProgID in the ATL host window.
constexpr wchar_t kBrowserProgId[] = L"Shell.Explorer.2";
constexpr int kFirstControlId = 100; // 1 and 2 are IDOK and IDCANCEL, sent by the dialog manager
// Control and menu ids are keys in the same map, m_commandNames, so the two ranges must not meet.
// A control's id is 100 plus its table row: row 899 gets 999, and row 900 would take the first
// menu item's id.
constexpr int kFirstMenuId = 1000;

// COM for the UI thread from Initialize to program end: OLE controls (the
// browser) are created with the form's window, before its create event.
std::optional<ComApartment> g_apartment;
// Stays loaded after the first browser control, because Navigate looks up AtlAxGetControl in it.
LibraryHandle g_atl;

using AtlAxWinInitProc = BOOL(WINAPI*)();
using AtlAxGetControlProc = HRESULT(WINAPI*)(HWND, IUnknown**);

// The ATL control host, from atl.dll, which registers the AtlAxWin class.
bool LoadBrowserHost()
{
    // The library is loaded when the first browser control needs it. A failed load leaves the
    // handle empty, so the next browser control tries again.
    if (!g_atl) {
        g_atl.Reset(LoadLibraryW(L"atl.dll"));
        if (!g_atl)
            return false;
        const auto init
            = reinterpret_cast<AtlAxWinInitProc>(reinterpret_cast<void*>(GetProcAddress(g_atl.Get(), "AtlAxWinInit")));
        if (init == nullptr || !init())
            return false;
    }
    return true;
}

// Owns a pop-up menu for one scope, so the menu is destroyed even when a click handler throws.
// Copying is off because two owners would destroy the same menu twice.
class MenuHandle {
public:
    MenuHandle()
        : m_menu(CreatePopupMenu())
    { }
    ~MenuHandle() { DestroyMenu(m_menu); }
    MenuHandle(const MenuHandle&) = delete;
    MenuHandle& operator=(const MenuHandle&) = delete;
    HMENU Get() const { return m_menu; }

private:
    HMENU m_menu;
};

// Selects an object into a DC and puts the former one back at the end of the scope. It must end
// before the DC is released and before the selected object is deleted, since GDI does not delete
// an object that is still selected.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object)
        : m_dc(dc)
        , m_old(SelectObject(dc, object))
    { }
    ~SelectedObject() { SelectObject(m_dc, m_old); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// Pairs BeginPaint with EndPaint, also when the drawing in between throws. BeginPaint marks the
// area as painted; without it Windows would keep sending WM_PAINT.
class PaintScope {
public:
    explicit PaintScope(HWND window)
        : m_window(window)
    {
        m_dc = BeginPaint(window, &m_paint);
    }
    ~PaintScope() { EndPaint(m_window, &m_paint); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC Dc() const { return m_dc; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint{};
    HDC m_dc;
};

FontHandle MakeFont(const TFontSpec& spec)
{
    // A negative height asks for the character height, as the tables give it.
    return FontHandle(
        CreateFontW(-spec.height, 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, spec.charset,
            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, spec.face));
}

// Labels are the one kind without a window: their container paints them and finds them by
// position.
bool IsWindowed(TControlKind kind)
{
    return kind != TControlKind::Label;
}

void RegisterFormClass(WNDPROC windowProc)
{
    // Runs once, with the procedure of the first call; later calls only read the stored result.
    static const bool registered = [windowProc] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        // Icon resource 1 of the program is used when there is one, otherwise the system's
        // standard icon.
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

COLORREF ResolveColor(TColor color)
{
    // The top bit tells the two forms apart. kBtnFace carries the bit, so its low byte goes to
    // GetSysColor as an index; kTeal does not, so its RGB value is returned as it is. System
    // colours are read at each call and follow a change of theme.
    if ((color & kSystemColor) != 0)
        return GetSysColor(static_cast<int>(color & 0xFF));
    return static_cast<COLORREF>(color);
}

// "Disk full" ends in 'l', code 108, which is above 46 for '.', so it becomes "Disk full.";
// "Done!" ends in code 33 and stays as it is. Empty text stays empty.
std::string ErrorBoxText(const std::string& text)
{
    // Bytes compare unsigned: a text that ends in a letter, a digit or any
    // non-ASCII character gets its full stop; one ending in '.', '!', ')' not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        return text + ".";
    return text;
}

// ---------------------------------------------------------------------------
// TControl

TControl::TControl(TForm& owner, const TControlSpec& spec, TControl* parent)
    : m_owner(owner)
    , m_spec(spec)
    , m_parent(parent)
    , m_caption(spec.text != nullptr ? spec.text : "")
    , m_visible((spec.flags & cfHidden) == 0)
    , m_checked((spec.flags & cfChecked) != 0)
{ }

// Climbs from parent to parent until a row names a font; the form's own font ends the search, so
// there is a result for every control.
const TFontSpec& TControl::FontSpec() const
{
    if (m_spec.font != nullptr)
        return *m_spec.font;
    return m_parent != nullptr ? m_parent->FontSpec() : m_owner.Spec().font;
}

HFONT TControl::Font() const
{
    return m_font.Get();
}

// kParentColor has to be tested before ResolveColor is called: its top bit is set too, and it
// would be taken for system colour index 255.
COLORREF TControl::BackColor() const
{
    if (m_spec.color != kParentColor)
        return ResolveColor(m_spec.color);
    return m_parent != nullptr ? m_parent->BackColor() : m_owner.BackColor();
}

// The text colour is part of the font description, so a control that inherits its font inherits
// this colour with it.
COLORREF TControl::TextColor() const
{
    return ResolveColor(FontSpec().color);
}

void TControl::RegisterPanelClass()
{
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = PanelProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        windowClass.lpszClassName = kPanelClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered)
        throw std::runtime_error("Cannot register the panel window class");
}

void TControl::CreateWindowFor(HWND parentWindow, int id)
{
    // Made before labels leave the function, because Paint needs the font although a label has no
    // window.
    m_font = MakeFont(FontSpec());
    if (!IsWindowed(m_spec.kind))
        return;

    const wchar_t* windowClass = nullptr;
    const wchar_t* text = L"";
    const std::wstring caption = Widen(m_caption);
    // A tab order of 0 or more makes the control a Tab stop; -1 leaves it out. A control hidden in
    // the table is created without WS_VISIBLE.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (m_visible ? WS_VISIBLE : 0) | (m_spec.tabOrder >= 0 ? WS_TABSTOP : 0);
    DWORD exStyle = 0;
    switch (m_spec.kind) {
    case TControlKind::Panel:
        RegisterPanelClass();
        windowClass = kPanelClass;
        // Keeps the panel's own painting, which fills its whole area, from drawing over its child
        // windows.
        style |= WS_CLIPCHILDREN;
        // Tab and the arrow keys walk into the panel's children.
        exStyle = WS_EX_CONTROLPARENT;
        break;
    case TControlKind::Button:
        windowClass = L"BUTTON";
        text = caption.c_str();
        style |= (m_spec.flags & cfDefault) != 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        break;
    case TControlKind::CheckBox:
        windowClass = L"BUTTON";
        text = caption.c_str();
        // This style lets the box toggle itself on a click, so the current state lives in the
        // window and Checked has to ask for it there.
        style |= BS_AUTOCHECKBOX;
        break;
    case TControlKind::Edit:
        windowClass = L"EDIT";
        text = caption.c_str();
        style |= ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case TControlKind::ProgressBar:
        windowClass = PROGRESS_CLASSW;
        style |= (m_spec.flags & cfSmooth) != 0 ? PBS_SMOOTH : 0;
        break;
    case TControlKind::Browser:
        // Without the ATL host the browser area stays empty; nothing else
        // depends on the page.
        if (!LoadBrowserHost())
            return;
        windowClass = kBrowserClass;
        // The ATL host window reads its text as the name of the control to create, so the ProgID
        // goes in the place of a caption.
        text = kBrowserProgId;
        break;
    case TControlKind::Label:
        return;
    }
    // For a child window the menu argument carries the control id, which comes back in WM_COMMAND.
    // The last argument is how PanelProc learns which object belongs to a panel's window.
    m_handle = CreateWindowExW(exStyle, windowClass, text, style, m_spec.left, m_spec.top, m_spec.width, m_spec.height,
        parentWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), this);
    // A failed creation is not reported. The control stays without a window, and its methods then
    // use their stored values or do nothing.
    if (m_handle == nullptr)
        return;
    // The window only borrows the font, so m_font has to live as long as the window uses it.
    SendMessageW(m_handle, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
    if (m_spec.kind == TControlKind::CheckBox)
        SendMessageW(m_handle, BM_SETCHECK, m_checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (m_spec.kind == TControlKind::ProgressBar) {
        // With a range of 0 to 100 a position is a percentage: SetPosition(50) fills half the bar.
        SendMessageW(m_handle, PBM_SETRANGE32, 0, 100);
        SendMessageW(m_handle, PBM_SETSTEP, 2, 0);
    }
}

void TControl::DestroyWindowOf()
{
    if (m_handle != nullptr)
        DestroyWindow(m_handle);
    m_handle = nullptr;
}

// For a window that has already gone with its parent: the handle is dropped without a
// DestroyWindow call, and the methods fall back to what the object stores.
void TControl::ForgetWindow()
{
    m_handle = nullptr;
}

std::string TControl::Caption() const
{
    // The user can change an edit box at any time, so its text is read from the window; for other
    // kinds m_caption holds the text last set.
    if (m_spec.kind == TControlKind::Edit && m_handle != nullptr) {
        const int length = GetWindowTextLengthW(m_handle);
        // One more character makes room for the terminating null: for "abc" the length is 3 and
        // the buffer 4. The reported length may be larger than the real one, so the string is then
        // cut to the count GetWindowTextW copied.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(m_handle, text.data(), length + 1)));
        return Narrow(text);
    }
    return m_caption;
}

void TControl::SetCaption(const std::string& text)
{
    // Stored in every case, since panels and labels are painted from m_caption and a window
    // created later starts with it.
    m_caption = text;
    if (m_handle != nullptr && m_spec.kind != TControlKind::Panel) {
        SetWindowTextW(m_handle, Widen(text).c_str());
        return;
    }
    // A panel draws its caption itself in PaintPanel, so it needs a repaint and no window text.
    if (m_handle != nullptr) {
        InvalidateRect(m_handle, nullptr, TRUE);
        return;
    }
    // A label: its parent redraws the place it covers.
    const HWND container = m_parent != nullptr ? m_parent->Handle() : m_owner.Handle();
    const RECT bounds = BoundsRect();
    if (container != nullptr)
        InvalidateRect(container, &bounds, TRUE);
}

void TControl::SetVisible(bool visible)
{
    // Kept even for controls with a window, because ControlAt and the painting of labels look at
    // this flag and not at the window.
    m_visible = visible;
    if (m_handle != nullptr) {
        ShowWindow(m_handle, visible ? SW_SHOW : SW_HIDE);
        return;
    }
    const HWND container = m_parent != nullptr ? m_parent->Handle() : m_owner.Handle();
    // The container's background is erased along with the repaint, so the text of a label that was
    // just hidden disappears.
    const RECT bounds = BoundsRect();
    if (container != nullptr)
        InvalidateRect(container, &bounds, TRUE);
}

RECT TControl::BoundsRect() const
{
    // Without a window the table gives the place: left 10, top 20, width 100 and height 15 make
    // the rectangle 10, 20, 110, 35.
    if (m_handle == nullptr)
        return RECT{m_spec.left, m_spec.top, m_spec.left + m_spec.width, m_spec.top + m_spec.height};
    RECT bounds{};
    GetWindowRect(m_handle, &bounds);
    // The rectangle is passed as two points, its corners, and turned from screen coordinates into
    // the parent's client coordinates, the same system the table uses.
    MapWindowPoints(HWND_DESKTOP, GetParent(m_handle), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

bool TControl::Checked() const
{
    if (m_handle != nullptr)
        return SendMessageW(m_handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
    return m_checked;
}

void TControl::SetChecked(bool checked)
{
    m_checked = checked;
    if (m_handle != nullptr)
        SendMessageW(m_handle, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The window is the only holder of the position: without one this returns 0, and SetPosition has
// no effect.
int TControl::Position() const
{
    return m_handle != nullptr ? static_cast<int>(SendMessageW(m_handle, PBM_GETPOS, 0, 0)) : 0;
}

void TControl::SetPosition(int position)
{
    if (m_handle != nullptr)
        SendMessageW(m_handle, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TControl::SetFocus()
{
    // The leading :: picks the Win32 function; without it the name would mean this method, which
    // takes no argument.
    if (m_handle != nullptr)
        ::SetFocus(m_handle);
}

// Reaches the hosted control through the ATL window and asks it for the browser interface. When a
// step fails, or the control is of another kind or has no window, the call ends quietly and the
// page stays as it was.
void TControl::Navigate(const std::string& url)
{
    if (m_spec.kind != TControlKind::Browser || m_handle == nullptr)
        return;
    // g_atl is loaded here, because a browser window is created only after LoadBrowserHost has
    // succeeded.
    const auto getControl = reinterpret_cast<AtlAxGetControlProc>(
        reinterpret_cast<void*>(GetProcAddress(g_atl.Get(), "AtlAxGetControl")));
    ComPtr<IUnknown> control;
    if (getControl == nullptr || FAILED(getControl(m_handle, control.Out())) || control.Get() == nullptr)
        return;
    ComPtr<IWebBrowser2> browser;
    if (FAILED(control->QueryInterface(IID_IWebBrowser2, browser.OutVoid())))
        return;
    BSTR address = SysAllocString(Widen(url).c_str());
    // Stands for the optional arguments of Navigate: flags, target frame, post data and headers.
    // An empty VARIANT means not given.
    VARIANT empty;
    VariantInit(&empty);
    browser->Navigate(address, &empty, &empty, &empty, &empty);
    SysFreeString(address);
}

void TControl::Paint(HDC dc) const
{
    if (!m_visible)
        return;
    // The DC belongs to the container, so the label's bounds can be used in it without any shift.
    RECT bounds = BoundsRect();
    // A transparent label skips the fill, and what the container has drawn below it stays visible
    // around the letters.
    if ((m_spec.flags & cfTransparent) == 0) {
        const BrushHandle brush(CreateSolidBrush(BackColor()));
        FillRect(dc, &bounds, brush.Get());
    }
    const SelectedObject font(dc, m_font.Get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, TextColor());
    // There is no DT_NOPREFIX here, so an ampersand in a label underlines the next letter, and two
    // of them show one. Panel captions do set it and show ampersands as written.
    UINT format = DT_EXPANDTABS;
    format |= (m_spec.flags & cfCentered) != 0 ? DT_CENTER : DT_LEFT;
    format |= (m_spec.flags & cfWordWrap) != 0 ? DT_WORDBREAK : 0;
    const std::wstring text = Widen(m_caption);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds, format);
}

// Draws from back to front: background, bevel, caption and then the labels on the panel. Each step
// paints over the one before, so the order must stay.
void TControl::PaintPanel(HWND window) const
{
    const PaintScope paint(window);
    RECT client{};
    GetClientRect(window, &client);
    const BrushHandle brush(CreateSolidBrush(BackColor()));
    FillRect(paint.Dc(), &client, brush.Get());
    DrawEdge(paint.Dc(), &client, (m_spec.flags & cfLowered) != 0 ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    if (!m_caption.empty()) {
        const SelectedObject font(paint.Dc(), m_font.Get());
        SetBkMode(paint.Dc(), TRANSPARENT);
        SetTextColor(paint.Dc(), TextColor());
        const std::wstring text = Widen(m_caption);
        DrawTextW(paint.Dc(), text.c_str(), static_cast<int>(text.size()), &client,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    m_owner.PaintLabels(this, paint.Dc());
}

LRESULT CALLBACK TControl::PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // Stored at WM_NCCREATE, so later messages to this window find their control; the messages
        // before it go to the default procedure.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    // True from the start, so a message whose handler throws counts as handled and returns the
    // result so far. Only the default case passes a message on to DefWindowProcW.
    bool handled = true;
    Application.Guard([&] {
        switch (message) {
        case WM_PAINT:
            self->PaintPanel(window);
            break;
        case WM_ERASEBKGND:
            result = 1; // WM_PAINT fills the whole panel
            break;
        // What the panel's children tell their parent belongs to the form.
        case WM_COMMAND:
        // These go to a control's direct parent. A button on a panel tells the panel, not the
        // form, so without the forwarding its click would be lost and its colours would not be
        // applied.
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CONTEXTMENU:
            result = self->m_owner.ForwardFromPanel(message, wParam, lParam);
            break;
        default:
            handled = false;
        }
    });
    return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// TForm

TForm::TForm(const TFormSpec& spec, std::vector<TControlSpec> controls, std::vector<TMenuItemSpec> menus)
    : m_spec(spec)
    , m_controlSpecs(std::move(controls))
    , m_menuSpecs(std::move(menus))
    , m_caption(spec.caption != nullptr ? spec.caption : "")
{
    // The caption list runs parallel to m_menuSpecs: index i in one belongs to index i in the
    // other, and neither may be reordered alone.
    for (const TMenuItemSpec& item : m_menuSpecs)
        m_menuCaptions.emplace_back(item.text);
}

TForm::~TForm()
{
    // The window holds a pointer to this object, so it must go before the object does. Its
    // messages still arrive here, while the members exist.
    if (m_handle != nullptr)
        DestroyWindow(m_handle);
    Application.RemoveForm(this);
}

// Single gives a normal framed window, Dialog a pop-up with a caption, and None a bare pop-up
// without a title bar. WS_CLIPCHILDREN is in all three, so erasing the form does not flicker over
// its controls.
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
    // WS_EX_CONTROLPARENT marks the form as a window whose children the dialog manager may walk
    // through with Tab.
    return WS_EX_CONTROLPARENT | (m_spec.border == TBorderStyle::Dialog ? WS_EX_DLGMODALFRAME : 0);
}

void TForm::Create(HWND ownerWindow)
{
    RegisterFormClass(WindowProc);
    m_font = MakeFont(m_spec.font);
    // The outer size that gives the exact client area, the extra border
    // width included on each side.
    RECT outer{0, 0, m_spec.clientWidth + 2 * m_spec.borderWidth, m_spec.clientHeight + 2 * m_spec.borderWidth};
    // A client area of 400 by 300 with a border of 2 goes in as 404 by 304 and comes back larger
    // by the frame and title bar. FALSE says that there is no menu bar.
    AdjustWindowRectEx(&outer, Style(), FALSE, ExStyle());
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    int left = CW_USEDEFAULT;
    int top = CW_USEDEFAULT;
    if (m_spec.position == TPosition::ScreenCenter) {
        // Half of the free space goes on each side: a width of 410 on a screen 1920 wide gives a
        // left edge of 755.
        left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    } else if (m_spec.border == TBorderStyle::None) {
        left = top = 0; // pop-ups have no default place
    }
    m_handle = CreateWindowExW(ExStyle(), kFormClass, Widen(m_caption).c_str(), Style(), left, top, width, height,
        ownerWindow, nullptr, GetModuleHandleW(nullptr), this);
    if (m_handle == nullptr)
        throw std::runtime_error("Cannot create the window " + std::string(m_spec.name));
    Application.AddForm(this);
    // Controls come before tooltips, which need their handles, and both come before FormCreate,
    // which may look up a control by name.
    CreateControls();
    CreateTooltips();
    Application.Guard([this] { FormCreate(); });
}

void TForm::CreateControls()
{
    // Parents come before their children in the tables; siblings are created
    // in keyboard order, because the creation order is the Tab order.
    std::vector<size_t> order(m_controlSpecs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Rows without a tab order count as 1000 and go last, and the stable sort keeps equal rows in
    // table order. Tab orders 2, -1, 0 therefore create row 2 first, then row 0, then row 1.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        const int tabA = m_controlSpecs[a].tabOrder < 0 ? 1000 : m_controlSpecs[a].tabOrder;
        const int tabB = m_controlSpecs[b].tabOrder < 0 ? 1000 : m_controlSpecs[b].tabOrder;
        return tabA < tabB;
    });
    // Each control goes into the slot of its table row, whatever the creation order. Slots are
    // null until their control is made, so lookups during creation test for that.
    m_controls.resize(m_controlSpecs.size());
    // Round by round: the controls whose parent was made in an earlier round,
    // so that each panel's children are made together, in their own order.
    bool progress = true;
    while (progress) {
        progress = false;
        // The round's list is complete before the first control of the round is made. With a panel
        // and a button on it, round one makes the panel and round two the button; a round that
        // makes nothing ends the loop.
        std::vector<size_t> ready;
        for (size_t index : order) {
            const TControlSpec& spec = m_controlSpecs[index];
            if (!m_controls[index] && (spec.parent == nullptr || CreatedControl(spec.parent) != nullptr))
                ready.push_back(index);
        }
        for (size_t index : ready) {
            const TControlSpec& spec = m_controlSpecs[index];
            TControl* parent = spec.parent != nullptr ? CreatedControl(spec.parent) : nullptr;
            if (parent != nullptr && parent->Spec().kind != TControlKind::Panel)
                throw std::logic_error(std::string("Parent is not a panel: ") + spec.parent);
            m_controls[index] = std::make_unique<TControl>(*this, spec, parent);
            const int id = kFirstControlId + static_cast<int>(index);
            // OnCommand turns the id from a notification back into this name for Click.
            m_commandNames[id] = spec.name;
            m_controls[index]->CreateWindowFor(parent != nullptr ? parent->Handle() : m_handle, id);
            progress = true;
        }
    }
    // Menu item 2 gets id 1002, the same id that PopupAt gives to its entry in the menu.
    for (size_t i = 0; i < m_menuSpecs.size(); ++i)
        m_commandNames[kFirstMenuId + static_cast<int>(i)] = m_menuSpecs[i].name;
}

void TForm::CreateTooltips()
{
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_handle, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Without a tooltip window the form still works; only its hints are missing.
    if (m_tooltip == nullptr)
        return;
    for (size_t i = 0; i < m_controls.size(); ++i) {
        const TControl& control = *m_controls[i];
        if (control.Spec().hint == nullptr)
            continue;
        std::wstring hint = Widen(control.Spec().hint);
        TTTOOLINFOW tool{};
        // The size without the structure's last field, which older common controls also accept;
        // they reject the full size.
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        // The tooltip window watches the mouse messages of the tool's window itself, so the form
        // does not have to relay them.
        tool.uFlags = TTF_SUBCLASS;
        tool.lpszText = hint.data();
        if (control.Handle() != nullptr) {
            // With this flag the id is a window handle and the tool covers that whole window, so
            // no rectangle is needed.
            tool.uFlags |= TTF_IDISHWND;
            tool.hwnd = m_handle;
            tool.uId = reinterpret_cast<UINT_PTR>(control.Handle());
        } else {
            // A label has no window: the tool is its place in the container.
            tool.hwnd = control.Parent() != nullptr ? control.Parent()->Handle() : m_handle;
            // Several labels can share one container, and the table row keeps their tools apart.
            tool.uId = i;
            tool.rect = control.BoundsRect();
        }
        SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    Application.AddTooltip(m_tooltip);
}

void TForm::Show()
{
    if (m_handle == nullptr || IsWindowVisible(m_handle))
        return;
    // Runs while the window is still hidden, so changes made in the event are not seen one by one.
    Application.Guard([this] { FormShow(); });
    if (m_handle == nullptr)
        return; // FormShow closed the form
    ShowWindow(m_handle, SW_SHOW);
    UpdateWindow(m_handle);
    if (const HWND first = GetNextDlgTabItem(m_handle, nullptr, FALSE))
        ::SetFocus(first);
}

void TForm::Close()
{
    // Takes the same path as the title bar's close button. SendMessageW waits, so the close event
    // has run when this returns.
    if (m_handle != nullptr)
        SendMessageW(m_handle, WM_CLOSE, 0, 0);
}

// Returns the first control of that name, or null. Empty slots are skipped because CreateControls
// calls this while it is still filling the list.
TControl* TForm::CreatedControl(const std::string& name)
{
    for (const auto& control : m_controls) {
        if (control && name == control->Spec().name)
            return control.get();
    }
    return nullptr;
}

TControl& TForm::Control(const std::string& name)
{
    if (TControl* control = CreatedControl(name))
        return *control;
    throw std::logic_error("No control " + name + " on " + m_spec.name);
}

TControl* TForm::ControlByHandle(HWND window)
{
    for (const auto& control : m_controls) {
        // Labels have a null handle, so without the last test a search for null would return a
        // label.
        if (control && control->Handle() == window && window != nullptr)
            return control.get();
    }
    return nullptr;
}

// The point is in the client coordinates of the container, and a null container means the form
// itself. Hidden controls are passed over; where two overlap, the earlier table row wins.
TControl* TForm::ControlAt(const TControl* container, POINT clientPoint)
{
    for (const auto& control : m_controls) {
        if (!control || control->Parent() != container || !control->Visible())
            continue;
        const RECT bounds = control->BoundsRect();
        if (PtInRect(&bounds, clientPoint))
            return control.get();
    }
    return nullptr;
}

std::string TForm::Caption() const
{
    return m_caption;
}

void TForm::SetCaption(const std::string& text)
{
    m_caption = text;
    // Without a window the text is only stored, and Create uses it for the title.
    if (m_handle != nullptr)
        SetWindowTextW(m_handle, Widen(text).c_str());
}

RECT TForm::WindowRect() const
{
    RECT bounds{};
    GetWindowRect(m_handle, &bounds);
    return bounds;
}

void TForm::SetTop(int top)
{
    const RECT bounds = WindowRect();
    // The flags keep size, stacking order and activation, so the two zeros for width and height
    // are ignored.
    SetWindowPos(m_handle, nullptr, bounds.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string TForm::MenuItemCaption(const std::string& name) const
{
    for (size_t i = 0; i < m_menuSpecs.size(); ++i) {
        if (name == m_menuSpecs[i].name)
            return m_menuCaptions[i];
    }
    throw std::logic_error("No menu item " + name);
}

void TForm::SetMenuItemCaption(const std::string& name, const std::string& text)
{
    for (size_t i = 0; i < m_menuSpecs.size(); ++i) {
        if (name == m_menuSpecs[i].name) {
            // No open menu has to be updated: PopupAt builds its menu afresh from these captions
            // each time.
            m_menuCaptions[i] = text;
            return;
        }
    }
    throw std::logic_error("No menu item " + name);
}

void TForm::PopupAt(const std::string& menu, POINT screenPoint)
{
    const MenuHandle popup;
    for (size_t i = 0; i < m_menuSpecs.size(); ++i) {
        if (menu == m_menuSpecs[i].menu)
            AppendMenuW(popup.Get(), MF_STRING, static_cast<UINT_PTR>(kFirstMenuId + static_cast<int>(i)),
                Widen(m_menuCaptions[i]).c_str());
    }
    // The chosen item is returned rather than posted, so its click runs here.
    const BOOL chosen = TrackPopupMenu(popup.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, screenPoint.x,
        screenPoint.y, 0, m_handle, nullptr);
    // The result is 0 when the user dismisses the menu, which runs no click. Id 1002 leads to the
    // name of menu row 2.
    const auto name = m_commandNames.find(chosen);
    if (chosen != 0 && name != m_commandNames.end())
        Click(name->second);
}

bool TForm::HandleDialogKey(MSG& msg)
{
    if (m_handle == nullptr)
        return false;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        // Enter presses the focused push button, and from anywhere else the
        // default button.
        const HWND focus = GetFocus();
        const TControl* pressed = ControlByHandle(focus);
        // A focused check box or edit box does not take Enter; the search then goes to the default
        // button. A disabled default button is not pressed, and if several qualify, the last one
        // in the table wins.
        if (pressed == nullptr || pressed->Spec().kind != TControlKind::Button) {
            pressed = nullptr;
            for (const auto& control : m_controls) {
                if ((control->Spec().flags & cfDefault) != 0 && IsWindowEnabled(control->Handle()))
                    pressed = control.get();
            }
        }
        if (pressed == nullptr)
            return false;
        const std::string name = pressed->Spec().name;
        Application.Guard([&] { Click(name); });
        return true;
    }
    // True means that the message has been dealt with already, so the caller must not dispatch it
    // again.
    return IsDialogMessageW(m_handle, &msg) != FALSE;
}

HBRUSH TForm::Brush(COLORREF color)
{
    // A colour's brush is made at its first use and kept with the form, because Windows still
    // paints with it after the message has been answered.
    auto found = m_brushes.find(color);
    if (found == m_brushes.end())
        found = m_brushes.emplace(color, BrushHandle(CreateSolidBrush(color))).first;
    return found->second.Get();
}

// A null container draws the form's own labels, a panel those directly on it. Labels are drawn in
// table order, so a later row lies on top.
void TForm::PaintLabels(const TControl* container, HDC dc) const
{
    for (const auto& control : m_controls) {
        if (control && control->Parent() == container && control->Spec().kind == TControlKind::Label)
            control->Paint(dc);
    }
}

LRESULT TForm::ControlColor(HDC dc, HWND window)
{
    const TControl* control = ControlByHandle(window);
    // Windows that are not in the table get the form's own background.
    if (control == nullptr)
        return reinterpret_cast<LRESULT>(Brush(BackColor()));
    SetTextColor(dc, control->TextColor());
    SetBkColor(dc, control->BackColor());
    return reinterpret_cast<LRESULT>(Brush(control->BackColor()));
}

void TForm::ContextMenu(HWND window, LPARAM lParam)
{
    // The casts to short keep the sign: on a screen to the left of the main one, 65436 in the low
    // word means -100. Both words at 65535 give -1, -1, which marks a menu called from the
    // keyboard.
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (point.x == -1 && point.y == -1)
        return; // from the keyboard: no place to look at
    // For the form's own window this is null, which is also the container that ControlAt expects
    // for labels lying directly on the form.
    const TControl* windowed = ControlByHandle(window);
    const TControl* target = windowed;
    if (window == m_handle || (windowed != nullptr && windowed->Spec().kind == TControlKind::Panel)) {
        // Labels have no window: find the one under the point.
        POINT client = point;
        ScreenToClient(window, &client);
        if (const TControl* label = ControlAt(windowed, client))
            target = label;
    }
    if (target != nullptr && target->Spec().popupMenu != nullptr)
        PopupAt(target->Spec().popupMenu, point);
}

void TForm::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Escape comes from the dialog manager as id 2, which has no entry here, so it does not close
    // or click anything.
    const auto name = m_commandNames.find(LOWORD(wParam));
    if (name == m_commandNames.end())
        return;
    const int code = HIWORD(wParam);
    TControl* control = ControlByHandle(reinterpret_cast<HWND>(lParam));
    if (control == nullptr)
        return;
    // A check box sends BN_CLICKED as well but runs no Click; its new state is read with Checked
    // when needed.
    if (code == BN_CLICKED && control->Spec().kind == TControlKind::Button) {
        Click(name->second);
    } else if (code == EN_SETFOCUS && control->Spec().imeName != nullptr) {
        // Switch to the input method of that name, where the system has it.
        HKL layouts[32];
        const int count = GetKeyboardLayoutList(32, layouts);
        for (int i = 0; i < count; ++i) {
            wchar_t description[128] = {};
            // Layouts without an input method give no description and are skipped. If no name
            // matches, the current layout stays active.
            if (ImmGetDescriptionW(layouts[i], description, 128) > 0
                && std::wstring(description) == control->Spec().imeName)
                ActivateKeyboardLayout(layouts[i], 0);
        }
    }
}

LRESULT TForm::ForwardFromPanel(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A direct call, not a new message, so an exception in the form's handler ends at the guard in
    // PanelProc.
    return HandleMessage(message, wParam, lParam);
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TForm*>(create->lpCreateParams);
        // Set here and not from the result of CreateWindowExW, because HandleMessage uses m_handle
        // for messages that arrive while that call is still running.
        form->m_handle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    Application.Guard([&] { result = form->HandleMessage(message, wParam, lParam); });
    // After this last message the pointer and handles would be stale. Clearing them makes IsOpen
    // false and lets Show, Close and the destructor see that no window is left.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->m_handle = nullptr;
        form->m_tooltip = nullptr;
    }
    return result;
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const int border = m_spec.borderWidth;
    switch (message) {
    case WM_NCCALCSIZE: {
        const LRESULT result = DefWindowProcW(m_handle, message, wParam, lParam);
        // The extra border lies between the frame and the client area.
        RECT* client
            = wParam != 0 ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        // Moves each edge inwards: with a border of 2, a client area of 404 by 304 becomes 400 by
        // 300, the size in the table.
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
            // Cuts the client area out of the drawing region, so filling the larger rectangle
            // colours only the ring around it.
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
    case WM_PAINT: {
        const PaintScope paint(m_handle);
        PaintLabels(nullptr, paint.Dc());
        return 0;
    }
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
    case WM_CLOSE:
        if (m_closing)
            return 0;
        // Set before the event, so a Close call inside FormClose returns at once and does not
        // destroy the window in the middle of it.
        m_closing = true;
        // Whatever the close event raises is shown, and the form still closes.
        Application.Guard([this] { FormClose(); });
        // The form's window takes its controls' windows with it; the control
        // objects stay, without windows, for code that still holds them.
        DestroyWindow(m_handle);
        // Stale handles would send later calls to windows that no longer exist, so they are
        // dropped right after the destruction.
        for (const auto& control : m_controls)
            control->ForgetWindow();
        return 0;
    case WM_DESTROY:
        // Taken off the list before it is destroyed, so SetShowHint does not send to a dead
        // window.
        Application.RemoveTooltip(m_tooltip);
        if (m_tooltip != nullptr)
            DestroyWindow(m_tooltip);
        Application.RemoveForm(this);
        return 0;
    default:
        return DefWindowProcW(m_handle, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// TApplication

void TApplication::Initialize()
{
    // A second call keeps the apartment that is already there, and with it the COM objects in use.
    if (!g_apartment)
        g_apartment.emplace();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    if (m_title.empty()) {
        // Until a title is set, the program's file name stands for it.
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring name = path;
        // Cuts off the folder: without a separator the search gives npos, and adding 1 wraps to 0,
        // which keeps the whole name. Only the last dot ends the title, so "My.Tool.exe" gives
        // "My.Tool".
        name = name.substr(name.find_last_of(L"\\/") + 1);
        m_title = Narrow(name.substr(0, name.find_last_of(L'.')));
    }
}

void TApplication::SetShowHint(bool show)
{
    m_showHint = show;
    // Switches the tooltips that exist now; AddTooltip applies the stored flag to those added
    // later.
    for (HWND tooltip : m_tooltips)
        SendMessageW(tooltip, TTM_ACTIVATE, show ? TRUE : FALSE, 0);
}

void TApplication::AddForm(TForm* form)
{
    // Holds a plain pointer and does not own the form. A form that is already listed is not added
    // twice.
    if (std::find(m_forms.begin(), m_forms.end(), form) == m_forms.end())
        m_forms.push_back(form);
}

// Called on WM_DESTROY and again by the destructor; the second call finds nothing to remove.
// Clearing m_mainForm ensures that the quit message is posted only once for the main form.
void TApplication::RemoveForm(TForm* form)
{
    m_forms.erase(std::remove(m_forms.begin(), m_forms.end(), form), m_forms.end());
    if (form == m_mainForm) {
        m_mainForm = nullptr;
        PostQuitMessage(0);
    }
}

void TApplication::AddTooltip(HWND tooltip)
{
    m_tooltips.push_back(tooltip);
    SendMessageW(tooltip, TTM_ACTIVATE, m_showHint ? TRUE : FALSE, 0);
}

void TApplication::RemoveTooltip(HWND tooltip)
{
    m_tooltips.erase(std::remove(m_tooltips.begin(), m_tooltips.end(), tooltip), m_tooltips.end());
}

void TApplication::DispatchOne(MSG& msg)
{
    // Goes up from a control to its top-level window, because m_forms knows only those. Messages
    // without a window belong to no form and are dispatched directly.
    const HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    for (TForm* form : m_forms) {
        if (root != nullptr && form->Handle() == root && form->HandleDialogKey(msg))
            return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void TApplication::Run(TForm& mainForm)
{
    // Set before Show, so that a main form closed by its own FormShow is recognised as the main
    // form.
    m_mainForm = &mainForm;
    mainForm.Show();
    if (!mainForm.IsOpen())
        return;
    MSG msg{};
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (!m_terminated && GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchOne(msg);
}

// Lets long work keep the windows alive: it handles what is waiting and returns without blocking
// when the queue is empty.
void TApplication::ProcessMessages()
{
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The quit message has been taken from the queue here, so Run would wait for it in
            // vain; the flag ends that loop instead.
            m_terminated = true;
            return;
        }
        DispatchOne(msg);
    }
}

void TApplication::ShowError(const std::string& text)
{
    // The active window becomes the owner and is blocked while the box is open; with no active
    // window the box has no owner.
    Dialogs().MessageDlg(GetActiveWindow(), ErrorBoxText(text), m_title, MB_OK | MB_ICONSTOP);
}
