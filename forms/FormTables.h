#pragma once
// The data a form is described by: its own look (TFormSpec), a table of
// controls (TControlSpec) and a table of context-menu items (TMenuItemSpec),
// in the shape of the layout tables. Texts are UTF-8.
#include <windows.h>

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

// A font: face, character height in pixels at 96 DPI (not the cell height), character set.
struct TFontSpec {
    const wchar_t* face;
    int height;
    BYTE charset;
    bool bold;
    TColor color;
};

// The kinds of control; Controls.cpp holds one row of its class table for each.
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

// A row's `parent` when the control lies on the form itself, and its
// `popupMenu` when it has no context menu.
inline constexpr int kNoParent = -1;
inline constexpr int kNoMenu = -1;

// One row of a form's control table. A form names its rows by an enum of its
// own next to the table, each row's `id` its place there (the form refuses a
// row out of its place): code reaches a control by that name (Form.h,
// TFormOf), so a control renamed or removed fails to compile where it is
// used. Places are in pixels at 96 DPI relative to the parent (a window
// scales them to its DPI, DisplayScale.h); `parent` is the id of a panel
// earlier in the table. Siblings are created in keyboard order (tabOrder,
// then the rest in table order), which is what the dialog manager walks with
// Tab.
struct TControlSpec {
    int id;
    const char* name;
    TControlKind kind;
    int parent;
    int left, top, width, height;
    const char* text; // design text (UTF-8)
    const TFontSpec* font; // null: the parent's font
    TColor color; // background; kParentColor for the parent's
    unsigned flags; // TControlFlag bits
    int tabOrder; // -1: not a tab stop
    const char* hint; // tooltip text or null
    int popupMenu; // the context menu's id (the form's enum MenuId), or kNoMenu
    const wchar_t* imeName; // edit boxes: input method asked for by name, or null
};

// One item of a context menu; a menu is the run of items with its id (the
// form's enum MenuId). The item's `id` is its place in the form's table of
// items, named as the controls are.
struct TMenuItemSpec {
    int id;
    int menu;
    const char* name;
    const char* text;
};

enum class TBorderStyle { Single, Dialog, None };
enum class TPosition { Default, ScreenCenter };

// Sizes in pixels at 96 DPI, as the control rows.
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
    // Where the layout gives the outer size instead (0: the client size and the frame).
    int outerWidth = 0, outerHeight = 0;
};
