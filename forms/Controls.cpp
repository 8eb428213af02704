#include "Controls.h"

#include "Application.h"
#include "Browser.h"
#include "ControlClasses.h"
#include "DisplayScale.h"
#include "Form.h"
#include "Paint.h"
#include "Text.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

constexpr int kFirstControlId = 100; // 1 and 2 are IDOK and IDCANCEL, sent by the dialog manager

} // namespace

// ---------------------------------------------------------------------------
// TControl

TControl::TControl(TForm& owner, const TControlSpec& spec, TControl* parent)
    : m_owner(owner)
    , m_spec(spec)
    , m_parent(parent)
{
    // Lets Caption, Visible and Checked answer before there is a window.
    ResetToDesign();
}

const TControlClass& TControl::Class() const
{
    return ControlClassOf(m_spec.kind);
}

bool TControl::IsPushButton() const
{
    return (Class().traits & ctPushButton) != 0;
}

bool TControl::IsContainer() const
{
    return (Class().traits & ctContainer) != 0;
}

bool TControl::Notified(WORD code) const
{
    return Class().notified != nullptr && Class().notified(m_spec, code);
}

void TControl::ResetToDesign()
{
    m_caption = m_spec.text != nullptr ? m_spec.text : "";
    m_visible = (m_spec.flags & cfHidden) == 0;
    m_checked = (m_spec.flags & cfChecked) != 0;
}

// The control's own font wins, then that of the nearest panel around it that has one, then the
// form's. The walk ends because a parent is always made before its children, so the chain cannot
// loop.
const TFontSpec& TControl::FontSpec() const
{
    if (m_spec.font != nullptr)
        return *m_spec.font;
    return m_parent != nullptr ? m_parent->FontSpec() : m_owner.Spec().font;
}

COLORREF TControl::BackColor() const
{
    // kParentColor means the color is inherited, by the same walk outwards as in FontSpec.
    if (m_spec.color != kParentColor)
        return ResolveColor(m_spec.color);
    return m_parent != nullptr ? m_parent->BackColor() : m_owner.BackColor();
}

COLORREF TControl::TextColor() const
{
    return ResolveColor(FontSpec().color);
}

RECT TControl::DesignPlace() const
{
    const UINT dpi = m_owner.Dpi();
    const int left = ScaledForDpi(m_spec.left, dpi);
    const int top = ScaledForDpi(m_spec.top, dpi);
    return RECT{left, top, left + ScaledForDpi(m_spec.width, dpi), top + ScaledForDpi(m_spec.height, dpi)};
}

