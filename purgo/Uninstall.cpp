#include "Uninstall.h"

#include "OzLang.h"

namespace {

constexpr TColor kAqua = RGB(0, 255, 255);

const TFormSpec kForm6 = {
    "Form6",
    "Ozvik Uninstaller",
    419,
    144,
    kTeal,
    {L"MS Sans Serif", 11, DEFAULT_CHARSET, false, kWindowText},
    TBorderStyle::Single,
    0,
    true,
    TPosition::ScreenCenter,
    // The layout gives the outer size; the client area above is what it
    // leaves inside the frame.
    425,
    169,
};

const TFontSpec kTitleFont = {L"Times New Roman", 32, DEFAULT_CHARSET, false, kYellow};
const TFontSpec kStatusFont = {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kAqua};
const TFontSpec kButtonFont = {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kWindowText};

} // namespace

// Both labels reach to the buttons' right edge: a label's text is drawn within
// its bounds, and the title and the status text are wider than the design
// sizes (231 and 41 pixels), which fitted labels that grow with their text.
// clang-format off
const std::vector<TControlSpec> TForm6Rows::kControls = {
//   id       name       kind                  parent     left top  w    h   text                 font          color         flags   tab hint     popup    ime
    {Label2,  "Label2",  TControlKind::Label,  kNoParent, 42,  16,  362, 36, "Ozvik Uninstaller", &kTitleFont,  kParentColor, cfNone, -1, nullptr, kNoMenu, nullptr},
    {Label1,  "Label1",  TControlKind::Label,  kNoParent, 57,  70,  347, 17, "",                  &kStatusFont, kParentColor, cfNone, -1, nullptr, kNoMenu, nullptr},
    {BitBtn3, "BitBtn3", TControlKind::Button, kNoParent, 216, 100, 89,  25, "Cancel",            &kButtonFont, kBtnFace,     cfNone, 1,  nullptr, kNoMenu, nullptr},
    {BitBtn1, "BitBtn1", TControlKind::Button, kNoParent, 315, 100, 89,  25, "Uninstall",         &kButtonFont, kBtnFace,     cfNone, 0,  nullptr, kNoMenu, nullptr},
};
// clang-format on

namespace {

// The finished window's status when the program folder was refused.
constexpr const char* kNotUninstalled[] = {"Ozvik를 제거하지 않았습니다.", "Ozvik was not uninstalled."};

} // namespace

TForm6::TForm6()
    : TFormOf(kForm6, kControls)
    , m_log(m_noLog)
    , m_user(*this)
{ }

TForm6::TForm6(StepLog& log)
    : TFormOf(kForm6, kControls)
    , m_log(log)
    , m_user(*this)
{ }

void TForm6::FormCreate()
{
    InitMessages();
    Control(BitBtn1).SetCaption(Message(MessageId::Uninstall));
    Control(BitBtn3).SetCaption(Message(MessageId::Cancel));
}

void TForm6::FormShow()
{
    Control(Label1).SetCaption("");
    UninstallDone = false;
}

void TForm6::Click(ControlId id)
{
    static constexpr TClickHandler<TForm6, ControlId> kHandlers[] = {
        {BitBtn1, &TForm6::BitBtn1Click},
        {BitBtn3, &TForm6::BitBtn3Click},
    };
    RunClickHandlers(*this, kHandlers, id);
}

void TForm6::BitBtn1Click()
{
    if (UninstallDone) {
        Close();
        return;
    }
    EnableWindow(Control(BitBtn1).Handle(), FALSE);
    Removal removal(m_log, m_user);
    m_exitCode = removal.ExitCode(removal.Run());
    UninstallDone = true;
    Control(Label1).SetCaption(
        removal.FoundInstallation() ? Message(MessageId::Uninstalled) : kNotUninstalled[LanguageIndex]);
    EnableWindow(Control(BitBtn3).Handle(), FALSE);
    Control(BitBtn1).SetCaption(Message(MessageId::Finish));
    EnableWindow(Control(BitBtn1).Handle(), TRUE);
}

void TForm6::BitBtn3Click()
{
    Close();
}
