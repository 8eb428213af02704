/*
 * Turns the form tables' colours and fonts into GDI values and draws text with them.
 */
#include "Paint.h"

#include "DisplayScale.h"
#include "Text.h"

COLORREF ResolveColor(TColor color)
{
    // kParentColor has this bit too and would be read as index 255, so it must be resolved before
    // the call.
    if ((color & kSystemColor) != 0)
        return GetSysColor(static_cast<int>(color & 0xFF));
    return static_cast<COLORREF>(color);
}

FontHandle MakeFont(const TFontSpec& spec, UINT dpi)
{
    // A negative height asks for the character height, as the tables give it.
    return FontHandle(CreateFontW(-ScaledForDpi(spec.height, dpi), 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, FALSE,
        FALSE, FALSE, spec.charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
        DEFAULT_PITCH | FF_DONTCARE, spec.face));
}

void DrawTextIn(HDC dc, const std::string& text, HFONT font, COLORREF color, RECT bounds, UINT format)
{
    // Only the font is put back on return; dc keeps the new background mode and text colour.
    const SelectedObject selected(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    const std::wstring wide = Widen(text);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &bounds, format);
}
