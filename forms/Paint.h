#pragma once
// Drawing helpers of the form layer: fonts from the tables, and scopes that
// give back what a paint borrowed from a device context.
#include "FormTables.h"
#include "Handles.h"

#include <windows.h>

#include <string>

// The font of a table's row for a window laid out at dpi.
FontHandle MakeFont(const TFontSpec& spec, UINT dpi);

// An object selected into a device context until the scope ends.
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

// BeginPaint to EndPaint.
class PaintScope {
public:
    explicit PaintScope(HWND window)
        : m_window(window)
        , m_dc(BeginPaint(window, &m_paint))
    { }
    ~PaintScope() { EndPaint(m_window, &m_paint); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC Dc() const { return m_dc; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint{};
    HDC m_dc;
};

// Text drawn transparently in a font and colour within bounds.
void DrawTextIn(HDC dc, const std::string& text, HFONT font, COLORREF color, RECT bounds, UINT format);
