// The form layer in-process under Wine: forms made, closed and made again,
// control tables checked at creation, calls posted from other threads, the
// catch-all around them, and the modal loop. Message boxes are answered
// through the dialogs seam.
#include "Forms.h"
#include "Dialogs.h"
#include "ScaledLayout.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

class RecordedBoxes : public TDialogs {
public:
    int MessageDlg(HWND, const std::string& text, const std::string&, unsigned) override
    {
        texts.push_back(text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

const TFormSpec kDialog = {
    "Dialog",
    "Dialog",
    200,
    100,
    kBtnFace,
    {L"MS Sans Serif", 11, DEFAULT_CHARSET, false, kWindowText},
    TBorderStyle::Dialog,
    0,
    false,
    TPosition::ScreenCenter,
};

// clang-format off
const std::vector<TControlSpec> kDialogControls = {
    {"Panel1", TControlKind::Panel,    nullptr,  0,  0,  200, 60, "",      nullptr, kBtnFace,     cfNone,    -1, nullptr, nullptr, nullptr},
    {"Edit1",  TControlKind::Edit,     "Panel1", 10, 10, 180, 20, "first", nullptr, kWindowColor, cfNone,     0, nullptr, nullptr, nullptr},
    {"Check1", TControlKind::CheckBox, "Panel1", 10, 35, 180, 20, "Check", nullptr, kParentColor, cfChecked,  1, nullptr, nullptr, nullptr},
    {"Label1", TControlKind::Label,    nullptr,  10, 65, 100, 15, "Label", nullptr, kParentColor, cfNone,    -1, nullptr, nullptr, nullptr},
    {"OK",     TControlKind::Button,   nullptr,  120, 70, 70, 24, "OK",    nullptr, kBtnFace,     cfDefault,  2, nullptr, nullptr, nullptr},
};
// clang-format on

constexpr UINT kPing = WM_APP + 7;

class TDialogForm : public TForm {
public:
    explicit TDialogForm(std::vector<TControlSpec> controls = kDialogControls)
        : TForm(kDialog, std::move(controls))
    { }
    int creates = 0;
    int pings = 0;
    std::vector<std::string> clicks;

protected:
    void FormCreate() override { ++creates; }
    void Click(const std::string& name) override
    {
        clicks.push_back(name);
        if (name == "OK")
            EndModal(IDOK);
    }
    bool FormMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) override
    {
        if (message != kPing)
            return false;
        ++pings;
        result = static_cast<LRESULT>(wParam) + 1;
        return true;
    }
};

std::string WindowText(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return Narrow(text);
}

// Dispatches messages until done holds (bounded: a lost call fails the test, it does not hang it).
template <typename Done> bool PumpUntil(Done done)
{
    for (int i = 0; i < 400 && !done(); ++i) {
        Application.ProcessMessages();
        Sleep(5);
    }
    return done();
}

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application.Initialize();
        SetDialogs(&m_boxes);
    }
    void TearDown() override { SetDialogs(nullptr); }

    RecordedBoxes m_boxes;
};

TEST_F(FormsTest, AClosedFormIsCreatedAgainWithItsControlsFromTheTable)
{
    TDialogForm form;
    form.Create();
    form.Control("Edit1").SetCaption("typed");
    form.Control("Check1").SetChecked(false);
    form.Close();
    EXPECT_FALSE(form.IsOpen());
    // The closed form's controls keep what was left in them.
    EXPECT_EQ(form.Control("Edit1").Caption(), "typed");
    EXPECT_FALSE(form.Control("Check1").Checked());

    form.Create();
    ASSERT_TRUE(form.IsOpen());
    EXPECT_EQ(form.creates, 2);
    for (const char* name : {"Panel1", "Edit1", "Check1", "OK"}) {
        const HWND window = form.Control(name).Handle();
        ASSERT_NE(window, nullptr) << name;
        EXPECT_TRUE(IsChild(form.Handle(), window)) << name;
    }
    EXPECT_EQ(WindowText(form.Control("Edit1").Handle()), "first");
    EXPECT_TRUE(form.Control("Check1").Checked());
    // Closing the second window runs the close path again.
    form.Close();
    EXPECT_FALSE(form.IsOpen());
}

