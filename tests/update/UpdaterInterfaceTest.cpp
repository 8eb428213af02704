// TUpdater through UpdaterWindow alone: a window of the test's own answers
// the questions, unpacks with the ZIP core, runs the posted calls and keeps
// the errors the default box would show. The packages come from the local
// HTTP server, made and signed by tools/ozvik-publish with the demo key.
#include "InstallLayout.h"
#include "OzLang.h"
#include "PackageKinds.h"
#include "Registry.h"
#include "TestHttpServer.h"
#include "Unzip.h"
#include "UpdateRules.h"
#include "UpdateTexts.h"
#include "Updater.h"
#include "WindowDriving.h"
#include "Z6.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace {

constexpr char kEnginePage[] = "/download/z6ovu.html";
constexpr char kEnginePackagePath[] = "/upload/ovu/z6v26121.zip";

// A file of the signed-packages fixture, as Wine sees the build tree.
std::string Fixture(const std::string& name)
{
    // Wine maps Z: to the root of the Unix file system by default, so an absolute build path such
    // as /b/signed becomes Z:\b\signed once the slashes are turned.
    std::string path = std::string("Z:") + OZVIK_SIGNED_PACKAGES + "/" + name;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return ReadAll(path);
}

// The window notes in calls, in order, what the updater asks of it. Percentages and boxes stay out
// of that list, so a test can compare it exactly however often progress is reported.
class TestWindow : public UpdaterWindow {
public:
    int Ask(const std::string& question) override
    {
        calls.push_back("ask");
        questions.push_back(question);
        return IDOK;
    }
    int ShowBox(const std::string& text, unsigned) override
    {
        boxes.push_back(text);
        return IDOK;
    }
    void ShowProgressRow() override { calls.push_back("progress shown"); }
    void SetProgress(int percent) override { lastPercent = percent; }
    void HideProgressRow() override { calls.push_back("progress hidden"); }
    UnpackOutcome Unpack(const std::string& archive, const std::string& folder) override
    {
        calls.push_back("unpack");
        unpacked.push_back({archive, folder});
        // A preset outcome is returned after the call has been noted and without touching the
        // archive, so a test still sees what the updater asked for.
        if (outcome)
            return *outcome;
        // A negative result counts as a failed extraction, zero and above as a whole one.
        const bool whole = ExtractArchive(archive.c_str(), folder.c_str(), "*.*", nullptr, nullptr) >= 0;
        return {whole ? Unpacked::Whole : Unpacked::Failed, whole ? "" : "the extraction failed"};
    }
    bool StillOpen() const override { return true; }
    bool Unpacking() const override { return unpacking; }
    void CloseWindow() override { calls.push_back("close"); }
    HWND Owner() const override { return nullptr; }
    void Post(std::function<void()> call) override
    {
        const std::lock_guard<std::mutex> lock(m_postLock);
        m_posted.push_back(std::move(call));
    }
    void Guard(const std::function<void()>& action) override
    {
        try {
            // A std::exception ends here as text in errors; anything else that is thrown goes on
            // to the test.
            action();
        } catch (const std::exception& error) {
            errors.push_back(error.what());
        }
    }

    // Runs the calls posted so far; false when there were none.
    bool RunPosted()
    {
        std::deque<std::function<void()>> posted;
        {
            const std::lock_guard<std::mutex> lock(m_postLock);
            // The calls are taken out under the lock and run after its release, so a call may post
            // another without locking the same mutex twice. The new one waits for the next
            // RunPosted: if the first of two calls posts a third, two run now.
            posted.swap(m_posted);
        }
        for (const auto& call : posted)
            call();
        return !posted.empty();
    }

    struct UnpackCall {
        std::string archive, folder;
    };
    std::vector<std::string> calls, questions, boxes, errors;
    std::vector<UnpackCall> unpacked;
    // -1 stands for no percentage reported yet, which tells it from a reported 0.
    int lastPercent = -1;
    // What Unpack answers instead of unpacking.
    std::optional<UnpackOutcome> outcome;
    // The test sets this itself and Unpack leaves it alone, so it stays false during a real
    // extraction.
    bool unpacking = false;

private:
    std::mutex m_postLock;
    std::deque<std::function<void()>> m_posted;
};

class UpdaterInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMessages();
        // A sequence number left by an earlier test would make the fixture's package count as a
        // replay, so the test stops here when the records cannot be deleted.
        ASSERT_TRUE(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex"));
        RemoveEngine();
        CreateDirectoryW(Widen(ProgramFolder()).c_str(), nullptr);
        m_server.Set(kEnginePage, {200, "<a href=\"" + std::string(kEnginePackagePath) + "\">get</a>"});
        m_server.Set(kEnginePackagePath, {200, Fixture("z6v26121.zip")});
        m_server.Set(std::string(kEnginePackagePath) + ".sig", {200, Fixture("z6v26121.zip.sig")});
    }
    void TearDown() override
    {
        RemoveEngine();
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
    }

    static std::string ProgramFolder() { return InstalledLayout().ProgramFolder(); }
    static std::string InProgramFolder(const std::string& name) { return ProgramFolder() + "\\" + name; }
    static void RemoveEngine()
    {
        // The results are not looked at: a file that is missing already is as good as deleted.
        for (const char* file : {"z6v26121.zip", "Z6.dat", "readme.txt"})
            DeleteFileW(Widen(InProgramFolder(file)).c_str());
        DeleteFolder(InProgramFolder("EngineUpdate"));
    }
    static std::string Stored(const char* name) { return TZ6().ReadValue(name); }

    // Runs the posted calls until the download has ended (bounded, not timed).
    void RunUntilIdle()
    {
        // At most 3000 turns, sleeping 10 ms in those that found nothing posted, so an idle wait
        // ends after some 30 seconds. The loop then simply stops, and the expectations after it
        // show the failure.
        for (int i = 0; i < 3000 && (m_window.unpacking || m_updater.Busy()); ++i) {
            if (!m_window.RunPosted())
                Sleep(10);
        }
    }

    TestHttpServer m_server{OZVIK_TEST_HTTP_PORT};
    TestWindow m_window;
    // Declared after the window it is given, so it is built later and destroyed earlier than the
    // window and the server.
    TUpdater m_updater{m_window};
};

} // namespace

