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

// Answers message boxes in place of the real ones: MessageDlg keeps the text and returns IDOK at
// once, so no test waits for a user. The texts stay in the order shown, which lets a test check
// both their number and their wording.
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

struct TDialogRows : TNoMenuItems {
    enum ControlId : int { Panel1, Edit1, Check1, Label1, OK };
    static const std::vector<TControlSpec> kControls;
};

// clang-format off
const std::vector<TControlSpec> TDialogRows::kControls = {
    {Panel1, "Panel1", TControlKind::Panel,    kNoParent, 0,   0,  200, 60, "",      nullptr, kBtnFace,     cfNone,    -1, nullptr, kNoMenu, nullptr},
    {Edit1,  "Edit1",  TControlKind::Edit,     Panel1,    10,  10, 180, 20, "first", nullptr, kWindowColor, cfNone,    0,  nullptr, kNoMenu, nullptr},
    {Check1, "Check1", TControlKind::CheckBox, Panel1,    10,  35, 180, 20, "Check", nullptr, kParentColor, cfChecked, 1,  nullptr, kNoMenu, nullptr},
    {Label1, "Label1", TControlKind::Label,    kNoParent, 10,  65, 100, 15, "Label", nullptr, kParentColor, cfNone,    -1, nullptr, kNoMenu, nullptr},
    {OK,     "OK",     TControlKind::Button,   kNoParent, 120, 70, 70,  24, "OK",    nullptr, kBtnFace,     cfDefault, 2,  nullptr, kNoMenu, nullptr},
};
// clang-format on

constexpr UINT kPing = WM_APP + 7;