void TControl::CreateWindowIn(HWND container, int id)
{
    m_font = MakeFont(FontSpec(), m_owner.Dpi());
    const TControlClass& controlClass = Class();
    if (controlClass.makeWindow == nullptr)
        return;
    const std::wstring caption = Widen(m_caption);
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | controlClass.style;
    style |= (m_visible ? WS_VISIBLE : 0) | (m_spec.tabOrder >= 0 ? WS_TABSTOP : 0);
    style |= (m_spec.flags & controlClass.flag) != 0 ? controlClass.flagStyle : 0;
    const WindowRequest request{controlClass.windowClass, (controlClass.traits & ctText) != 0 ? caption.c_str() : L"",
        style, controlClass.exStyle, DesignPlace(), container, id, this};
    m_handle = controlClass.makeWindow(request);
    if (m_handle == nullptr)
        return; // the area stays empty (the browser without its host)
    SendMessageW(m_handle, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
    if (controlClass.afterCreate != nullptr)
        controlClass.afterCreate(m_handle, m_checked);
}

void TControl::Rescale()
{
    FontHandle font = MakeFont(FontSpec(), m_owner.Dpi());
    if (m_handle != nullptr) {
        const RECT place = DesignPlace();
        SetWindowPos(m_handle, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
            SWP_NOZORDER | SWP_NOACTIVATE);
        // The window takes the new font before the old one is deleted.
        SendMessageW(m_handle, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
    }
    m_font = std::move(font);
}

void TControl::KeepStateAndForgetWindow()
{
    // Caption and Checked read the window through m_handle, so they must run before it is cleared.
    // A control without a window already has its state in the fields.
    if (m_handle != nullptr) {
        m_caption = Caption();
        m_checked = Checked();
    }
    m_handle = nullptr;
}

std::string TControl::Caption() const
{
    if ((Class().traits & ctEdited) != 0 && m_handle != nullptr) {
        const int length = GetWindowTextLengthW(m_handle);
        // One more character than the length, for the terminator; the count GetWindowTextW returns
        // then cuts it off. For "abc" the length is 3, the buffer 4 and the result 3 again.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(m_handle, text.data(), length + 1)));
        return Narrow(text);
    }
    return m_caption;
}

void TControl::SetCaption(const std::string& text)
{
    m_caption = text;
    // Panels and labels draw m_caption themselves, so they need a repaint instead of a new window
    // text.
    if (m_handle != nullptr && (Class().traits & ctText) != 0)
        SetWindowTextW(m_handle, Widen(text).c_str());
    else
        Invalidate();
}

void TControl::SetVisible(bool visible)
{
    m_visible = visible;
    if (m_handle != nullptr)
        ShowWindow(m_handle, visible ? SW_SHOW : SW_HIDE);
    else
        Invalidate();
}

void TControl::Invalidate() const
{
    if (m_handle != nullptr) {
        InvalidateRect(m_handle, nullptr, TRUE);
        return;
    }
    // A label: its container redraws the place it covers.
    const HWND container = m_parent != nullptr ? m_parent->Handle() : m_owner.Handle();
    const RECT bounds = BoundsRect();
    // Without a container window there is nothing to redraw yet; the label appears when the
    // container first paints.
    if (container != nullptr)
        InvalidateRect(container, &bounds, TRUE);
}

RECT TControl::BoundsRect() const
{
    if (m_handle == nullptr)
        return DesignPlace();
    RECT bounds{};
    GetWindowRect(m_handle, &bounds);
    MapWindowPoints(HWND_DESKTOP, GetParent(m_handle), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

bool TControl::Checked() const
{
    if (m_handle != nullptr && (Class().traits & ctCheckable) != 0)
        return SendMessageW(m_handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
    return m_checked;
}

void TControl::SetChecked(bool checked)
{
    m_checked = checked;
    if (m_handle != nullptr && (Class().traits & ctCheckable) != 0)
        TickCheckBox(m_handle, checked);
}

// For progress bars only: PBM messages lie in the WM_USER range, where each window class gives the
// numbers its own meaning. The position is not stored, so without a window it reads 0.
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
    if (m_handle != nullptr)
        ::SetFocus(m_handle);
}

void TControl::Navigate(const std::string& url)
{
    const TBrowserHost* host = Application.BrowserHost();
    // The handle may still be null here; TBrowserHost::Navigate returns early for that.
    if (m_spec.kind == TControlKind::Browser && host != nullptr)
        host->Navigate(m_handle, url);
}

void TControl::PaintLabel(HDC dc) const
{
    if (!m_visible)
        return;
    const RECT bounds = BoundsRect();
    // A transparent label skips the fill, so what its container has painted shows behind the text.
    if ((m_spec.flags & cfTransparent) == 0) {
        const BrushHandle brush(CreateSolidBrush(BackColor()));
        FillRect(dc, &bounds, brush.Get());
    }
    UINT format = DT_EXPANDTABS;
    format |= (m_spec.flags & cfCentered) != 0 ? DT_CENTER : DT_LEFT;
    format |= (m_spec.flags & cfWordWrap) != 0 ? DT_WORDBREAK : 0;
    DrawTextIn(dc, m_caption, m_font.Get(), TextColor(), bounds, format);
}

// The order matters: the fill covers everything, then come the edge and the caption, and the
// labels go last so that they lie on top.
void TControl::PaintPanel(HWND window) const
{
    const PaintScope paint(window);
    RECT client{};
    GetClientRect(window, &client);
    const BrushHandle brush(CreateSolidBrush(BackColor()));
    FillRect(paint.Dc(), &client, brush.Get());
    DrawEdge(paint.Dc(), &client, (m_spec.flags & cfLowered) != 0 ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    if (!m_caption.empty())
        DrawTextIn(paint.Dc(), m_caption, m_font.Get(), TextColor(), client,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    m_owner.m_controls.PaintLabels(this, paint.Dc());
}

LRESULT TControl::ForwardToForm(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_owner.HandleMessage(message, wParam, lParam);
}

LRESULT CALLBACK PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE brings the TControl that CreateWindowIn passed along. Messages that arrive
    // before it find no pointer and take the default path below.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto* self = reinterpret_cast<const TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    bool handled = true;
    // Guard keeps exceptions from crossing into the system code that called this procedure. If a
    // handler throws, handled is still true, so the message ends with result 0 and without default
    // handling.
    Application.Guard([&] {
        switch (message) {
        case WM_PAINT:
            self->PaintPanel(window);
            break;
        case WM_ERASEBKGND:
            result = 1; // WM_PAINT fills the whole panel
            break;
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CONTEXTMENU:
            // Child windows notify their direct parent, the panel. The form deals with these
            // messages, and its answer, such as the brush for a WM_CTLCOLOR message, has to go
            // back to the sender.
            result = self->ForwardToForm(message, wParam, lParam);
            break;
        default:
            handled = false;
        }
    });
    return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// TControlSet

TControlSet::TControlSet(TForm& owner, std::vector<TControlSpec> specs)
    : m_specs(std::move(specs))
{
    for (const TControlSpec& spec : m_specs) {
        if (spec.id != static_cast<int>(m_controls.size()))
            throw std::logic_error(
                std::string("The row ") + spec.name + " is not at its place " + std::to_string(spec.id));
        TControl* parent = nullptr;
        if (spec.parent != kNoParent) {
            parent = Row(spec.parent);
            if (parent == nullptr)
                throw std::logic_error("No parent " + std::to_string(spec.parent) + " before " + spec.name);
            if (!parent->IsContainer())
                throw std::logic_error(std::string("Parent is not a panel: ") + parent->Spec().name);
        }
        m_controls.push_back(std::make_unique<TControl>(owner, spec, parent));
    }
}

TControl* TControlSet::Row(int id) const
{
    return id >= 0 && id < static_cast<int>(m_controls.size()) ? m_controls[static_cast<size_t>(id)].get() : nullptr;
}

TControl* TControlSet::ByHandle(HWND window) const
{
    for (const auto& control : m_controls) {
        // Labels have a null handle, so without this test a null window would match the first of
        // them.
        if (window != nullptr && control->Handle() == window)
            return control.get();
    }
    return nullptr;
}

TControl* TControlSet::ById(int id) const
{
    return Row(id - kFirstControlId);
}

TControl* TControlSet::Under(const TControl* container, POINT clientPoint) const
{
    // Where controls overlap, the first in table order wins. Only direct children are tested, as
    // clientPoint is relative to this container.
    for (const auto& control : m_controls) {
        if (control->Parent() != container || !control->Visible())
            continue;
        const RECT bounds = control->BoundsRect();
        if (PtInRect(&bounds, clientPoint))
            return control.get();
    }
    return nullptr;
}

TControl* TControlSet::DefaultButton() const
{
    TControl* found = nullptr;
    for (const auto& control : m_controls) {
        // Before the windows are made the handles are null and count as not enabled, so the result
        // is null then.
        if ((control->Spec().flags & cfDefault) != 0 && IsWindowEnabled(control->Handle()))
            found = control.get();
    }
    return found;
}

void TControlSet::CreateWindows(HWND formWindow)
{
    // CreateWindowIn builds from the stored fields, so without the reset a reopened form would
    // show the text and ticks kept from last time.
    for (const auto& control : m_controls)
        control->ResetToDesign();
    CreateChildren(nullptr, formWindow);
}

// Ids follow the table while creation follows the tab order. With tab orders 2, -1, 0 and 1 at
// indexes 0 to 3, the windows are made in the order 2, 3, 0, 1, with ids 102, 103, 100 and 101.
void TControlSet::CreateChildren(const TControl* container, HWND window)
{
    std::vector<size_t> children;
    for (size_t i = 0; i < m_controls.size(); ++i) {
        if (m_controls[i]->Parent() == container)
            children.push_back(i);
    }
    const auto tabOrder = [this](size_t index) {
        const int order = m_specs[index].tabOrder;
        // Controls without a tab order go last; the stable sort keeps them, and equal orders, in
        // table order.
        return order < 0 ? INT_MAX : order;
    };
    std::stable_sort(children.begin(), children.end(), [&](size_t a, size_t b) { return tabOrder(a) < tabOrder(b); });
    for (size_t index : children)
        m_controls[index]->CreateWindowIn(window, kFirstControlId + static_cast<int>(index));
    // A second pass, because a panel's handle must exist before its children can be made in it.
    // The recursion ends because parents always come earlier in the table.
    for (size_t index : children) {
        const TControl& child = *m_controls[index];
        if (child.IsContainer())
            CreateChildren(&child, child.Handle());
    }
}

void TControlSet::Rescale()
{
    for (const auto& control : m_controls)
        control->Rescale();
}

void TControlSet::KeepStateAndForgetWindows()
{
    for (const auto& control : m_controls)
        control->KeepStateAndForgetWindow();
}

void TControlSet::PaintLabels(const TControl* container, HDC dc) const
{
    for (const auto& control : m_controls) {
        // No makeWindow means a label; the other kinds paint through their own windows.
        if (control->Parent() == container && control->Class().makeWindow == nullptr)
            control->PaintLabel(dc);
    }
}
