// The installer's window as its tables give it, in-process: places, texts in
// the user's language, the start state, the keyboard order and the outer size.
#include "Z6Setup.h"

#include "ScaledLayout.h"
#include "Text.h"
#include "WindowDriving.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

TEST(Form3, TheWindowAsItsTablesGiveIt)
{
    Application.Initialize();
    TForm3 form;
    form.Create();
    ASSERT_TRUE(form.IsOpen());
    // Texts from the message table are drawn in the character set of their
    // language; the title is always English.
    const BYTE textCharset = English() ? DEFAULT_CHARSET : HANGEUL_CHARSET;
    const struct {
        TForm3::ControlId name;
        RECT bounds;
        const char* english;
        const char* korean;
        BYTE charset;
    } controls[] = {
        {TForm3::Label2, {38, 10, 203, 46}, "Ozvik Setup", "Ozvik Setup", DEFAULT_CHARSET},
        {TForm3::CheckBox1, {146, 58, 251, 75}, "Start Ozvik", "Ozvik 실행", textCharset},
        {TForm3::Label3, {22, 82, 305, 98}, nullptr, nullptr, textCharset},
        {TForm3::BitBtn3, {213, 111, 302, 136}, "Cancel", "취소", textCharset},
        {TForm3::BitBtn1, {310, 111, 399, 136}, "Setup", "설치", textCharset},
    };
    for (const auto& c : controls) {
        TControl& control = form.Control(c.name);
        const char* name = control.Spec().name;
        const RECT bounds = control.BoundsRect();
        EXPECT_TRUE(EqualRect(&bounds, &c.bounds)) << name;
        if (c.english != nullptr) {
            EXPECT_EQ(control.Caption(), English() ? c.english : c.korean) << name;
        }
        LOGFONTW font{};
        ASSERT_EQ(GetObjectW(control.Font(), sizeof(font), &font), static_cast<int>(sizeof(font))) << name;
        EXPECT_EQ(font.lfCharSet, c.charset) << name;
    }
    // The notice: three blanks before it in English, two in Korean.
    EXPECT_NE(form.Control(TForm3::Label3).Caption().find(English() ? "   " : "  "), std::string::npos);
    EXPECT_FALSE(form.Control(TForm3::CheckBox1).Visible());
    EXPECT_TRUE(form.Control(TForm3::CheckBox1).Checked());
    EXPECT_EQ(form.Caption(), "Ozvik Setup");

    // Keyboard order: BitBtn1, BitBtn3, then CheckBox1 once it shows.
    form.Control(TForm3::CheckBox1).SetVisible(true);
    const HWND first = GetNextDlgTabItem(form.Handle(), nullptr, FALSE);
    EXPECT_EQ(first, form.Control(TForm3::BitBtn1).Handle());
    const HWND second = GetNextDlgTabItem(form.Handle(), first, FALSE);
    EXPECT_EQ(second, form.Control(TForm3::BitBtn3).Handle());
    EXPECT_EQ(GetNextDlgTabItem(form.Handle(), second, FALSE), form.Control(TForm3::CheckBox1).Handle());

    const RECT outer = form.WindowRect();
    EXPECT_EQ(outer.right - outer.left, 425);
    EXPECT_EQ(outer.bottom - outer.top, 177);
    form.Close();
    Application.Shutdown();
}

// At every display scale the window is laid out as its table gives it at
// 96 DPI, scaled (also run at 120, 144 and 192 DPI).
TEST(Form3, TheWindowIsLaidOutAtTheDisplayScale)
{
    Application.Initialize();
    TForm3 form;
    form.Create();
    const UINT dpi = TestDpi();
    ASSERT_EQ(form.Dpi(), dpi);
    ExpectLaidOutAt(form, dpi,
        {{TForm3::Label2, 38, 10, 165, 36}, {TForm3::CheckBox1, 146, 58, 105, 17}, {TForm3::Label3, 22, 82, 283, 16},
            {TForm3::BitBtn3, 213, 111, 89, 25}, {TForm3::BitBtn1, 310, 111, 89, 25}});
    form.Close();
    Application.Shutdown();
}

} // namespace
