#pragma once
// Our small form and control library. A form is described once as data (its
// own look and a table of controls, in the shape of the layout tables), and a
// form class derives from TForm to get its events as member functions:
// FormCreate, FormShow, FormClose and Click(control name).
//
// Texts are UTF-8 here and cross into Windows as UTF-16. Every window
// procedure catches what a handler throws and shows it in the application's
// default error box: no exception ever unwinds through DispatchMessage or
// another system frame.
#include "Handles.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Colours: an RGB value, or a system colour index with kSystemColor set.
using TColor = unsigned long;
inline constexpr TColor kSystemColor = 0x80000000;
inline constexpr TColor kBtnFace = kSystemColor | COLOR_BTNFACE;
inline constexpr TColor kWindowColor = kSystemColor | COLOR_WINDOW;
inline constexpr TColor kWindowText = kSystemColor | COLOR_WINDOWTEXT;
inline constexpr TColor kParentColor = 0xFFFFFFFF; // take the parent's background
inline constexpr TColor kTeal = RGB(0, 128, 128);
inline constexpr TColor kYellow = RGB(255, 255, 0);
inline constexpr TColor kBlack = RGB(0, 0, 0);
inline constexpr TColor kWhite = RGB(255, 255, 255);
COLORREF ResolveColor(TColor color);

// A font: face, character height in pixels (not the cell height), character set.
struct TFontSpec {
    const wchar_t* face;
    int height;
    BYTE charset;
    bool bold;
    TColor color;
};

enum class TControlKind { Panel, Button, Edit, CheckBox, Label, ProgressBar, Browser };

// Look and state flags of a control.
enum TControlFlag : unsigned {
    cfNone = 0,
    cfHidden = 1u << 0, // not visible at start
    cfChecked = 1u << 1, // check box ticked at start
    cfDefault = 1u << 2, // the form's default button (Enter presses it)
    cfCentered = 1u << 3, // label text centred
    cfTransparent = 1u << 4, // label drawn over what lies below it
    cfLowered = 1u << 5, // panel with a lowered bevel instead of a raised one
    cfWordWrap = 1u << 6, // label text wrapped at its width
    cfSmooth = 1u << 7, // progress bar drawn as one bar, not in blocks
};

// One row of a form's control table. Places are in pixels relative to the
// parent; `parent` names a panel or is null for the form itself. Siblings are
// created in keyboard order (tabOrder, then the rest in table order), which is
// what the dialog manager walks with Tab.
struct TControlSpec {
    const char* name;
    TControlKind kind;
    const char* parent;
    int left, top, width, height;
    const char* text; // design text (UTF-8)
    const TFontSpec* font; // null: the parent's font
    TColor color; // background; kParentColor for the parent's
    unsigned flags; // TControlFlag bits
    int tabOrder; // -1: not a tab stop
    const char* hint; // tooltip text or null
    const char* popupMenu; // context menu name or null
    const wchar_t* imeName; // edit boxes: input method asked for by name, or null
};

// One item of a context menu; a menu is the run of items with its name.
struct TMenuItemSpec {
    const char* menu;
    const char* name;
    const char* text;
};

enum class TBorderStyle { Single, Dialog, None };
enum class TPosition { Default, ScreenCenter };

struct TFormSpec {
    const char* name;
    const char* caption;
    int clientWidth, clientHeight;
    TColor color;
    TFontSpec font;
    TBorderStyle border;
    int borderWidth; // extra frame inside the border, painted in the form's colour
    bool minimizeBox; // title-bar icons besides the system menu
    TPosition position;
};

class TForm;

// A control of a form. Panels, buttons, check boxes, edit boxes, progress bars
// and the browser are windows; labels are drawn by their parent, as they have
// no window of their own.
class TControl {
public:
    TControl(TForm& owner, const TControlSpec& spec, TControl* parent);
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const TControlSpec& Spec() const { return m_spec; }
    HWND Handle() const { return m_handle; }
    TControl* Parent() const { return m_parent; }

    std::string Caption() const;
    void SetCaption(const std::string& text);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    // Place relative to the parent (a panel or the form's client area).
    RECT BoundsRect() const;
    bool Checked() const;
    void SetChecked(bool checked);
    int Position() const;
    void SetPosition(int position);
    COLORREF BackColor() const;
    COLORREF TextColor() const;
    HFONT Font() const;
    const TFontSpec& FontSpec() const;
    void SetFocus();
    // Browser only: starts loading url in the background.
    void Navigate(const std::string& url);

