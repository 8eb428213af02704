#pragma once
// What a window laid out at a display scale shows: the sizes and places of
// its table at 96 DPI, each scaled with rounding half away from zero (as
// Windows scales), and the character heights of its fonts scaled the same.
// The test sessions run at 96 DPI; a run at another scale (Wine's LogPixels,
// scripts/wine-run-at-dpi.sh) says its DPI in OZVIK_TEST_DPI.
#include "Forms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

inline UINT TestDpi()
{
    const char* dpi = std::getenv("OZVIK_TEST_DPI");
    return dpi != nullptr ? static_cast<UINT>(std::atoi(dpi)) : 96;
}

// pixels at 96 DPI, at dpi (pixels >= 0).
inline int AtDpi(int pixels, UINT dpi)
{
    return (pixels * static_cast<int>(dpi) + 48) / 96;
}

// A control's row: left, top, width and height at 96 DPI.
template <typename ControlId> struct DesignPlace {
    ControlId control;
    int left, top, width, height;
};
// The rows of a form's controls.
template <typename Form> using DesignPlaces = std::vector<DesignPlace<typename Form::ControlId>>;

inline std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + ","
        + std::to_string(r.bottom);
}

inline int CharacterHeight(HFONT font)
{
    LOGFONTW logFont{};
    GetObjectW(font, sizeof logFont, &logFont);
    return -logFont.lfHeight;
}

// Every control's place in its parent and the character height of its font.
template <typename Form> void ExpectControlsAt(Form& form, UINT dpi, const DesignPlaces<Form>& places)
{
    const TFormSpec& spec = form.Spec();
    for (const auto& place : places) {
        TControl& control = form.Control(place.control);
        const char* name = control.Spec().name;
        const int left = AtDpi(place.left, dpi);
        const int top = AtDpi(place.top, dpi);
        const RECT expected{left, top, left + AtDpi(place.width, dpi), top + AtDpi(place.height, dpi)};
        const RECT bounds = control.BoundsRect();
        EXPECT_TRUE(EqualRect(&bounds, &expected))
            << spec.name << "." << name << " at " << dpi << " DPI: " << Describe(bounds);
        EXPECT_EQ(CharacterHeight(control.Font()), AtDpi(control.FontSpec().height, dpi))
            << spec.name << "." << name << " at " << dpi << " DPI";
    }
}

// The form's client area (or, where the layout gives that, its outer size)
// and its controls, as above.
template <typename Form> void ExpectLaidOutAt(Form& form, UINT dpi, const DesignPlaces<Form>& places)
{
    const TFormSpec& spec = form.Spec();
    RECT size{};
    if (spec.outerWidth != 0) {
        size = form.WindowRect();
        OffsetRect(&size, -size.left, -size.top);
    } else {
        GetClientRect(form.Handle(), &size);
    }
    const int width = spec.outerWidth != 0 ? spec.outerWidth : spec.clientWidth;
    const int height = spec.outerWidth != 0 ? spec.outerHeight : spec.clientHeight;
    EXPECT_EQ(size.right, AtDpi(width, dpi)) << spec.name << " at " << dpi << " DPI";
    EXPECT_EQ(size.bottom, AtDpi(height, dpi)) << spec.name << " at " << dpi << " DPI";
    ExpectControlsAt(form, dpi, places);
}
