#include "Z6Setup.h"

#include "Dialogs.h"
#include "FlagScope.h"
#include "OzLang.h"
#include "ShellStart.h"

#include <cstdint>

namespace {

constexpr TColor kAqua = RGB(0, 255, 255);
const TFontSpec kTitleFont = {L"Times New Roman", 32, DEFAULT_CHARSET, false, kYellow};
// The texts from the message table are in the run's language (LanguageIndex:
// 0 Korean, 1 English); their fonts ask for its character set, so that
// English texts are drawn in the face the design names on any system.
const TFontSpec kAquaSans[2]
    = {{L"MS Sans Serif", 13, HANGEUL_CHARSET, false, kAqua}, {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kAqua}};
const TFontSpec kButtonSans[2] = {{L"MS Sans Serif", 13, HANGEUL_CHARSET, false, kWindowText},
    {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kWindowText}};

// The outer size is 425 x 177 with the fixed frame of 3 pixels a side and a
// 19-pixel caption; the table holds the client area.
const TFormSpec kForm3 = {
    "Form3",
    "Ozvik Setup",
    419,
    152,
    kTeal,
    {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kWindowText},
    TBorderStyle::Single,
    0,
    false,
    TPosition::ScreenCenter,
};

} // namespace

// The controls, with the fonts of the run's language (chosen here, on the
// first call of InitMessages, if not before).
std::vector<TControlSpec> TForm3Rows::Controls()
{
    InitMessages();
    const TFontSpec* aqua = &kAquaSans[LanguageIndex];
    const TFontSpec* button = &kButtonSans[LanguageIndex];
    // clang-format off
    return {
//       id         name         kind                    parent     left top  w    h   text           font         color         flags                 tab hint     popup    ime
        {Label2,    "Label2",    TControlKind::Label,    kNoParent, 38,  10,  165, 36, "Ozvik Setup", &kTitleFont, kParentColor, cfTransparent,        -1, nullptr, kNoMenu, nullptr},
        {CheckBox1, "CheckBox1", TControlKind::CheckBox, kNoParent, 146, 58,  105, 17, "Start Ozvik", aqua,        kParentColor, cfChecked | cfHidden, 2,  nullptr, kNoMenu, nullptr},
        {Label3,    "Label3",    TControlKind::Label,    kNoParent, 22,  82,  283, 16, "",            aqua,        kParentColor, cfTransparent,        -1, nullptr, kNoMenu, nullptr},
        {BitBtn3,   "BitBtn3",   TControlKind::Button,   kNoParent, 213, 111, 89,  25, "Cancel",      button,      kBtnFace,     cfNone,               1,  nullptr, kNoMenu, nullptr},
        {BitBtn1,   "BitBtn1",   TControlKind::Button,   kNoParent, 310, 111, 89,  25, "Setup",       button,      kBtnFace,     cfDefault,            0,  nullptr, kNoMenu, nullptr},
    };
    // clang-format on
}

namespace {

// Controls that take their text from the message table when the window is made.
struct ControlText {
    TForm3::ControlId control;
    MessageId entry;
};
constexpr ControlText kControlTexts[] = {{TForm3::BitBtn1, MessageId::Setup}, {TForm3::BitBtn3, MessageId::Cancel},
    {TForm3::CheckBox1, MessageId::StartOzvik}, {TForm3::Label3, MessageId::Copyright}};

} // namespace

bool RunFile(HWND owner, const std::string& file, const std::string& parameters)
{
    if (StartThroughShell({owner, "", file, parameters, SW_SHOW}) == 0)
        return true;
    Dialogs().MessageDlg(owner, file + " : Execution failed", Application.Title(), MB_OK | MB_ICONERROR);
    return false;
}

TForm3::TForm3()
    : TFormOf(kForm3, Controls())
    , m_packageSequence(0)
    , m_log(m_noLog)
    , m_user(*this)
{ }

TForm3::TForm3(StepLog& log, uint64_t packageSequence)
    : TFormOf(kForm3, Controls())
    , m_packageSequence(packageSequence)
    , m_log(log)
    , m_user(*this)
{ }

void TForm3::FormCreate()
{
    InitMessages();
    for (const ControlText& text : kControlTexts)
        Control(text.control).SetCaption(Message(text.entry));
}

void TForm3::FormShow()
{
    m_setupDone = false;
    m_installation.emplace(m_log, m_user, m_packageSequence);
}

void TForm3::FormClose()
{
    m_installation.reset();
}

void TForm3::Click(ControlId id)
{
    // The title label acts as the main button, also while that is disabled.
    static constexpr TClickHandler<TForm3, ControlId> kHandlers[] = {
        {BitBtn1, &TForm3::BitBtn1Click},
        {Label2, &TForm3::BitBtn1Click},
        {BitBtn3, &TForm3::BitBtn3Click},
    };
    RunClickHandlers(*this, kHandlers, id);
}

void TForm3::BitBtn1Click()
{
    if (!m_setupDone) {
        Install();
        return;
    }
    if (Control(CheckBox1).Checked())
        RunFile(Handle(), m_installation->Layout().MainProgram(), "");
    Close();
}

void TForm3::BitBtn3Click()
{
    Close();
}

void TForm3::Install()
{
    // A message box of a step dispatches messages: a click on the title label
    // then must not start a second installation inside the first.
    if (m_installing)
        return;
    const FlagScope installing(m_installing);

    // Failed until the steps complete: a halted or abandoned installation
    // ends the program so.
    m_exitCode = kExitFailed;
    EnableWindow(Control(BitBtn1).Handle(), FALSE);
    const RunResult result = m_installation->Run();
    // Halted, the window stays: a click on the title label tries again.
    if (result.end == RunEnd::Halted)
        return;
    if (result.end == RunEnd::Abandoned) {
        Close();
        return;
    }
    m_exitCode = m_installation->ExitCode(result);
    ShowFinished();
}

void TForm3::ShowFinished()
{
    Control(Label3).SetCaption(Message(MessageId::SetupComplete));
    Control(BitBtn1).SetCaption(Message(MessageId::Finish));
    EnableWindow(Control(BitBtn1).Handle(), TRUE);
    EnableWindow(Control(BitBtn3).Handle(), FALSE);
    Control(CheckBox1).SetVisible(true);
    // Disabling the main button for the installation took the focus from the
    // window; it comes back to that button, so Enter finishes as it started.
    Control(BitBtn1).SetFocus();
    m_setupDone = true;
}