TEST_F(UpdaterInterfaceTest, AMissingEngineIsAskedForFetchedUnpackedByTheWindowSwappedInAndRecorded)
{
    m_updater.CheckEngineUpdate();
    RunUntilIdle();
    EXPECT_EQ(m_window.errors, std::vector<std::string>{});
    EXPECT_EQ(m_window.questions, std::vector<std::string>{QuestionText(kEnginePackage, UpdateQuestion::NotInstalled)});
    // The comparison is exact: on this way the updater itself neither hides the progress row nor
    // closes the window.
    EXPECT_EQ(m_window.calls, (std::vector<std::string>{"ask", "progress shown", "unpack"}));
    ASSERT_EQ(m_window.unpacked.size(), 1u);
    EXPECT_EQ(m_window.unpacked[0].archive, InProgramFolder("z6v26121.zip"));
    // The archive lies in the program folder but is unpacked into the staging folder; Z6.dat
    // reaches its final place through the swap that follows.
    EXPECT_EQ(m_window.unpacked[0].folder, InProgramFolder("EngineUpdate\\staging"));
    EXPECT_EQ(m_window.lastPercent, 100);
    EXPECT_EQ(ReadAll(InProgramFolder("Z6.dat")), Fixture("engine/Z6.dat"));
    EXPECT_EQ(Stored(kEnginePackage.installedValue), "z6v26121.zip");
    EXPECT_EQ(Stored(kEnginePackage.sequenceValue), "5");
    EXPECT_FALSE(Stored(kEnginePackage.checkStampValue).empty());
    EXPECT_EQ(m_server.Requests(),
        (std::vector<std::string>{kEnginePage, kEnginePackagePath, std::string(kEnginePackagePath) + ".sig"}));
}

TEST_F(UpdaterInterfaceTest, AnUnpackingThatFailsOrIsAbandonedSwapsNothingInAndRecordsNothing)
{
    using Unpacked = UpdaterWindow::Unpacked;
    struct Case {
        const char* what;
        Unpacked outcome;
        std::vector<std::string> errors;
    };
    // Both cases get the same detail text from the window, yet a failure shows the general text
    // without it and an abandoned unpacking shows nothing.
    const Case cases[] = {
        {"failed", Unpacked::Failed, {PackageNotUnpackedText("z6v26121.zip")}},
        {"abandoned", Unpacked::Abandoned, {}},
    };
    for (const Case& c : cases) {
        RemoveEngine();
        m_window.errors.clear();
        m_window.outcome = UpdaterWindow::UnpackOutcome{c.outcome, "Z6.dat: a write failed"};
        // Starting the download directly skips the name page and the question.
        m_updater.StartDownload(kEnginePackage, "z6v26121.zip");
        RunUntilIdle();
        EXPECT_EQ(m_window.errors, c.errors) << c.what;
        EXPECT_FALSE(Exists(InProgramFolder("Z6.dat"))) << c.what;
        EXPECT_FALSE(Exists(InProgramFolder("EngineUpdate\\staging"))) << c.what;
        EXPECT_EQ(Stored(kEnginePackage.installedValue), "") << c.what;
        EXPECT_EQ(Stored(kEnginePackage.sequenceValue), "") << c.what;
    }
}

TEST_F(UpdaterInterfaceTest, AResponseThatComesWhileTheWindowUnpacksWaitsForItsEnd)
{
    m_window.unpacking = true;
    m_updater.StartDownload(kEnginePackage, "z6v26121.zip");
    // The response is announced in a posted call; the updater keeps it.
    for (int i = 0; i < 3000 && m_updater.Inet1.StillExecuting(); ++i) {
        if (!m_window.RunPosted())
            Sleep(10);
    }
    ASSERT_FALSE(m_updater.Inet1.StillExecuting());
    // The transfer is over, but the updater still counts as busy while it holds a response it has
    // not used.
    EXPECT_TRUE(m_updater.Busy());
    EXPECT_TRUE(m_window.unpacked.empty());
    EXPECT_EQ(Stored(kEnginePackage.installedValue), "");

    // The flag is cleared before the updater is told, and RunUntilIdle would otherwise turn until
    // its bound, since it also waits for this flag.
    m_window.unpacking = false;
    m_updater.UnpackingEnded();
    RunUntilIdle();
    EXPECT_EQ(m_window.errors, std::vector<std::string>{});
    EXPECT_EQ(m_window.unpacked.size(), 1u);
    EXPECT_EQ(Stored(kEnginePackage.installedValue), "z6v26121.zip");
}