// Dragged to a monitor of another DPI, a form answers the size it wants
// there, takes the rectangle the system then suggests and lays itself out for
// that DPI; back on the first monitor it is as it was.
TEST_F(FormsTest, ADpiChangeLaysTheFormOutAgainInTheSuggestedRectangle)
{
    const std::vector<DesignPlace> places = {{"Panel1", 0, 0, 200, 60}, {"Edit1", 10, 10, 180, 20},
        {"Check1", 10, 35, 180, 20}, {"Label1", 10, 65, 100, 15}, {"OK", 120, 70, 70, 24}};
    TDialogForm form;
    form.Create();
    const UINT first = form.Dpi();
    for (const UINT dpi : {144u, 192u, 120u, first}) {
        SIZE size{};
        ASSERT_TRUE(SendMessageW(form.Handle(), WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&size)));
        const RECT suggested{40, 30, 40 + size.cx, 30 + size.cy};
        SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        const RECT bounds = form.WindowRect();
        EXPECT_TRUE(EqualRect(&bounds, &suggested)) << dpi << " DPI: " << Describe(bounds);
        EXPECT_EQ(form.Dpi(), dpi);
        // The window itself stays at the session's DPI, and so does the frame the system draws: the client
        // size is only checked where the system's DPI is the form's (the display-scale runs).
        ExpectControlsAt(form, dpi, places);
        const HWND edit = form.Control("Edit1").Handle();
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), form.Control("Edit1").Font())
            << "the control draws with the new font";
    }
    form.Close();
}

TEST_F(FormsTest, ALeftClickOnALabelClicksItAndOneBesideItNothing)
{
    TDialogForm form;
    form.Create();
    SendMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(20, 70)); // on Label1
    SendMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(20, 90)); // below it, on the form
    EXPECT_EQ(form.clicks, std::vector<std::string>{"Label1"});
    form.Close();
}

TEST_F(FormsTest, AControlTableWithABadParentIsRefusedAtCreation)
{
    const auto row = [](const char* name, TControlKind kind, const char* parent) {
        return TControlSpec{
            name, kind, parent, 0, 0, 10, 10, "", nullptr, kParentColor, cfNone, -1, nullptr, nullptr, nullptr};
    };
    const struct {
        const char* why;
        std::vector<TControlSpec> controls;
    } cases[] = {
        {"unknown parent", {row("Edit1", TControlKind::Edit, "Nowhere")}},
        {"parent after the child",
            {row("Edit1", TControlKind::Edit, "Panel1"), row("Panel1", TControlKind::Panel, nullptr)}},
        {"parent not a panel",
            {row("Button1", TControlKind::Button, nullptr), row("Edit1", TControlKind::Edit, "Button1")}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(TDialogForm{c.controls}, std::logic_error) << c.why;
}

TEST_F(FormsTest, AMessageTheFormDoesNotKnowReachesItsHook)
{
    TDialogForm form;
    form.Create();
    EXPECT_EQ(SendMessageW(form.Handle(), kPing, 41, 0), 42);
    EXPECT_EQ(form.pings, 1);
}

TEST_F(FormsTest, ACallPostedFromAnotherThreadRunsOnTheUiThread)
{
    const DWORD uiThread = GetCurrentThreadId();
    DWORD ranOn = 0;
    std::thread worker([&] { Application.Post([&] { ranOn = GetCurrentThreadId(); }); });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return ranOn != 0; }));
    EXPECT_EQ(ranOn, uiThread);
}

TEST_F(FormsTest, AnErrorInAPostedCallIsShownAndTheLoopGoesOn)
{
    bool second = false;
    Application.Post([] { throw std::runtime_error("Transfer failed"); });
    Application.Post([&] { second = true; });
    ASSERT_TRUE(PumpUntil([&] { return second; }));
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], "Transfer failed.");
}

TEST_F(FormsTest, CallsThatCanNoLongerRunAreFreedUnrun)
{
    const auto token = std::make_shared<int>(0);
    Application.Post([token] { ++*token; }); // pending when the application shuts down
    Application.Shutdown();
    Application.Post([token] { ++*token; }); // after the shutdown
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(*token, 0);
    Application.Initialize();
}

TEST_F(FormsTest, AModalFormReturnsItsResultAndGivesItsOwnerBack)
{
    TDialogForm owner;
    owner.Create();
    owner.Show();
    TDialogForm dialog;
    dialog.Create(owner.Handle());
    bool ownerDisabled = false;
    // Enter in the dialog's edit box presses its default button, which ends it with IDOK.
    Application.Post([&] {
        ownerDisabled = !IsWindowEnabled(owner.Handle());
        MSG enter{dialog.Control("Edit1").Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
        dialog.HandleDialogKey(enter);
    });
    EXPECT_EQ(dialog.ShowModal(), IDOK);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
}

} // namespace
