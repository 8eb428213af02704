#include "About.h"

#include <vector>

namespace {

const TFormSpec kAboutBox = {
    "AboutBox",
    "About",
    298,
    218,
    kBtnFace,
    {L"MS Sans Serif", 11, DEFAULT_CHARSET, false, kBlack},
    TBorderStyle::Dialog,
    0,
    false,
    TPosition::ScreenCenter,
};

} // namespace

// ProgramIcon is an empty image: a place that draws nothing.
// clang-format off
const std::vector<TControlSpec> TAboutBoxRows::kControls = {
//   id           name           kind                  parent     left top  w    h    text            font     color         flags       tab hint     popup    ime
    {Panel1,      "Panel1",      TControlKind::Panel,  kNoParent, 8,   8,   281, 161, "",             nullptr, kBtnFace,     cfLowered,  -1, nullptr, kNoMenu, nullptr},
    {ProgramIcon, "ProgramIcon", TControlKind::Label,  Panel1,    8,   8,   65,  57,  "",             nullptr, kParentColor, cfNone,     -1, nullptr, kNoMenu, nullptr},
    {ProductName, "ProductName", TControlKind::Label,  Panel1,    88,  16,  72,  13,  "Product Name", nullptr, kParentColor, cfNone,     -1, nullptr, kNoMenu, nullptr},
    {Version,     "Version",     TControlKind::Label,  Panel1,    88,  40,  72,  13,  "Version",      nullptr, kParentColor, cfNone,     -1, nullptr, kNoMenu, nullptr},
    {Copyright,   "Copyright",   TControlKind::Label,  Panel1,    8,   80,  265, 13,  "Copyright",    nullptr, kParentColor, cfNone,     -1, nullptr, kNoMenu, nullptr},
    {Comments,    "Comments",    TControlKind::Label,  Panel1,    8,   104, 265, 41,  "Comments",     nullptr, kParentColor, cfWordWrap, -1, nullptr, kNoMenu, nullptr},
    {OKButton,    "OKButton",    TControlKind::Button, kNoParent, 120, 178, 65,  33,  "OK",           nullptr, kBtnFace,     cfDefault,  0,  nullptr, kNoMenu, nullptr},
};
// clang-format on

TAboutBox::TAboutBox()
    : TFormOf(kAboutBox, kControls)
{ }

void TAboutBox::Click(ControlId id)
{
    // OK ends the box with the OK result: it is hidden again.
    if (id == OKButton)
        ShowWindow(Handle(), SW_HIDE);
}
