#pragma once
// Inside the form layer: how each kind of control is made and behaves, as one
// row per TControlKind (ControlClasses.cpp holds the table).
#include "FormTables.h"

#include <windows.h>

// What a control's window is made from.
struct WindowRequest {
    const wchar_t* windowClass;
    const wchar_t* text;
    DWORD style;
    DWORD exStyle;
    RECT place;
    HWND parent;
    int id;
    void* param; // the control, for window procedures of our own
};

enum ControlTrait : unsigned {
    ctNone = 0,
    ctText = 1u << 0, // the window shows the caption as its text
    ctEdited = 1u << 1, // the user edits the text: the window holds the caption
    ctCheckable = 1u << 2, // the window holds the tick
    ctPushButton = 1u << 3, // a click and the Enter key press it
    ctContainer = 1u << 4, // holds other controls and draws its labels
};

struct TControlClass {
    TControlKind kind;
    HWND (*makeWindow)(const WindowRequest& request); // null: no window, drawn by its container
    const wchar_t* windowClass;
    unsigned traits; // ControlTrait bits
    DWORD style; // besides WS_CHILD, WS_CLIPSIBLINGS, visibility and tab stop
    DWORD exStyle;
    unsigned flag; // a TControlFlag ...
    DWORD flagStyle; // ... and the style it adds
    void (*afterCreate)(HWND window, bool checked); // the window's first state, or null
    bool (*notified)(const TControlSpec& spec, WORD code); // a notification; true: it pressed the control. Or null
};

const TControlClass& ControlClassOf(TControlKind kind);

// Ticks or clears a check box window.
void TickCheckBox(HWND window, bool checked);

// The window procedure of panels, in Controls.cpp.
LRESULT CALLBACK PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
