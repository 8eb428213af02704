#pragma once
// The controls of a form, made from its control table. Panels, buttons, check
// boxes, edit boxes, progress bars and the browser are windows; labels are
// drawn by their container (a panel or the form), as they have no window.
//
// A control object lives as long as its form object. Its window lives with
// the form's window: when the window goes, the control keeps the last text
// and tick, so code that still holds it reads what the user left (a closed
// dialog's edit box); a new window starts again from the table.
#include "FormTables.h"
#include "Handles.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class TForm;
struct TControlClass;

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
    // The table's place scaled to the form's DPI.
    RECT DesignPlace() const;
    bool Checked() const;
    void SetChecked(bool checked);
    int Position() const;
    void SetPosition(int position);
    COLORREF BackColor() const;
    COLORREF TextColor() const;
    HFONT Font() const { return m_font.Get(); }
    const TFontSpec& FontSpec() const;
    void SetFocus();
    // Browser only: starts loading url in the background.
    void Navigate(const std::string& url);

private:
    friend class TControlSet;
    friend class TForm;

    const TControlClass& Class() const;
    // Buttons: a click and the Enter key press them (the form's Click runs).
    bool IsPushButton() const;
    // Panels: hold other controls and draw their labels.
    bool IsContainer() const;
    // A notification the control sent its parent; true when it pressed the control.
    bool Notified(WORD code) const;
    void ResetToDesign();
    void CreateWindowIn(HWND container, int id);
    // The form's DPI changed: the font and the window's place follow it.
    void Rescale();
    // The form's window is going: keep what the user left, then forget the handle.
    void KeepStateAndForgetWindow();
    void Invalidate() const;
    void PaintLabel(HDC dc) const;
    void PaintPanel(HWND window) const;
    // What a panel's children tell their parent belongs to the form.
    LRESULT ForwardToForm(UINT message, WPARAM wParam, LPARAM lParam) const;
    friend LRESULT CALLBACK PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    TForm& m_owner;
    const TControlSpec& m_spec;
    TControl* m_parent;
    HWND m_handle = nullptr;
    std::string m_caption;
    bool m_visible = true;
    bool m_checked = false;
    FontHandle m_font;
};

// A form's controls, one per table row, in table order. Made with the form
// object; a row out of its place (its id not its index), or whose parent is
// missing, is not a panel or comes later in the table, is a programming error
// and throws std::logic_error.
class TControlSet {
public:
    TControlSet(TForm& owner, std::vector<TControlSpec> specs);
    TControlSet(const TControlSet&) = delete;
    TControlSet& operator=(const TControlSet&) = delete;

    size_t Size() const { return m_controls.size(); }
    TControl& At(size_t index) const { return *m_controls[index]; }
    // The control of a row's id, or null.
    TControl* Row(int id) const;
    TControl* ByHandle(HWND window) const;
    // The control whose window sent a WM_COMMAND with this id.
    TControl* ById(int id) const;
    // The visible control of container (null: the form) under a point of its client area.
    TControl* Under(const TControl* container, POINT clientPoint) const;
    // The last enabled control marked cfDefault, or null.
    TControl* DefaultButton() const;

    // Makes the windows for a new form window, from the design state, each
    // container's children in keyboard order: the creation order is the Tab order.
    void CreateWindows(HWND formWindow);
    void Rescale();
    void KeepStateAndForgetWindows();
    void PaintLabels(const TControl* container, HDC dc) const;

private:
    void CreateChildren(const TControl* container, HWND window);

    std::vector<TControlSpec> m_specs;
    std::vector<std::unique_ptr<TControl>> m_controls;
};
