#pragma once
// The display scale of a window. The tables give places, sizes and font
// heights in pixels at 96 DPI; a window lays itself out by its own DPI, each
// value scaled with MulDiv's rounding, as Windows scales dialogs. Windows
// before 10 lack the calls that tell a window's DPI: there the device
// context's LOGPIXELSY (the system DPI) stands for it.
#include <windows.h>

inline constexpr UINT kDesignDpi = 96;

// value at 96 DPI, scaled to dpi.
int ScaledForDpi(int value, UINT dpi);
// The DPI a window is laid out for.
UINT WindowDpi(HWND window);
// The DPI of the primary monitor, which a new window starts with.
UINT SystemDpi();
// The outer rectangle of a client rectangle, with the frame as it is drawn at dpi.
void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);