class TDialogForm : public TFormOf<TDialogRows> {
public:
    explicit TDialogForm(std::vector<TControlSpec> controls = kControls, std::vector<TMenuItemSpec> menus = {})
        : TFormOf(kDialog, std::move(controls), std::move(menus))
    { }
    int creates = 0;
    int pings = 0;
    std::vector<ControlId> clicks;

protected:
    void FormCreate() override { ++creates; }
    void Click(ControlId id) override
    {
        clicks.push_back(id);
        if (id == OK)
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

// Asks the window itself, not the control object, so a test sees what was really created. The
// buffer holds 255 characters and the terminator; longer text is cut.
std::string WindowText(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return Narrow(text);
}

// Dispatches messages until done holds (bounded: a lost call fails the test, it does not hang it).
template <typename Done> bool PumpUntil(Done done)
{
    // At most 400 rounds with a 5 ms sleep each, so about two seconds or a little more. The
    // condition is asked once more after the loop, so a call that runs in the last round still
    // counts.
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
    // The seam was given a pointer to m_boxes, a member of this fixture, so it has to be reset
    // before the fixture is destroyed.
    void TearDown() override { SetDialogs(nullptr); }

    RecordedBoxes m_boxes;
};

TEST_F(FormsTest, AClosedFormIsCreatedAgainWithItsControlsFromTheTable)
{
    TDialogForm form;
    form.Create();
    form.Control(TDialogForm::Edit1).SetCaption("typed");
    form.Control(TDialogForm::Check1).SetChecked(false);
    form.Close();
    EXPECT_FALSE(form.IsOpen());
    // The closed form's controls keep what was left in them.
    EXPECT_EQ(form.Control(TDialogForm::Edit1).Caption(), "typed");
    EXPECT_FALSE(form.Control(TDialogForm::Check1).Checked());

    form.Create();
    ASSERT_TRUE(form.IsOpen());
    EXPECT_EQ(form.creates, 2);
    for (const TDialogForm::ControlId id :
        {TDialogForm::Panel1, TDialogForm::Edit1, TDialogForm::Check1, TDialogForm::OK}) {
        const HWND window = form.Control(id).Handle();
        ASSERT_NE(window, nullptr) << id;
        EXPECT_TRUE(IsChild(form.Handle(), window)) << id;
    }
    EXPECT_EQ(WindowText(form.Control(TDialogForm::Edit1).Handle()), "first");
    EXPECT_TRUE(form.Control(TDialogForm::Check1).Checked());
    // Closing the second window runs the close path again.
    form.Close();
    EXPECT_FALSE(form.IsOpen());
}

// Dragged to a monitor of another DPI, a form answers the size it wants
// there, takes the rectangle the system then suggests and lays itself out for
// that DPI; back on the first monitor it is as it was.
TEST_F(FormsTest, ADpiChangeLaysTheFormOutAgainInTheSuggestedRectangle)
{
    const DesignPlaces<TDialogForm> places = {{TDialogForm::Panel1, 0, 0, 200, 60},
        {TDialogForm::Edit1, 10, 10, 180, 20}, {TDialogForm::Check1, 10, 35, 180, 20},
        {TDialogForm::Label1, 10, 65, 100, 15}, {TDialogForm::OK, 120, 70, 70, 24}};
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
        const HWND edit = form.Control(TDialogForm::Edit1).Handle();
        EXPECT_EQ(
            reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), form.Control(TDialogForm::Edit1).Font())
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
    EXPECT_EQ(form.clicks, std::vector<TDialogForm::ControlId>{TDialogForm::Label1});
    form.Close();
}

TEST_F(FormsTest, ATableWithABadParentOrARowOutOfItsPlaceIsRefusedAtCreation)
{
    const auto row = [](int id, const char* name, TControlKind kind, int parent) {
        return TControlSpec{
            id, name, kind, parent, 0, 0, 10, 10, "", nullptr, kParentColor, cfNone, -1, nullptr, kNoMenu, nullptr};
    };
    const struct {
        const char* why;
        std::vector<TControlSpec> controls;
        std::vector<TMenuItemSpec> menus = {};
    } cases[] = {
        {"unknown parent", {row(0, "Edit1", TControlKind::Edit, 5)}},
        {"parent after the child",
            {row(0, "Edit1", TControlKind::Edit, 1), row(1, "Panel1", TControlKind::Panel, kNoParent)}},
        {"parent not a panel",
            {row(0, "Button1", TControlKind::Button, kNoParent), row(1, "Edit1", TControlKind::Edit, 0)}},
        {"row out of its place",
            {row(0, "Panel1", TControlKind::Panel, kNoParent), row(2, "Edit1", TControlKind::Edit, 0)}},
        {"menu item out of its place", TDialogRows::kControls, {{0, 0, "Open1", "&Open"}, {0, 0, "Exit1", "E&xit"}}},
    };
    for (const auto& c : cases)
        EXPECT_THROW((TDialogForm{c.controls, c.menus}), std::logic_error) << c.why;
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
    // Thread id 0 belongs to no thread, so ranOn can start at 0 and also serve as the sign that
    // the call has not run yet.
    const DWORD uiThread = GetCurrentThreadId();
    DWORD ranOn = 0;
    std::thread worker([&] { Application.Post([&] { ranOn = GetCurrentThreadId(); }); });
    // Joining before the pump shows that Post does not wait for the UI thread; if it did, both
    // threads would wait for each other here.
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return ranOn != 0; }));
    EXPECT_EQ(ranOn, uiThread);
}

TEST_F(FormsTest, AnErrorInAPostedCallIsShownAndTheLoopGoesOn)
{
    bool second = false;
    // The throwing call is posted first, so once the second has run, the first is over and its box
    // has been recorded. The box text gains a full stop that the exception's text lacks.
    Application.Post([] { throw std::runtime_error("Transfer failed"); });
    Application.Post([&] { second = true; });
    ASSERT_TRUE(PumpUntil([&] { return second; }));
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], "Transfer failed.");
}

TEST_F(FormsTest, CallsThatCanNoLongerRunAreFreedUnrun)
{
    // Each posted lambda holds a copy of the token. A count of 1 means both lambdas have been
    // destroyed, and a value of 0 means neither ran.
    const auto token = std::make_shared<int>(0);
    Application.Post([token] { ++*token; }); // pending when the application shuts down
    Application.Shutdown();
    Application.Post([token] { ++*token; }); // after the shutdown
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(*token, 0);
    // Application is shared by the whole process, so it is started again after the shutdown above.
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
        MSG enter{dialog.Control(TDialogForm::Edit1).Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
        dialog.HandleDialogKey(enter);
    });
    EXPECT_EQ(dialog.ShowModal(), IDOK);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
}

} // namespace
