#pragma once
// A top-level window with its controls. A form is described once as data (its
// own look, a table of controls and one of menu items, see FormTables.h), and
// a form class derives from TFormOf, named by the enums of its tables' rows,
// to get its events as member functions: FormCreate, FormShow, FormClose and
// Click(control or menu item).
//
// Every message handler runs inside the application's catch-all: what a
// handler throws is shown in the default error box and never unwinds through
// a system frame.
#include "Controls.h"
#include "FormTables.h"
#include "Handles.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

class TForm {
public:
    // Throws std::logic_error for a control table that names a parent that
    // does not exist before the row or is not a panel.
    TForm(const TFormSpec& spec, std::vector<TControlSpec> controls, std::vector<TMenuItemSpec> menus = {});
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // Creates the window and its controls from the tables, then runs
    // FormCreate; an error that leaves FormCreate is shown in the error box and
    // the form stays usable. A closed form can be created again.
    void Create(HWND ownerWindow = nullptr);
    // Runs FormShow (the window is not visible yet), then shows the window.
    void Show();
    // Shows the form as a modal dialog: its owner is disabled and messages are
    // dispatched until the form closes. Returns the result given to EndModal,
    // or 0 when the form was closed otherwise.
    int ShowModal();
    // Closes a modal form with its result.
    void EndModal(int result);
    // Runs FormClose and destroys the window. Closing the main form ends the
    // application's message loop.
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    HWND Handle() const { return m_handle; }
    const TFormSpec& Spec() const { return m_spec; }
    std::string Caption() const { return m_caption; }
    void SetCaption(const std::string& text);
    RECT WindowRect() const;
    void SetTop(int top);
    // Enter and Tab as a dialog handles them; true when msg was consumed.
    bool HandleDialogKey(MSG& msg);

    COLORREF BackColor() const { return ResolveColor(m_spec.color); }
    HFONT Font() const { return m_font.Get(); }
    // The DPI the window is laid out for (DisplayScale.h).
    UINT Dpi() const { return m_dpi; }

protected:
    virtual void FormCreate() { }
    virtual void FormShow() { }
    virtual void FormClose() { }
    // The control of the row id of the table, and the text of the menu item id
    // (TFormOf gives them by name).
    TControl& ControlAt(int id) const;
    std::string MenuItemCaptionAt(int id) const;
    void SetMenuItemCaptionAt(int id, const std::string& text);
    // A message the form does not handle itself (WM_APP and above, timers, ...).
    // Return true with result set when it was handled.
    virtual bool FormMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT& /*result*/)
    {
        return false;
    }

private:
    friend class TControl;

    // A button or a label of the form itself (its row id) was pressed.
    virtual void ControlClick(int /*id*/) { }
    // A menu item (its id) was chosen.
    virtual void MenuItemClick(int /*id*/) { }
    // Shows a context menu at a screen point; a chosen item's click runs before
    // this returns.
    void PopupAt(int menu, POINT screenPoint);

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT PaintMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnClose();
    void OnDestroy();
    void ReleaseOwner();
    LRESULT ControlColor(HDC dc, HWND control);
    void CreateTooltips();
    void ContextMenu(HWND window, LPARAM lParam);
    // A left click on a label of the form itself clicks it.
    void LabelClick(LPARAM lParam);
    void OnCommand(WPARAM wParam, LPARAM lParam);
    size_t MenuItem(int id) const;
    HBRUSH Brush(COLORREF color);
    DWORD Style() const;
    DWORD ExStyle() const;
    // The extra border's width at the window's DPI.
    int BorderWidth() const;
    // The window's outer size at dpi, from the table's sizes.
    SIZE OuterSize(UINT dpi) const;
    // Moved to a monitor of another DPI: laid out again for it, in the
    // rectangle the system suggests.
    void OnDpiChanged(UINT dpi, const RECT& suggested);

    const TFormSpec& m_spec;
    TControlSet m_controls;
    std::vector<TMenuItemSpec> m_menuSpecs;
    std::vector<std::string> m_menuCaptions;
    std::map<COLORREF, BrushHandle> m_brushes;
    HWND m_handle = nullptr;
    HWND m_tooltip = nullptr;
    UINT m_dpi = 96;
    FontHandle m_font;
    std::string m_caption;
    bool m_closing = false; // FormClose has run for this window
    HWND m_modalOwner = nullptr; // disabled while the form is shown modally
    int m_modalResult = 0;
};

// What a form names its rows by: Rows is a struct of the form's with the
// unscoped enums ControlId (the control table's rows, in order) and
// MenuItemId (the menu items', TNoMenuItems where there are none; MenuId
// names the context menus), and the tables themselves, whose rows name their
// ids, parents and menus unqualified. The
// form inherits the names, so that its code says Control(Edit1) and a name
// that is not in the enum fails to compile.
struct TNoMenuItems {
    enum MenuItemId : int {};
};
template <typename Rows> class TFormOf : public TForm, public Rows {
public:
    using ControlId = typename Rows::ControlId;
    using MenuItemId = typename Rows::MenuItemId;
    using TForm::TForm;

    TControl& Control(ControlId id) const { return ControlAt(id); }
    std::string MenuItemCaption(MenuItemId id) const { return MenuItemCaptionAt(id); }

protected:
    void SetMenuItemCaption(MenuItemId id, const std::string& text) { SetMenuItemCaptionAt(id, text); }
    // A button or a label of the form itself was pressed.
    virtual void Click(ControlId /*id*/) { }
    // A menu item was chosen.
    virtual void MenuClick(MenuItemId /*id*/) { }

private:
    void ControlClick(int id) final { Click(static_cast<ControlId>(id)); }
    void MenuItemClick(int id) final { MenuClick(static_cast<MenuItemId>(id)); }
};

// A row of a form's table of click handlers: the control or menu item and the
// member function its click runs.
template <typename Form, typename Id> struct TClickHandler {
    Id id;
    void (Form::*click)();
};

// Runs the handlers of id in the table, in the table's order.
template <typename Form, typename Id, size_t N>
void RunClickHandlers(Form& form, const TClickHandler<Form, Id> (&handlers)[N], Id id)
{
    for (const TClickHandler<Form, Id>& handler : handlers) {
        if (handler.id == id)
            (form.*handler.click)();
    }
}