    void CreateWindowFor(HWND parentWindow, int id);
    void DestroyWindowOf();
    // The window went with its parent's.
    void ForgetWindow();
    void Paint(HDC dc) const; // labels
    static void RegisterPanelClass();

private:
    static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void PaintPanel(HWND window) const;

    TForm& m_owner;
    const TControlSpec& m_spec;
    TControl* m_parent;
    HWND m_handle = nullptr;
    std::string m_caption;
    bool m_visible;
    bool m_checked;
    FontHandle m_font;
};

// A top-level window with its controls.
class TForm {
public:
    TForm(const TFormSpec& spec, std::vector<TControlSpec> controls, std::vector<TMenuItemSpec> menus = {});
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // Creates the window and its controls, then runs FormCreate; an error that
    // leaves FormCreate is shown in the error box and the form stays usable.
    void Create(HWND ownerWindow = nullptr);
    // Runs FormShow (the window is not visible yet), then shows the window.
    void Show();
    // Runs FormClose and destroys the window. Closing the main form ends the
    // application's message loop.
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    HWND Handle() const { return m_handle; }
    TControl& Control(const std::string& name);
    const TFormSpec& Spec() const { return m_spec; }
    std::string Caption() const;
    void SetCaption(const std::string& text);
    RECT WindowRect() const;
    void SetTop(int top);
    // The text of a menu item.
    std::string MenuItemCaption(const std::string& name) const;
    void SetMenuItemCaption(const std::string& name, const std::string& text);
    // Shows a context menu at a screen point; a chosen item's click runs before
    // this returns.
    void PopupAt(const std::string& menu, POINT screenPoint);
    // Enter and Tab as a dialog handles them; true when msg was consumed.
    bool HandleDialogKey(MSG& msg);

    COLORREF BackColor() const { return ResolveColor(m_spec.color); }
    HFONT Font() const { return m_font.Get(); }
    HBRUSH Brush(COLORREF color);
    void PaintLabels(const TControl* container, HDC dc) const;
    // Routes a notification that reached a panel to the form.
    LRESULT ForwardFromPanel(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual void FormCreate() { }
    virtual void FormShow() { }
    virtual void FormClose() { }
    // A button or a menu item was pressed.
    virtual void Click(const std::string& /*name*/) { }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT ControlColor(HDC dc, HWND control);
    void CreateControls();
    void CreateTooltips();
    void ContextMenu(HWND window, LPARAM lParam);
    void OnCommand(WPARAM wParam, LPARAM lParam);
    TControl* ControlAt(const TControl* container, POINT clientPoint);
    TControl* ControlByHandle(HWND window);
    TControl* CreatedControl(const std::string& name);
    DWORD Style() const;
    DWORD ExStyle() const;

    const TFormSpec& m_spec;
    std::vector<TControlSpec> m_controlSpecs;
    std::vector<TMenuItemSpec> m_menuSpecs;
    std::vector<std::string> m_menuCaptions;
    std::vector<std::unique_ptr<TControl>> m_controls;
    std::map<int, std::string> m_commandNames; // control and menu ids to names
    std::map<COLORREF, BrushHandle> m_brushes;
    HWND m_handle = nullptr;
    HWND m_tooltip = nullptr;
    FontHandle m_font;
    std::string m_caption;
    bool m_closing = false;
};

// The application object: title, tooltips, message loop and default error box.
class TApplication {
public:
    void Initialize();
    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& title) { m_title = title; }
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show);
    // Runs the message loop until the main form is closed.
    void Run(TForm& mainForm);
    // Dispatches every pending message, then returns.
    void ProcessMessages();
    bool Terminated() const { return m_terminated; }
    // The default error box: the text (with a full stop added where it ends in
    // a character that sorts after '.'), the title as caption, a stop icon, OK.
    void ShowError(const std::string& text);
    // Runs action; an exception that leaves it is shown in the error box.
    template <typename Action> void Guard(Action&& action) noexcept;

    void AddForm(TForm* form);
    void RemoveForm(TForm* form);
    void AddTooltip(HWND tooltip);
    void RemoveTooltip(HWND tooltip);

private:
    void DispatchOne(MSG& msg);

    std::string m_title;
    bool m_showHint = false;
    bool m_terminated = false;
    TForm* m_mainForm = nullptr;
    std::vector<TForm*> m_forms;
    std::vector<HWND> m_tooltips;
};

extern TApplication Application;

// The text the default error box shows for an error text.
std::string ErrorBoxText(const std::string& text);

template <typename Action> void TApplication::Guard(Action&& action) noexcept
{
    try {
        action();
    } catch (const std::exception& error) {
        ShowError(error.what());
    } catch (...) {
        ShowError("Unknown error");
    }
}
