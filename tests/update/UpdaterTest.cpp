// The updater at work for the main window: its checks and downloads in-process under Wine,
// against a real HTTP server on 127.0.0.1 (the test build's hosts) serving
// packages made and signed by tools/ozvik-publish with the demo key. The
// questions are answered through the dialogs seam.
#include "MainTestSupport.h"

#include "EngineSwapPlan.h"
#include "FolderWalk.h"
#include "GetImportantDir.h"
#include "Handles.h"
#include "OzError.h"
#include "OzLang.h"
#include "ScanTexts.h"
#include "TestHttpServer.h"
#include "UnixLinks.h"
#include "UpdateLock.h"
#include "UpdateLog.h"
#include "UpdateRules.h"
#include "UpdateTexts.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr char kEnginePage[] = "/download/z6ovu.html";
constexpr char kProgramPage[] = "/mebrun/ozvik/ozvikzipname.html";
constexpr char kEnginePackagePath[] = "/upload/ovu/z6v26121.zip";
constexpr char kProgramPackagePath[] = "/mebrun/ozvik/ozvik2612.zip";

// A file of the signed-packages fixture, as Wine sees the build tree.
std::string Fixture(const std::string& name)
{
    std::string path = std::string("Z:") + OZVIK_SIGNED_PACKAGES + "/" + name;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return ReadAll(path);
}

// The link's host is not the test server, yet the packages are fetched from the test server. What
// counts in the page is therefore the file name at the end of the link, not the host before it.
std::string LinkPage(const std::string& path)
{
    return "<html><body><a href=\"http://mirror.example" + path + "\">download</a></body></html>";
}

std::string InProgramFolder(const std::string& name)
{
    return std::string(kProgramFolder) + "\\" + name;
}

// The engine update's own folder inside the program folder.
std::string InUpdateArea(const std::string& name)
{
    return InProgramFolder("EngineUpdate\\" + name);
}

// Points the process's temporary folder (TMP and TEMP, which the system reads
// in this order) at a folder while the object lives.
class TemporaryFolderScope {
public:
    explicit TemporaryFolderScope(const std::string& folder)
    {
        for (Saved& variable : m_saved) {
            // A Windows environment variable holds at most 32767 characters, so with the closing
            // null this buffer fits any value and one call is enough.
            std::wstring value(32768, L'\0');
            const DWORD length = GetEnvironmentVariableW(variable.name, value.data(), static_cast<DWORD>(value.size()));
            // The call returns 0 for a variable that is not set and for an empty one, so both are
            // put back as not set.
            variable.present = length > 0;
            // The returned length leaves out the closing null, so this cuts the buffer down to the
            // value itself.
            value.resize(length);
            variable.value = value;
            SetEnvironmentVariableW(variable.name, Widen(folder).c_str());
        }
    }
    ~TemporaryFolderScope()
    {
        // A null value removes the variable, which restores the state of one that was not there
        // before.
        for (const Saved& variable : m_saved)
            SetEnvironmentVariableW(variable.name, variable.present ? variable.value.c_str() : nullptr);
    }
    // A copy would restore the variables a second time when it is destroyed, possibly in the
    // middle of another scope.
    TemporaryFolderScope(const TemporaryFolderScope&) = delete;
    TemporaryFolderScope& operator=(const TemporaryFolderScope&) = delete;

private:
    struct Saved {
        const wchar_t* name;
        bool present;
        std::wstring value;
    };
    Saved m_saved[2] = {{L"TMP", false, {}}, {L"TEMP", false, {}}};
};

// The installation's update lock, held by a thread of its own as another
// instance would hold it, until the object goes.
class LockHeldElsewhere {
public:
    LockHeldElsewhere()
        : m_holder([this] {
            // A Windows mutex belongs to a thread, and its owner may take it again. Taking the
            // lock on this thread makes it look to the test's own thread as another instance's
            // would. It is declared before the guard, so it is released last, when the thread
            // function ends.
            const UpdateLock lock = UpdateLock::Take(kProgramFolder);
            std::unique_lock<std::mutex> guard(m_mutex);
            m_held = lock.Status() == UpdateLock::State::Held;
            m_taken = true;
            m_changed.notify_all();
            // Waiting gives m_mutex back, which lets the constructor see m_taken and return while
            // this thread keeps the update lock.
            m_changed.wait(guard, [this] { return m_ending; });
        })
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        // The condition is checked before waiting, so a notification sent before the constructor
        // got here is not missed. On return m_held is final and may be read without the mutex.
        m_changed.wait(guard, [this] { return m_taken; });
    }
    ~LockHeldElsewhere()
    {
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        // The join waits for the thread function to end and with it for the release of the update
        // lock, so the lock is free again once the destructor is done.
        m_holder.join();
    }
    bool Held() const { return m_held; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_taken = false;
    // Stays false when the lock could not be taken; the object then holds nothing, but its thread
    // still waits for the end in the same way.
    bool m_held = false;
    bool m_ending = false;
    // Declared last on purpose of order: members are built in the order of their declaration, and
    // the thread uses the mutex, the condition and the flags as soon as it starts.
    std::thread m_holder;
};

// Whether another thread could take the installation's update lock now.
bool LockFree()
{
    // The temporary takes the lock and lets it go again before this returns, so asking leaves the
    // lock as it was. Asking from the thread that owns the lock still gives false, because the try
    // is made on another thread.
    return LockHeldElsewhere().Held();
}

// The fixture joins the main window with a local server that serves both name pages and both
// signed packages. A test changes single replies, records or files, starts the checks through
// CheckWithEngineCheckDue or directly, and then pumps messages until a box or a record shows the
// outcome.
class UpdaterTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        StartServer();
        RemoveEnginePackage();
        // Tests search the whole log for their lines, so lines of an earlier test must not be in
        // it.
        DeleteFileW(Widen(UpdateLogPath()).c_str());
    }
    // A fresh server with the name pages and the good packages.
    void StartServer()
    {
        // The old server has to go before the new one is built, since both use the same port and
        // make_unique would otherwise build the second while the first still listens.
        m_server.reset();
        m_server = std::make_unique<TestHttpServer>(OZVIK_TEST_HTTP_PORT);
        Serve(kEnginePage, LinkPage(kEnginePackagePath));
        Serve(kProgramPage, LinkPage(kProgramPackagePath));
        // Each package is served with its signed statement at the same path plus .sig, the place
        // the updater asks for it.
        Serve(kEnginePackagePath, Fixture("z6v26121.zip"));
        Serve(std::string(kEnginePackagePath) + ".sig", Fixture("z6v26121.zip.sig"));
        Serve(kProgramPackagePath, Fixture("ozvik2612.zip"));
        Serve(std::string(kProgramPackagePath) + ".sig", Fixture("ozvik2612.zip.sig"));
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        RemoveEnginePackage();
    }

    // contentLength -1: the body's size, -2: none; sendBytes -1: all of the body.
    void Serve(const std::string& path, const std::string& body, int status = 200, long long contentLength = -1,
        long long sendBytes = -1)
    {
        // A reply set for a path takes the place of the earlier one, so a test can start from the
        // good packages and spoil one of them.
        m_server->Set(path, {status, body, contentLength, sendBytes, false});
    }
    static void RemoveEnginePackage()
    {
        for (const char* file :
            {"z6v26121.zip", "z6v26121.zip.part", "z6v26122.zip", "z6v26123.zip", "Z6.dat", "readme.txt"})
            DeleteFileW(Widen(InProgramFolder(file)).c_str());
        // remove_all accepts a folder that is not there, but throws when something in it cannot be
        // deleted, so a handle left open by a test shows up here.
        std::filesystem::remove_all(std::filesystem::path(Widen(InProgramFolder("EngineUpdate"))));
    }
    // An engine of the package before: its files and records.
    static void PlaceOldEngine()
    {
        CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
        WriteAll(InProgramFolder("Z6.dat"), "old engine data");
        WriteAll(InProgramFolder("readme.txt"), "old notes");
        TZ6().WriteValue("CurrZip", "z6v26120.zip");
        // The fixture's engine package has sequence 5. With 4 recorded it counts as newer; with 5
        // or more it would be refused as a replay.
        TZ6().WriteValue("Z6Seq", "4");
    }
    // The engine folder holds the old engine whole, as recorded, and no swap is under way.
    void ExpectOldEngineWhole() const
    {
        EXPECT_EQ(ReadAll(InProgramFolder("Z6.dat")), "old engine data");
        EXPECT_EQ(ReadAll(InProgramFolder("readme.txt")), "old notes");
        EXPECT_EQ(Stored("CurrZip"), "z6v26120.zip");
        EXPECT_EQ(Stored("Z6Seq"), "4");
        ExpectNoSwapUnderWay();
    }
    void ExpectNewEngineWhole() const
    {
        // The files are compared with the fixture's unpacked ones byte for byte, so an engine
        // mixed from old and new files fails.
        EXPECT_EQ(ReadAll(InProgramFolder("Z6.dat")), Fixture("engine/Z6.dat"));
        EXPECT_EQ(ReadAll(InProgramFolder("readme.txt")), Fixture("engine/readme.txt"));
        EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
        EXPECT_EQ(Stored("Z6Seq"), "5");
        ExpectNoSwapUnderWay();
    }
    static void ExpectNoSwapUnderWay()
    {
        // The folder named previous is not in this list: a finished swap leaves the replaced
        // engine there, and that is no sign of a swap under way.
        for (const char* left : {"journal.txt", "staging", "replaced"})
            EXPECT_FALSE(Exists(InUpdateArea(left))) << left;
    }

    // The window, its updater's pauses between tries short.
    TForm1& MakeForm(std::vector<std::string> arguments = {})
    {
        // This function hides the base's of the same name, so the call has to name the base class
        // or it would call itself.
        TForm1& form = MainWindowTest::MakeForm(std::move(arguments));
        // Tests of cut downloads go through several tries, and the pauses between them would
        // otherwise add up.
        form.Updater().SetRetryPause(20);
        return form;
    }

    // Runs the start-up checks with only the engine check due. (Showing the
    // window runs them too, as the first case shows, but showing also loads
    // the advertisement, which takes seconds under Wine.)
    TForm1& CheckWithEngineCheckDue(std::vector<std::string> arguments = {})
    {
        // An empty stamp counts as no check made yet, which makes the engine check due.
        TZ6().WriteValue("Z6Check", "");
        TForm1& form = MakeForm(std::move(arguments));
        form.CheckForUpdates();
        return form;
    }

    // The publisher's page names a newer program package than the one
    // installed, and the user will accept it.
    void OfferProgramPackage()
    {
        // The empty stamp makes the program check due, and the recorded name differs from the
        // ozvik2612.zip the page links, so the question is asked.
        TZ6().WriteValue("OzCheck", "");
        TZ6().WriteValue("CurrOz", "ozvik2611.zip");
        m_dialogs.answers = {IDOK};
    }
    static void RemoveUpdateFolders()
    {
        // The tests here make no update folder with a higher number, apart from the one that
        // removes its own.
        for (int number = 1; number <= 3; ++number)
            std::filesystem::remove_all(
                std::filesystem::path(Widen(InProgramFolder("Update" + std::to_string(number)))));
    }

    // Dispatches messages until the download's outcome shows (bounded, not timed).
    void PumpUntil(const std::function<bool()>& done)
    {
        // 3000 turns with 10 ms of sleep give at least 30 seconds. When they run out the function
        // returns without a word, and the caller's next expectation fails instead.
        for (int i = 0; i < 3000 && !done(); ++i) {
            Application.ProcessMessages();
            Sleep(10);
        }
    }
    void PumpUntilAnswered()
    {
        // The count is taken on entry, so boxes from before do not end the wait. A recorded
        // CurrZip ends it at once, so tests that start with an engine on record wait with
        // PumpUntil and a condition of their own.
        const size_t boxes = m_dialogs.boxes.size();
        PumpUntil([&] { return m_dialogs.boxes.size() > boxes || !Stored("CurrZip").empty(); });
    }

    size_t RequestsOf(const std::string& path) const
    {
        // Kept in a variable so that both ends of the count come from the same list, even while
        // the server goes on taking requests.
        const auto requests = m_server->Requests();
        return static_cast<size_t>(std::count(requests.begin(), requests.end(), path));
    }

    // Held by pointer so that StartServer can replace the server and a test can take it away to be
    // offline.
    std::unique_ptr<TestHttpServer> m_server;
};

// The whole way of a first installation through the real window: showing it runs the check and
// asks, and the pumped messages then carry the download, the verification, the unpacking and the
// swap.
TEST_F(UpdaterTest, AMissingEngineIsOfferedDownloadedVerifiedUnpackedAndRecorded)
{
    m_dialogs.answers = {IDOK};
    TZ6().WriteValue("Z6Check", "");
    TForm1& form = MakeForm();
    form.Show();
    ASSERT_EQ(m_dialogs.questions.size(), 1u);
    EXPECT_EQ(m_dialogs.questions[0].text, QuestionText(kEnginePackage, UpdateQuestion::NotInstalled));
    EXPECT_EQ(m_dialogs.questions[0].caption, "Ozvik");
    PumpUntilAnswered();

    EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
    EXPECT_EQ(Stored("Z6Seq"), "5");
    EXPECT_NO_THROW(ParseDateTimeText(Stored("Z6Check"), UserTimeStampFormat()));
    for (const char* file : {"z6v26121.zip", "Z6.dat", "readme.txt"})
        EXPECT_TRUE(Exists(std::string(kProgramFolder) + "\\" + file)) << file;
    // The text after << is evaluated only when the expectation fails, so reading the first box is
    // fine although the list is normally empty.
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
    EXPECT_FALSE(form.Control(TForm1::Panel2).Visible());
    EXPECT_EQ(RequestsOf(kEnginePackagePath), 1u);
    EXPECT_EQ(RequestsOf(std::string(kEnginePackagePath) + ".sig"), 1u);
    // The update log tells each step, in order.
    const std::string log = ReadAll(UpdateLogPath());
    // Each search begins where the step before was found, so the steps must stand in this order.
    // Once one is missing, the position is npos and the later ones fail too.
    size_t at = 0;
    for (const std::string& step : {std::string(" check: engine: not installed\r\n"),
             " download: z6v26121.zip: " + std::to_string(Fixture("z6v26121.zip").size()) + " bytes from "
                 + m_server->Url("") + "\r\n",
             std::string(" verify: z6v26121.zip: sequence 5\r\n"),
             std::string(" stage: z6v26121.zip: unpacked whole\r\n"),
             std::string(" record: engine z6v26121.zip, sequence 5\r\n"),
             std::string(" swap: z6v26121.zip: finished\r\n")}) {
        at = log.find(step, at);
        EXPECT_NE(at, std::string::npos) << step << "\n" << log;
    }
}

TEST_F(UpdaterTest, TheUpdateLogBeginsAnewPastItsLimitKeepingOneFileBefore)
{
    LogUpdate("check", "a first line");
    const std::string path = UpdateLogPath();
    // A log of exactly the limit's size is already full: the next line moves it to the name with
    // .1 and begins a new file.
    const std::string full(kUpdateLogLimit, 'x');
    WriteAll(path, full);
    LogUpdate("check", "a reason\r\nover two lines\r\n");
    EXPECT_EQ(ReadAll(path + ".1"), full);
    const std::string line = ReadAll(path);
    // The first 19 characters change from run to run and are left out. The line break inside the
    // reason becomes two spaces and the one at its end is dropped, so that one entry stays one
    // line.
    EXPECT_EQ(line.substr(19), " check: a reason  over two lines\r\n") << line;
    DeleteFileW(Widen(path + ".1").c_str());
}

TEST_F(UpdaterTest, TheUpdateLogIsNeverWrittenThroughALink)
{
    // The log lies in the user's own folder: a process of the user may put a
    // link at its name, or make its folder one, before an administrator's
    // Ozvik writes a line.
    const std::string path = UpdateLogPath();
    const std::string folder = path.substr(0, path.rfind('\\'));
    const std::string root = TempSubfolder("ozvik-log-victims");
    const std::string victim = root + "\\victim.txt";
    const std::string victimFolder = root + "\\folder";
    const struct {
        const char* what;
        std::string link, target;
    } cases[] = {
        {"a link at the log's name", path, victim},
        {"the log's folder a link", folder, victimFolder},
    };
    // In each case a link leads from a place on the log's path to something of the test's own.
    // Whatever LogUpdate does with its line, the target file must keep its content and the target
    // folder must stay empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log's folder is removed first, because a link can be made only at a name that is
        // free.
        RemoveTestTree(folder);
        CreateDirectoryW(Widen(folder.substr(0, folder.rfind('\\'))).c_str(), nullptr);
        // For a link at the log's name the folder must be a real one; in the other case the link
        // itself takes the folder's place.
        if (c.link == path)
            CreateDirectoryW(Widen(folder).c_str(), nullptr);
        CreateDirectoryW(Widen(victimFolder).c_str(), nullptr);
        WriteAll(victim, "the victim's own content");
        ASSERT_TRUE(MakeUnixLink(c.link, c.target));

        LogUpdate("check", "a line");

        EXPECT_EQ(ReadAll(victim), "the victim's own content");
        std::vector<std::string> landed;
        WalkFolder(victimFolder, [&](const std::string& found, const WIN32_FIND_DATAW&) {
            landed.push_back(found);
            return true;
        });
        EXPECT_EQ(landed, std::vector<std::string>{});
        // The link goes before the next case, which needs the place for a real folder or for
        // another link.
        RemoveTestTree(c.link);
    }
    RemoveTestTree(folder);
    RemoveTestTree(root);
}

// The page's name is compared with the recorded one, and a question comes when they differ and the
// name has the engine's prefix. No answer is set, so the question is declined and no package is
// fetched.
TEST_F(UpdaterTest, AnInstalledEngineIsCheckedAgainstTheNameThePageLinks)
{
    InstallEngine();
    const struct {
        const char* page;
        bool asked;
    } cases[] = {
        {"<a href=\"/upload/ovu/z6v26121.zip\">", true}, // another package than the one recorded
        {"<a href=\"/upload/ovu/z6v26120.zip\">", false}, // the one recorded
        {"<a href=\"/upload/ovu/z7v26121.zip\">", false}, // another name prefix
        {"no link here", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The same record for each case, so what is asked depends on the page alone.
        TZ6().WriteValue("CurrZip", "z6v26120.zip");
        Serve(kEnginePage, c.page);
        m_dialogs.questions.clear();
        CheckWithEngineCheckDue();
        // No messages are pumped before this: the page is fetched and the question asked before
        // CheckForUpdates returns. The download after an accepted question is what goes on in the
        // background.
        ASSERT_EQ(m_dialogs.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(m_dialogs.questions[0].text, QuestionText(kEnginePackage, UpdateQuestion::NewVersion));
        }
        EXPECT_TRUE(m_dialogs.boxes.empty());
        EXPECT_EQ(RequestsOf(kEnginePackagePath), 0u); // declined, or nothing to fetch
    }
}

TEST_F(UpdaterTest, ABrokenOrUnverifiedDownloadIsDeletedAndNothingIsRecorded)
{
    const std::string package = Fixture("z6v26121.zip");
    const std::string statement = Fixture("z6v26121.zip.sig");
    std::string badSignature = statement;
    // One character near the end is replaced by another: '0' becomes '1' and anything else becomes
    // '0'. The statement keeps its length and surely differs.
    badSignature[badSignature.size() - 3] = badSignature[badSignature.size() - 3] == '0' ? '1' : '0';
    std::string tampered = package;
    // Flipping one bit in the middle keeps the size, so the length of the download cannot give the
    // change away and the signed statement has to.
    tampered[tampered.size() / 2] ^= 0x20;
    const std::string verification = PackageNotVerifiedText();
    // The part is kept when the body ended before its announced length, since more of it can still
    // be fetched. With an announced length ten bytes too short, the download ends as complete,
    // lacks its last bytes and fails the verification, so nothing is kept.
    const struct {
        const char* what;
        std::function<void()> serve;
        std::string expected; // part of the box's text
        bool kept = false; // the part that arrived is kept for the next try
    } cases[] = {
        {"404", [&] { m_server->Remove(kEnginePackagePath); }, ServerAnswerText(404)},
        {"server error page", [&] { Serve(kEnginePackagePath, "<html>oops</html>", 500); }, ServerAnswerText(500)},
        {"body cut short", [&] { Serve(kEnginePackagePath, package, 200, -1, 1000); }, IncompleteText(), true},
        {"announced length too long",
            [&] { Serve(kEnginePackagePath, package, 200, static_cast<long long>(package.size()) + 10); },
            IncompleteText(), true},
        {"announced length too short",
            [&] { Serve(kEnginePackagePath, package, 200, static_cast<long long>(package.size()) - 10); },
            verification},
        {"negative length", [&] { Serve(kEnginePackagePath, package, 200, -5); }, UnacceptableSizeText(-5)},
        {"no length header", [&] { Serve(kEnginePackagePath, package, 200, -2); },
            DownloadFailedText("z6v26121.zip", MissingHeaderText("Content-Length"))},
        {"bad signature", [&] { Serve(std::string(kEnginePackagePath) + ".sig", badSignature); }, verification},
        {"other key", [&] { Serve(std::string(kEnginePackagePath) + ".sig", Fixture("other/z6v26121.zip.sig")); },
            verification},
        {"changed bytes", [&] { Serve(kEnginePackagePath, tampered); }, verification},
        {"no statement", [&] { m_server->Remove(std::string(kEnginePackagePath) + ".sig"); }, verification},
        {"renamed package",
            [&] {
                // Package and statement are genuine, but served under another number. The
                // statement covers the name too, so an old package cannot be passed off as a newer
                // one.
                Serve(kEnginePage, LinkPage("/upload/ovu/z6v26129.zip"));
                Serve("/upload/ovu/z6v26129.zip", package);
                Serve("/upload/ovu/z6v26129.zip.sig", statement);
            },
            verification},
        {"replayed sequence", [&] { TZ6().WriteValue("Z6Seq", "5"); }, verification},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: the stamps are written into the emptied records, and the case's own
        // change comes last, because StartServer sets all the good replies again and the deletion
        // would also take the replay case's sequence number.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        StampChecksNow();
        RemoveEnginePackage();
        StartServer();
        c.serve();
        m_dialogs.answers = {IDOK};
        TForm1& form = CheckWithEngineCheckDue();
        // The records were emptied above, so the wait ends with the box of the failure, or with a
        // CurrZip that should not be there.
        PumpUntilAnswered();
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_NE(m_dialogs.boxes[0].text.find(c.expected), std::string::npos) << m_dialogs.boxes[0].text;
        EXPECT_EQ(Stored("CurrZip"), "");
        EXPECT_FALSE(Exists(std::string(kProgramFolder) + "\\z6v26121.zip"));
        // The .part file is the one thing that may be left, and just in the two cases whose
        // transfer ended early.
        EXPECT_EQ(Exists(std::string(kProgramFolder) + "\\z6v26121.zip.part"), c.kept);
        EXPECT_FALSE(Exists(std::string(kProgramFolder) + "\\z6v26129.zip"));
        EXPECT_FALSE(Exists(std::string(kProgramFolder) + "\\Z6.dat"));
        // A failed update leaves the window usable, and Panel2, which the download shows, is
        // hidden again.
        EXPECT_TRUE(form.IsOpen());
        EXPECT_FALSE(form.Control(TForm1::Panel2).Visible());
        m_dialogs.boxes.clear();
        m_form.reset();
    }
}

// The engine package as a server sends it that cuts its first answers after
// a third, and answers a Range request (ranges) with the rest.
TestReply CutPackage(int cutAnswers, bool ranges)
{
    // The reply announces the full length but sends a third of the body, which the client sees as
    // a connection that ended too early.
    TestReply reply{200, Fixture("z6v26121.zip"), -1, static_cast<long long>(Fixture("z6v26121.zip").size() / 3)};
    // The number of answers to cut: 1 cuts the first, -1 cuts them all and 0 sends the package
    // whole.
    reply.cutAnswers = cutAnswers;
    // An entity tag names one version of a file in HTTP, and it is the same on all these answers,
    // so a rest sent later belongs to the part sent before.
    reply.etag = "\"z6-1\"";
    reply.ranges = ranges;
    return reply;
}

// The part left by a cut transfer is the start of the next try, within a run and after a restart.
// Either way the finished file must equal the fixture, so a rest joined at the wrong place or a
// body appended twice would show.
TEST_F(UpdaterTest, ADownloadCutOffContinuesFromWhatItHasAndIsVerifiedWhole)
{
    // The same whole-number division as in CutPackage, so this is exactly the count of bytes that
    // arrive before the cut and the offset the next request must name.
    const size_t third = Fixture("z6v26121.zip").size() / 3;
    const std::string rest = "bytes=" + std::to_string(third) + "-";
    // An empty string in ranges is a request without a Range header. In the last case the first
    // try asks for everything and the next two for the rest, but the server ignores that and cuts
    // again at a third. The part stays a third long, and the try after the restart asks for the
    // same rest.
    const struct {
        const char* what;
        TestReply first; // until the restart, if there is one
        bool restart;
        TestReply then;
        std::vector<std::string> ranges; // asked for, in order
        bool resumed; // the log says the download resumed
    } cases[] = {
        {"a server that ignores Range", CutPackage(1, false), false, {}, {"", rest}, false},
        {"cut once, within the run", CutPackage(1, true), false, {}, {"", rest}, true},
        // Three tries of a run fail, and the next start asks for the rest.
        {"cut at every try, then a restart", CutPackage(-1, false), true, CutPackage(0, true), {"", rest, rest, rest},
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        StampChecksNow();
        RemoveEnginePackage();
        CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
        DeleteFileW(Widen(UpdateLogPath()).c_str());
        StartServer();
        m_server->Set(kEnginePackagePath, c.first);
        m_dialogs.answers = {IDOK};
        CheckWithEngineCheckDue();
        PumpUntilAnswered();
        if (c.restart) {
            ASSERT_EQ(m_dialogs.boxes.size(), 1u);
            EXPECT_NE(m_dialogs.boxes[0].text.find(IncompleteText()), std::string::npos) << m_dialogs.boxes[0].text;
            // Three failed tries have left the first third once, not three thirds in a row.
            EXPECT_EQ(ReadAll(InProgramFolder("z6v26121.zip.part")), Fixture("z6v26121.zip").substr(0, third));
            m_dialogs.boxes.clear();
            // Dropping the window and building another stands for the restart; what carries over
            // is the .part file and the records.
            m_form.reset();
            m_server->Set(kEnginePackagePath, c.then);
            m_dialogs.answers = {IDOK};
            CheckWithEngineCheckDue();
            PumpUntilAnswered();
        }
        EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
        // The server's list covers the tries before and after its reply was changed, so the order
        // of all requests is compared at once.
        EXPECT_EQ(m_server->RangesAsked(kEnginePackagePath), c.ranges);
        EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
        EXPECT_EQ(ReadAll(InProgramFolder("z6v26121.zip")), Fixture("z6v26121.zip"));
        EXPECT_EQ(ReadAll(InProgramFolder("Z6.dat")), Fixture("engine/Z6.dat"));
        EXPECT_FALSE(Exists(InProgramFolder("z6v26121.zip.part")));
        const std::string log = ReadAll(UpdateLogPath());
        EXPECT_NE(
            log.find(" download: z6v26121.zip: try 1 of 3 from " + m_server->Url("") + " failed: "), std::string::npos)
            << log;
        // A server that ignores Range sends the whole package again. The download then succeeds
        // from the beginning, and the log must not claim that it resumed.
        EXPECT_EQ(log.find(", resumed at " + std::to_string(third)) != std::string::npos, c.resumed) << log;
        m_dialogs.boxes.clear();
        m_form.reset();
    }
}

// A part kept for the next run lies on the disk between the runs, and something else may take its
// name meanwhile. The updater must then neither append to what stands there nor follow it.
TEST_F(UpdaterTest, AKeptPartReplacedByALinkBetweenRunsIsRefusedAndItsTargetLeftAlone)
{
    const std::string root = TempSubfolder("ozvik-part-victim");
    const std::string victim = root + "\\victim.txt";
    WriteAll(victim, "the victim's own content");
    CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
    // Cut at all tries, so the first run ends with a box and leaves a .part file for the second to
    // find.
    m_server->Set(kEnginePackagePath, CutPackage(-1, false));
    m_dialogs.answers = {IDOK};
    CheckWithEngineCheckDue();
    PumpUntilAnswered();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    ASSERT_TRUE(Exists(InProgramFolder("z6v26121.zip.part")));
    m_dialogs.boxes.clear();
    m_form.reset();

    DeleteFileW(Widen(InProgramFolder("z6v26121.zip.part")).c_str());
    ASSERT_TRUE(MakeUnixLink(InProgramFolder("z6v26121.zip.part"), victim));
    // The server would now answer properly, with the rest as well, so the refusal comes from the
    // link and not from the transfer.
    m_server->Set(kEnginePackagePath, CutPackage(0, true));
    m_dialogs.answers = {IDOK};
    CheckWithEngineCheckDue();
    PumpUntilAnswered();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    // The second argument is a detail the test does not know in advance. Passing "|" marks the
    // place where it goes, and the text before that mark is what the box must contain.
    const std::string expected = LeadsElsewhereText(InProgramFolder("z6v26121.zip.part"), "|");
    EXPECT_NE(m_dialogs.boxes[0].text.find(expected.substr(0, expected.find('|'))), std::string::npos)
        << m_dialogs.boxes[0].text;
    EXPECT_EQ(ReadAll(victim), "the victim's own content");
    EXPECT_EQ(Stored("CurrZip"), "");
    RemoveTestTree(InProgramFolder("z6v26121.zip.part"));
    RemoveTestTree(root);
}

TEST_F(UpdaterTest, AnEnginePackageTheFirstMirrorFailsComesFromTheSecond)
{
    // The second mirror listens on the same port at another loopback address. It serves the
    // package and its statement but not the name page, which comes from the first.
    TestHttpServer second(OZVIK_TEST_HTTP_PORT, "127.0.0.2");
    second.Set(kEnginePackagePath, {200, Fixture("z6v26121.zip")});
    second.Set(std::string(kEnginePackagePath) + ".sig", {200, Fixture("z6v26121.zip.sig")});
    const struct {
        const char* what;
        std::function<void()> fail;
        // A missing file is final for a mirror, so one request is enough there. A transfer that
        // breaks off is tried three times before the next mirror is asked.
        size_t firstTries;
    } cases[] = {
        {"not there", [&] { m_server->Remove(kEnginePackagePath); }, 1},
        {"cut at every try", [&] { m_server->Set(kEnginePackagePath, CutPackage(-1, false)); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        StampChecksNow();
        RemoveEnginePackage();
        CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
        DeleteFileW(Widen(UpdateLogPath()).c_str());
        // This renews the first server alone; the second one lives through both cases unchanged.
        StartServer();
        c.fail();
        m_dialogs.answers = {IDOK};
        CheckWithEngineCheckDue();
        PumpUntilAnswered();
        EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
        // The count is taken from the first server, so it shows the tries made there before the
        // updater went on.
        EXPECT_EQ(RequestsOf(kEnginePackagePath), c.firstTries);
        EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
        EXPECT_EQ(ReadAll(InProgramFolder("Z6.dat")), Fixture("engine/Z6.dat"));
        const std::string log = ReadAll(UpdateLogPath());
        // The log must name the second mirror as the source, with the package's full size.
        EXPECT_NE(log.find(" download: z6v26121.zip: " + std::to_string(Fixture("z6v26121.zip").size()) + " bytes from "
                      + second.Url("") + "\r\n"),
            std::string::npos)
            << log;
        m_form.reset();
    }
}

// Three places where a link could lead the download elsewhere: the temporary name, the final name
// and a folder on the way. The first and the last are refused with a box. A link at the final name
// is replaced by the package itself.
TEST_F(UpdaterTest, APackageFileIsNeverWrittenThroughALinkAtItsNamesOrOnItsWay)
{
    // A download cut short may leave its ".part" file; what stands at that
    // name is removed only as itself, and the file is created new where it
    // was asked for, or not at all.
    const std::string root = TempSubfolder("ozvik-link-victims");
    const std::string victim = root + "\\victim.txt";
    const std::string victimFolder = root + "\\folder";
    const std::string linkedFolder = "C:\\ozvik-linked-program-folder";
    const struct {
        const char* what;
        std::string link, target;
        std::string programFolder; // where the installation is recorded; empty: where the tests keep it
        std::string refused; // the path the box names; empty: the package installs
    } cases[] = {
        {"a link at the download's name", InProgramFolder("z6v26121.zip.part"), victim, "",
            InProgramFolder("z6v26121.zip.part")},
        {"a link at the package's name", InProgramFolder("z6v26121.zip"), victim, "", ""},
        {"a link on the way to the program folder", linkedFolder, victimFolder, linkedFolder,
            linkedFolder + "\\z6v26121.zip.part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        StampChecksNow();
        RemoveEnginePackage();
        CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
        CreateDirectoryW(Widen(victimFolder).c_str(), nullptr);
        WriteAll(victim, "the victim's own content");
        // The link is made after the folders, so that the program folder exists for links inside
        // it and the target exists for the link to lead to.
        ASSERT_TRUE(MakeUnixLink(c.link, c.target));
        // The recorded path names the program's file, and the updater takes the folder from it.
        // This sends the third case's download through the linked folder.
        if (!c.programFolder.empty())
            TZ6().WriteValue("Path", c.programFolder + "\\Ozvik.exe");
        m_dialogs.answers = {IDOK};
        CheckWithEngineCheckDue();
        PumpUntilAnswered();

        EXPECT_EQ(ReadAll(victim), "the victim's own content");
        std::vector<std::string> landed;
        WalkFolder(victimFolder, [&](const std::string& path, const WIN32_FIND_DATAW&) {
            landed.push_back(path);
            return true;
        });
        EXPECT_EQ(landed, std::vector<std::string>{});
        if (c.refused.empty()) {
            EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
            EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
            // Reading the package here while the victim kept its content shows that a file of its
            // own now stands where the link was.
            EXPECT_EQ(ReadAll(InProgramFolder("z6v26121.zip")), Fixture("z6v26121.zip"));
        } else {
            ASSERT_EQ(m_dialogs.boxes.size(), 1u);
            const std::string expected = LeadsElsewhereText(c.refused, "|");
            // Position 0 means that the box begins with the refusal; the check of the log below
            // looks for the same text after the word that marks a failure.
            EXPECT_EQ(m_dialogs.boxes[0].text.find(expected.substr(0, expected.find('|'))), 0u)
                << m_dialogs.boxes[0].text;
            EXPECT_NE(ReadAll(UpdateLogPath()).find(" failed: z6v26121.zip: " + expected.substr(0, expected.find('|'))),
                std::string::npos);
            EXPECT_EQ(Stored("CurrZip"), "");
        }
        // Removes what stands at the link's name, be it still the link or the package that
        // replaced it.
        RemoveTestTree(c.link);
        m_dialogs.boxes.clear();
        m_form.reset();
    }
    RemoveTestTree(root);
}

TEST_F(UpdaterTest,
    AProgramPackageIsUnpackedIntoAFreshFolderInTheProgramFolderWhoseInstallerStartsAsTheWindowClosesAFailedStartRecordsNothing)
{
    // The numbers must be free, because the test counts on Update1 being taken by its own folder
    // and Update2 being the next.
    RemoveUpdateFolders();
    CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
    // A library beside an installer could be loaded by it, so the test checks at the end that this
    // one is not in the folder setup.exe runs from.
    WriteAll(InProgramFolder("stray.dll"), "left in the program folder by something else");
    CreateDirectoryW(Widen(InProgramFolder("Update1")).c_str(), nullptr); // taken: the package gets another
    OfferProgramPackage();
    TForm1& form = MakeForm();
    // The package is downloaded into the folder its installer runs from.
    const std::string folder = InProgramFolder("Update2");
    // From its download to the installer's start the package is held against
    // every change by another hand: tried while the box of the failed start shows.
    std::vector<std::string> refused;
    // This runs while the box is on the screen, when the start has failed but the window has not
    // yet closed, and so while the updater still holds the package.
    m_dialogs.onBox = [&] {
        const std::wstring package = Widen(folder + "\\ozvik2612.zip");
        // The request allows all sharing, so a refusal comes from what the holder of the file
        // permits and not from the way the test opens it.
        const KernelHandle writer(CreateFileW(package.c_str(), GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!writer)
            refused.push_back("write");
        if (!MoveFileW(package.c_str(), (package + L".moved").c_str()))
            refused.push_back("rename");
        if (!DeleteFileW(package.c_str()))
            refused.push_back("delete");
        // Reading is tried last and must succeed: the expected list has write, rename and delete
        // but not read, since the package has to stay readable.
        const KernelHandle reader(CreateFileW(package.c_str(), GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!reader)
            refused.push_back("read");
    };
    form.CheckForUpdates();
    ASSERT_EQ(m_dialogs.questions.size(), 1u);
    EXPECT_EQ(m_dialogs.questions[0].text, QuestionText(kProgramPackage, UpdateQuestion::NewVersion));
    // The window closes even though the installer could not be started, and that ends the wait.
    PumpUntil([&] { return !form.IsOpen(); });

    EXPECT_FALSE(form.IsOpen());
    EXPECT_EQ(refused, (std::vector<std::string>{"write", "rename", "delete"}));
    EXPECT_EQ(ReadAll(folder + "\\ozvik2612.zip"), Fixture("ozvik2612.zip")); // it stays where it was downloaded
    EXPECT_FALSE(Exists(folder + "\\ozvik2612.zip.part"));
    EXPECT_FALSE(Exists(GetTempDir() + "\\ozvik2612.zip"));
    EXPECT_TRUE(Exists(folder + "\\setup.exe"));
    // The name is 13 characters long; what follows it in the file is not compared.
    EXPECT_EQ(ReadAll(folder + "\\ZipName.txt").substr(0, 13), "ozvik2612.zip");
    EXPECT_FALSE(Exists(folder + "\\stray.dll"));
    // The fixture's setup.exe is no program: the shell refuses it, the box
    // says which file, and the package's number is not recorded (its
    // installer records it once it has installed), so it is offered again.
    EXPECT_EQ(Stored("OzSeq"), "");
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Execute " + folder + "\\setup.exe Fail");
    DeleteFileW(Widen(InProgramFolder("stray.dll")).c_str());
    RemoveUpdateFolders();
}

TEST_F(UpdaterTest, AProgramPackageWhoseFolderCannotBeMadeIsNotUnpackedElsewhereAndStartsNothing)
{
    // Where a standard user runs Ozvik, the program folder refuses a new
    // folder; here the recorded installation is somewhere that does not exist.
    // The user is told before the package is fetched.
    const std::string programFolder = "C:\\ozvik-nowhere\\Ozvik";
    // The parent folder does not exist either, and CreateDirectory makes just the last level of a
    // path, so Update1 cannot be made there.
    TZ6().WriteValue("Path", programFolder + "\\Ozvik.exe");
    OfferProgramPackage();
    TForm1& form = MakeForm();
    form.CheckForUpdates();
    PumpUntil([&] { return !m_dialogs.boxes.empty(); });

    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    const std::string expected = UpdateFolderNotMadeText(programFolder + "\\Update1", "|");
    EXPECT_EQ(m_dialogs.boxes[0].text.find(expected.substr(0, expected.find('|'))), 0u) << m_dialogs.boxes[0].text;
    EXPECT_TRUE(form.IsOpen());
    EXPECT_EQ(Stored("OzSeq"), "");
    // The folder is tried before the request, so the failure costs no download.
    EXPECT_EQ(RequestsOf(kProgramPackagePath), 0u);
    EXPECT_FALSE(Exists(GetTempDir() + "\\ozvik2612")); // nor unpacked in the temporary folder
    EXPECT_NE(ReadAll(UpdateLogPath()).find(" failed: ozvik2612.zip: " + expected.substr(0, expected.find('|'))),
        std::string::npos);
}

// The package must be fetched, checked and unpacked without the user's temporary folder, whatever
// that leads to. The test changes the folder in the middle, then looks at which setup.exe came out
// and whether the linked files were touched.
TEST_F(UpdaterTest, AProgramPackageIsUsedAsVerifiedWhateverTheUsersTemporaryFolderLinksTo)
{
    // Any process of the user may plant links in the user's temporary folder,
    // and turn a link that stands for the folder itself to another one while
    // the package is unpacked. Here the folder is such a link: first to a
    // folder with links at the package's names, then, from the unpacking's
    // first entry on, to one that holds the package's twin with another
    // setup.exe, every entry where the package has it.
    RemoveUpdateFolders();
    CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
    const std::string root = TempSubfolder("ozvik-user-temp");
    const std::string first = root + "\\first";
    const std::string second = root + "\\second";
    const std::string temp = root + "\\temp";
    const std::string victims[] = {root + "\\victim-part.txt", root + "\\victim-package.txt"};
    CreateDirectoryW(Widen(first).c_str(), nullptr);
    CreateDirectoryW(Widen(second).c_str(), nullptr);
    for (const std::string& victim : victims)
        WriteAll(victim, "the user's own file");
    ASSERT_TRUE(MakeUnixLink(first + "\\ozvik2613.zip.part", victims[0]));
    ASSERT_TRUE(MakeUnixLink(first + "\\ozvik2613.zip", victims[1]));
    // The planted archive has the right name but another setup.exe, so reading the package again
    // through the temporary folder would show in the unpacked file.
    WriteAll(second + "\\ozvik2613.zip", Fixture("late/planted/ozvik2613.zip"));
    ASSERT_TRUE(MakeUnixLink(temp, first));
    Serve(kProgramPage, LinkPage("/mebrun/ozvik/ozvik2613.zip"));
    Serve("/mebrun/ozvik/ozvik2613.zip", Fixture("late/ozvik2613.zip"));
    Serve("/mebrun/ozvik/ozvik2613.zip.sig", Fixture("late/ozvik2613.zip.sig"));
    OfferProgramPackage();
    TForm1& form = MakeForm();
    {
        // The variables are restored at the end of this block, before the folder they point to is
        // removed.
        const TemporaryFolderScope userTemp(temp);
        // Panel1's caption is empty until the unpacking shows its first entry, so it tells the
        // moment when the package has been verified and is being read.
        const ActionDuringUnpack retarget([&] { return !form.Control(TForm1::Panel1).Caption().empty(); },
            [&] {
                RemoveTestTree(temp);
                MakeUnixLink(temp, second);
            });
        form.CheckForUpdates();
        PumpUntil([&] { return !form.IsOpen(); });
        // Without this the test would also pass when the link was not changed in time and nothing
        // had been tried.
        EXPECT_TRUE(retarget.Done());
    }

    const std::string folder = InProgramFolder("Update1");
    // The result is compared with the setup.exe of the signed package; the planted one would
    // differ.
    EXPECT_EQ(ReadAll(folder + "\\setup.exe"), Fixture("late/setup.exe"));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Execute " + folder + "\\setup.exe Fail");
    for (const std::string& victim : victims)
        EXPECT_EQ(ReadAll(victim), "the user's own file") << victim;
    RemoveTestTree(root);
    RemoveUpdateFolders();
}

// The folders that go are those named Update and a number without a leading zero. Update01,
// Updates and the bare Update do not match, and EngineUpdate belongs to the engine's swap. A
// matching folder in use is left complete.
TEST_F(UpdaterTest, TheFoldersOfEarlierProgramUpdatesAreRemovedAtStartButOneWhoseInstallerRuns)
{
    RemoveUpdateFolders();
    CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
    const struct {
        const char* name;
        bool removed;
    } folders[] = {
        {"Update1", true},
        {"Update12", true},
        {"Update3", false}, // its installer runs
        {"Update", false},
        {"Update01", false},
        {"Updates", false},
        {"EngineUpdate", false},
    };
    for (const auto& folder : folders) {
        CreateDirectoryW(Widen(InProgramFolder(folder.name)).c_str(), nullptr);
        // Each folder gets a second file beside its installer, so that a removal that stops
        // halfway can be told from one that did not begin.
        WriteAll(InProgramFolder(std::string(folder.name) + "\\setup.exe"), "an installer");
        WriteAll(InProgramFolder(std::string(folder.name) + "\\Ozvik.exe"), "a program");
    }
    // The name matches but it is a plain file, and the removal is for folders.
    WriteAll(InProgramFolder("Update7"), "a file, not a folder");
    // A running program's file: others may read it, not delete it.
    KernelHandle running(CreateFileW(Widen(InProgramFolder("Update3\\setup.exe")).c_str(), GENERIC_READ,
        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(running);

    MakeForm().Updater().RemoveLeftoverUpdateFolders();
    for (const auto& folder : folders)
        EXPECT_EQ(Exists(InProgramFolder(folder.name)), !folder.removed) << folder.name;
    // One file that cannot be deleted keeps the whole folder, so a running installer does not lose
    // the files it may still need.
    EXPECT_TRUE(Exists(InProgramFolder("Update3\\Ozvik.exe"))); // nothing taken from a folder in use
    EXPECT_TRUE(Exists(InProgramFolder("Update7")));
    // The handle has to be closed first, or the clean-up below could not delete the file and
    // remove_all would throw.
    running.Reset();
    DeleteFileW(Widen(InProgramFolder("Update7")).c_str());
    for (const auto& folder : folders) {
        // EngineUpdate is left to the fixture's own clean-up, which removes it after the test.
        if (std::string(folder.name) != "EngineUpdate")
            std::filesystem::remove_all(std::filesystem::path(Widen(InProgramFolder(folder.name))));
    }
}

TEST_F(UpdaterTest, ASecondDownloadWaitsForTheFirst)
{
    TUpdater& updater = MakeForm().Updater();
    // The first call begins a transfer and returns at once, so the second call comes while the
    // updater is busy.
    updater.StartDownload(kEnginePackage, "z6v26121.zip");
    updater.StartDownload(kEnginePackage, "z6v26121.zip"); // the same package once more: its replay is refused
    // Waits for the box and not for the record: the first download sets CurrZip, and the box comes
    // from the second, whose sequence 5 is by then no longer above the recorded one.
    PumpUntil([&] { return m_dialogs.boxes.size() == 1; });
    EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, PackageNotVerifiedText());
    const auto requests = m_server->Requests();
    const auto first = std::find(requests.begin(), requests.end(), std::string(kEnginePackagePath) + ".sig");
    ASSERT_NE(first, requests.end());
    // Searching from the first statement request on finds the package's path again only if the
    // second download began after the first had got that far.
    EXPECT_NE(std::find(first, requests.end(), kEnginePackagePath), requests.end()); // the second after the first
}

TEST_F(UpdaterTest, DuringAnEngineUnpackingStartAndSelectFolderAreRefusedAndThePackageInstallsWhole)
{
    m_dialogs.answers = {IDOK};
    TForm1& form = CheckWithEngineCheckDue();
    // The caption is set while the unpacking runs, so both clicks arrive from inside it, as they
    // would through the messages the window dispatches between entries.
    const ActionDuringUnpack during([&] { return !form.Control(TForm1::Panel1).Caption().empty(); },
        [&] {
            form.BitBtnStartClick();
            form.BitBtn1Click();
        });
    PumpUntil([&] { return !Stored("CurrZip").empty(); });
    ASSERT_TRUE(during.Done());
    // One box for each refused click; the installation itself must add none.
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[0].text, BusyText());
    EXPECT_EQ(m_dialogs.boxes[1].text, BusyText());
    // The folder dialog must not open at all, since the refusal comes before it.
    EXPECT_TRUE(m_dialogs.browses.empty());
    EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
    // The refused clicks must leave the running unpacking alone, so the engine is compared with
    // the fixture as after any other update.
    EXPECT_EQ(ReadAll(InProgramFolder("Z6.dat")), Fixture("engine/Z6.dat"));
    EXPECT_FALSE(form.Busy());
}

// The engine package as a server sends it that keeps the connection alive
// with a byte every 200 ms after its first 1000 bytes.
TestReply DribbledPackage()
{
    // The full length is announced and 1000 bytes come at once; the rest then arrives too slowly
    // to end, without the connection ever falling silent.
    TestReply reply{200, Fixture("z6v26121.zip"), -1, 1000};
    reply.dribbleMs = 200;
    return reply;
}

// Body limits short enough for a test: 4 KiB in every 1.5 s.
constexpr TransferLimits kTestBodyLimits{60000, 1500, 4096};

// A byte every 200 ms keeps a plain time-out from firing, so the limit is on the bytes in a
// stretch of time. The transfer runs in the background, and a scan can be started while it does.
TEST_F(UpdaterTest, ADribbledPackageIsGivenUpWithItsReasonAndStartScansMeanwhile)
{
    const std::string report = InstallEngine();
    const std::string target = TempSubfolder("ozvik-dribble-target");
    TZ6().WriteValue("CurrZip", "z6v26120.zip");
    TZ6().WriteValue("Z6Check", "");
    m_server->Set(kEnginePackagePath, DribbledPackage());
    m_dialogs.answers = {IDOK};
    TForm1& form = MakeForm();
    // The limits are set before the check, so that they hold for the transfer the check starts.
    form.Updater().Inet1.SetLimits(TInet::kPageLimits, kTestBodyLimits);
    form.CheckForUpdates();
    // The check has returned and the transfer is still on, which is what the scan below needs for
    // its test.
    ASSERT_TRUE(form.Updater().Inet1.StillExecuting());

    form.Control(TForm1::Edit1).SetCaption(target);
    form.BitBtnStartClick();
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
    EXPECT_NE(EngineReportOnce(report).find("\"" + target + "\""), std::string::npos);

    PumpUntil([&] { return !m_dialogs.boxes.empty(); });
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    // The text stops in the middle of the byte count on purpose. 1000 bytes come at once and about
    // seven more in 1.5 s, which gives 1007 or so, and "with 10" fits any count from 1000 to 1099.
    const std::string failure
        = DownloadFailedText("z6v26121.zip", "given up as too slow: fewer than 4096 bytes came in 1.5 s, with 10");
    EXPECT_EQ(m_dialogs.boxes[0].text.find(failure), 0u) << m_dialogs.boxes[0].text;
    const std::string log = ReadAll(UpdateLogPath());
    EXPECT_NE(log.find(" failed: z6v26121.zip: " + failure), std::string::npos) << log;
    // Unlike a transfer cut off by the server, one given up as too slow leaves no part behind.
    EXPECT_FALSE(Exists(InProgramFolder("z6v26121.zip.part")));
    EXPECT_FALSE(Exists(InProgramFolder("z6v26121.zip")));
    EXPECT_EQ(Stored("CurrZip"), "z6v26120.zip");
    EXPECT_FALSE(form.Busy());
}

TEST_F(UpdaterTest, WhileTheMissingEngineDownloadsStartBeginsNoSecondCheck)
{
    // Without its engine a scan cannot start, and Start would look for one by a check of its own
    // if no download were under way.
    DeleteFileW(Widen(kEnginePath).c_str());
    // The slow reply keeps the download going for as long as the test needs, so Start surely meets
    // it.
    m_server->Set(kEnginePackagePath, DribbledPackage());
    m_dialogs.answers = {IDOK};
    TForm1& form = CheckWithEngineCheckDue();
    ASSERT_TRUE(form.Updater().Inet1.StillExecuting());
    form.BitBtnStartClick();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, BusyText());
    EXPECT_EQ(m_dialogs.questions.size(), 1u);
    // One question and one fetch of the page, both from the first check: the click led to the box
    // and nothing else.
    EXPECT_EQ(RequestsOf(kEnginePage), 1u);
}

// The scan and the engine update share the window's unpacking. A response dispatched in the middle
// of the scan's unpacking must be kept until that ends, and then used without another request by
// the user.
TEST_F(UpdaterTest, APackageThatArrivesWhileAScanUnpacksItsArchiveIsInstalledAfterIt)
{
    InstallEngine();
    const std::string base = TempSubfolder("ozvik-held-response");
    const std::string archive = base + "\\Target.zip";
    const std::string content(300000, 'a');
    // A file left by an earlier run would satisfy the comparison below even if nothing were
    // unpacked.
    DeleteFileW(Widen(base + "\\Target\\a.txt").c_str());
    WriteAll(archive, StoredZip({{"a.txt", content}}));
    m_dialogs.answers = {IDOK};
    TForm1& form = CheckWithEngineCheckDue();
    ASSERT_TRUE(form.Updater().Inet1.StillExecuting());
    // The package's response is dispatched in the middle of the scan's unpacking.
    bool handledInside = true;
    const ActionDuringUnpack during([&] { return form.UnpackDone > 0; },
        [&] {
            // Pumping here dispatches the response's message while the scan's unpacking is still
            // on the stack, which is the situation the test is about.
            PumpUntil([&] { return !form.Updater().Inet1.StillExecuting(); });
            handledInside = !Stored("CurrZip").empty() || !m_dialogs.boxes.empty();
        });
    form.Control(TForm1::Edit1).SetCaption(archive);
    form.BitBtnStartClick();
    ASSERT_TRUE(during.Done());
    EXPECT_FALSE(handledInside);
    EXPECT_EQ(ReadAll(base + "\\Target\\a.txt"), content);
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
    // No messages are pumped after the click: the kept package has been installed by the time the
    // click returns.
    EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
    EXPECT_EQ(ReadAll(InProgramFolder("Z6.dat")), Fixture("engine/Z6.dat"));
    EXPECT_FALSE(form.Busy());
}

// The window closes with part of the package unpacked. The unpacking stops, the staging folder is
// removed, and since this was the user's wish no box is shown.
TEST_F(UpdaterTest, ClosingTheWindowDuringAnEngineUnpackingAbandonsItAndRecordsNothing)
{
    m_dialogs.answers = {IDOK};
    TForm1& form = CheckWithEngineCheckDue();
    const ActionDuringUnpack during([&] { return form.UnpackDone > 0; }, [&] { form.Close(); });
    // Waits for both the action and the end of the work, because the updater is also not busy
    // before it has begun.
    PumpUntil([&] { return during.Done() && !form.Busy(); });
    ASSERT_TRUE(during.Done());
    EXPECT_FALSE(form.IsOpen());
    EXPECT_FALSE(form.Busy());
    // Fewer bytes done than in all shows that the unpacking broke off and was not carried to its
    // end first.
    EXPECT_LT(form.UnpackDone, form.UnpackTotal);
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
    EXPECT_EQ(Stored("CurrZip"), "");
    EXPECT_EQ(Stored("Z6Seq"), "");
    // The unpacking went into the staging folder, now removed; the engine folder was not touched.
    EXPECT_FALSE(Exists(InProgramFolder("Z6.dat")));
    ExpectNoSwapUnderWay();
}

// The swap moves files instead of writing over them. A data file held open is no obstacle if its
// holder allows renaming; if not, the files already moved are put back and the old engine stays
// complete.
TEST_F(UpdaterTest, AnInstalledEngineIsSwappedWholeOrNotAtAllAndThePreviousOneIsKept)
{
    const struct {
        const char* what;
        DWORD share; // of a handle held on the engine's data file during the update
        bool swapped;
    } cases[] = {
        // As a running program's file: it may be renamed, not written.
        {"a file in use that may be renamed", FILE_SHARE_READ | FILE_SHARE_DELETE, true},
        {"a file in use that may not even be renamed", FILE_SHARE_READ, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        StampChecksNow();
        StartServer();
        RemoveEnginePackage();
        PlaceOldEngine();
        // The handle is opened before the check and kept through the swap; its share mode decides
        // whether the file may be renamed meanwhile.
        KernelHandle held(CreateFileW(
            Widen(InProgramFolder("Z6.dat")).c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        m_dialogs.answers = {IDOK};
        TForm1& form = CheckWithEngineCheckDue();
        // The old engine's record is there from the start, so the wait looks for the new name and
        // not for any name.
        PumpUntil([&] { return Stored("CurrZip") == "z6v26121.zip" || !m_dialogs.boxes.empty(); });
        // Closed before the files are checked and before the next case deletes the same file.
        held.Reset();

        EXPECT_TRUE(Exists(InProgramFolder("z6v26121.zip"))); // the package stays beside the engine
        // The page was fetched once: the package asked about is the one downloaded.
        EXPECT_EQ(RequestsOf(kEnginePage), 1u);
        EXPECT_FALSE(form.Control(TForm1::Panel2).Visible());
        if (c.swapped) {
            ExpectNewEngineWhole();
            EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
            // The replaced engine is kept complete in the folder previous, both files and not just
            // the one that was held.
            EXPECT_EQ(ReadAll(InUpdateArea("previous\\Z6.dat")), "old engine data");
            EXPECT_EQ(ReadAll(InUpdateArea("previous\\readme.txt")), "old notes");
        } else {
            ExpectOldEngineWhole();
            ASSERT_EQ(m_dialogs.boxes.size(), 1u);
            const std::string told = m_dialogs.boxes[0].text;
            const std::string expected = EngineNotSwappedText("z6v26121.zip", "|");
            EXPECT_EQ(told.find(expected.substr(0, expected.find('|'))), 0u) << told;
            EXPECT_NE(told.find(InProgramFolder("Z6.dat") + ": "), std::string::npos) << told;
            // The log names the file that stopped the swap, so that the reason is found later as
            // well.
            EXPECT_NE(ReadAll(UpdateLogPath()).find(" swap: z6v26121.zip: rolled back: " + InProgramFolder("Z6.dat")),
                std::string::npos);
        }
        m_dialogs.boxes.clear();
        m_form.reset();
    }
}

// The package is properly signed, so it passes the verification and fails while it is unpacked.
// That happens in the staging folder, before any file of the installed engine is moved.
TEST_F(UpdaterTest, AnEntryThatFailsLeavesTheEngineFolderAsItWas)
{
    PlaceOldEngine();
    Serve(kEnginePage, LinkPage("/upload/ovu/z6v26122.zip"));
    Serve("/upload/ovu/z6v26122.zip", Fixture("broken/z6v26122.zip"));
    Serve("/upload/ovu/z6v26122.zip.sig", Fixture("broken/z6v26122.zip.sig"));
    m_dialogs.answers = {IDOK};
    CheckWithEngineCheckDue();
    PumpUntil([&] { return !m_dialogs.boxes.empty() || Stored("CurrZip") != "z6v26120.zip"; });
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    // The window adds the full stop; the text itself comes without one.
    EXPECT_EQ(m_dialogs.boxes[0].text, PackageNotUnpackedText("z6v26122.zip") + ".");
    ExpectOldEngineWhole(); // the first entry, which did come out, never reached the engine folder
}

// What was unpacked is compared with the package's own list before the swap. A file that is
// missing, has another size or is not in the list stops the update, even though the unpacking
// itself reported no failure.
TEST_F(UpdaterTest, AStagingFolderChangedDuringTheUnpackingIsNeverSwappedInNorRecorded)
{
    // Its small readme.txt lies whole in the staging folder while the large Z6.dat is written.
    const std::string readme = InUpdateArea("staging\\readme.txt");
    const struct {
        const char* what;
        std::function<void()> change;
        // The staged readme.txt has 14 bytes and "other notes" has 11, which gives the sizes in
        // the second text.
        const char* difference;
    } cases[] = {
        {"a staged file removed", [&] { DeleteFileW(Widen(readme).c_str()); }, "readme.txt: missing"},
        {"a staged file changed", [&] { WriteAll(readme, "other notes"); }, "readme.txt: 11 bytes, not 14"},
        {"a file added", [] { WriteAll(InUpdateArea("staging\\version.dll"), "MZ"); },
            "version.dll: not in the package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        StampChecksNow();
        StartServer();
        // Set after StartServer, which puts the page back to the usual package. This one has an
        // entry large enough to leave time for the change.
        Serve(kEnginePage, LinkPage("/upload/ovu/z6v26123.zip"));
        Serve("/upload/ovu/z6v26123.zip", Fixture("late/z6v26123.zip"));
        Serve("/upload/ovu/z6v26123.zip.sig", Fixture("late/z6v26123.zip.sig"));
        RemoveEnginePackage();
        PlaceOldEngine();
        DeleteFileW(Widen(UpdateLogPath()).c_str());
        m_dialogs.answers = {IDOK};
        m_dialogs.boxes.clear();
        TForm1& form = CheckWithEngineCheckDue();
        // readme.txt has 14 bytes and comes first, so a count above 14 means it is finished and
        // the unpacking is inside Z6.dat. A change made earlier could be overwritten by the
        // unpacking.
        const ActionDuringUnpack during([&] { return form.UnpackDone > 14; }, c.change);
        PumpUntil([&] { return !m_dialogs.boxes.empty() || Stored("CurrZip") != "z6v26120.zip"; });
        ASSERT_TRUE(during.Done());
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].text, PackageNotUnpackedText("z6v26123.zip") + ".");
        ExpectOldEngineWhole();
        const std::string log = ReadAll(UpdateLogPath());
        EXPECT_NE(log.find(std::string(" stage: z6v26123.zip: the staging folder is not the package: ") + c.difference
                      + "\r\n"),
            std::string::npos)
            << log;
        // The line for a complete unpacking must be missing, since the comparison comes before it
        // is written.
        EXPECT_EQ(log.find("unpacked whole"), std::string::npos) << log;
        m_form.reset();
    }
}

// A journal is accepted in its exact form alone. Anything else in its place is renamed and kept,
// and the engine is then measured against the installed package. With a staging folder beside it
// nothing can be decided, so all is left as it is.
TEST_F(UpdaterTest, AFileInTheJournalsPlaceThatIsNoJournalIsSetAsideAndTheEngineJudgedOnItsOwn)
{
    const std::string journal = FormatJournal({"z6v26121.zip", 5, {{"Z6.dat", true}, {"readme.txt", true}}});
    std::string crlf;
    // Turns each line end into CR LF and leaves the other characters alone: the same journal as
    // after an editor saved it, and no longer the exact form.
    for (const char c : journal)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* what;
        std::string text;
        bool engineWhole; // the engine folder holds the installed package's files
        bool staging; // an unpacking's folder lies beside it
        const char* recorded; // CurrZip afterwards
        const char* logged;
    } cases[] = {
        {"CRLF line ends", crlf, true, false, "z6v26121.zip", "the engine is the installed package z6v26121.zip whole"},
        {"another file, the engine not whole", std::string("MZ\x90\0\x03", 5), false, false, "",
            "the engine is not the installed package z6v26121.zip whole (Z6.dat: 9 bytes, not 200000): it is "
            "offered again"},
        {"CRLF line ends beside a staging folder", crlf, true, true, "z6v26121.zip",
            "neither finished nor rolled back: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveEnginePackage();
        DeleteFileW(Widen(UpdateLogPath()).c_str());
        m_dialogs.boxes.clear();
        WriteAll(InProgramFolder("z6v26121.zip"), Fixture("z6v26121.zip"));
        // "cut short" has 9 bytes, the number the second case's log line gives against the 200000
        // of the genuine file.
        WriteAll(InProgramFolder("Z6.dat"), c.engineWhole ? Fixture("engine/Z6.dat") : "cut short");
        WriteAll(InProgramFolder("readme.txt"), Fixture("engine/readme.txt"));
        TZ6().WriteValue("CurrZip", "z6v26121.zip");
        TZ6().WriteValue("Z6Seq", "5");
        CreateDirectoryW(Widen(InProgramFolder("EngineUpdate")).c_str(), nullptr);
        // The staging folder is what makes a swap possible at all; without it no swap can be under
        // way, whatever the file says.
        if (c.staging)
            CreateDirectoryW(Widen(InUpdateArea("staging")).c_str(), nullptr);
        WriteAll(InUpdateArea("journal.txt"), c.text);

        MakeForm().Updater().RecoverEngineUpdate();
        EXPECT_EQ(Stored("CurrZip"), c.recorded);
        EXPECT_EQ(Stored("Z6Seq"), "5");
        const std::string log = ReadAll(UpdateLogPath());
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (c.staging) {
            // Nothing is moved on its word, and the start says so.
            EXPECT_EQ(ReadAll(InUpdateArea("journal.txt")), c.text);
            ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        } else {
            EXPECT_FALSE(Exists(InUpdateArea("journal.txt")));
            // The content must be unchanged under the new name, so the file was moved and not
            // written anew.
            EXPECT_EQ(ReadAll(InUpdateArea("journal.aside-1.txt")), c.text); // kept to be looked at
            EXPECT_NE(log.find(" recovery: no swap under way, a file in the journal's place that is no journal set "
                               "aside as: "
                          + InUpdateArea("journal.aside-1.txt") + "\r\n"),
                std::string::npos)
                << log;
            EXPECT_TRUE(m_dialogs.boxes.empty());
        }
        m_form.reset();
    }
}

// The next start reads the journal and looks at which files are there. If the rest of the new
// engine is staged, the swap is finished. If not, and the old files are there, it is undone. If
// neither can be completed, no engine is recorded.
TEST_F(UpdaterTest, ASwapCutShortIsFinishedOrRolledBackAtTheNextStart)
{
    const struct {
        const char* when;
        // First case: the old Z6.dat is set aside and both new files are staged, so the swap goes
        // on. Second: the staged readme.txt is gone, so the old Z6.dat comes back. Third: the old
        // Z6.dat is gone too, so neither engine can be made whole.
        std::vector<std::pair<const char*, const char*>> moves; // what was moved (to empty: deleted) before the cut
        const char* recorded; // CurrZip afterwards
    } cases[] = {
        {"between the first entry's two moves", {{"Z6.dat", "replaced\\Z6.dat"}}, "z6v26121.zip"},
        {"between the first entry's two moves, the staging folder then losing the second",
            {{"Z6.dat", "replaced\\Z6.dat"}, {"staging\\readme.txt", ""}}, "z6v26120.zip"},
        {"as before, and the first entry's old file lost",
            {{"Z6.dat", "replaced\\Z6.dat"}, {"staging\\readme.txt", ""}, {"replaced\\Z6.dat", ""}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        RemoveEnginePackage();
        PlaceOldEngine();
        // The swap's state as the killed program left it: the package staged
        // whole, the journal written, then some of the moves made.
        for (const char* folder : {"", "\\staging", "\\replaced"})
            CreateDirectoryW(Widen(InProgramFolder(std::string("EngineUpdate") + folder)).c_str(), nullptr);
        WriteAll(InUpdateArea("staging\\Z6.dat"), Fixture("engine/Z6.dat"));
        WriteAll(InUpdateArea("staging\\readme.txt"), Fixture("engine/readme.txt"));
        WriteAll(
            InUpdateArea("journal.txt"), FormatJournal({"z6v26121.zip", 5, {{"Z6.dat", true}, {"readme.txt", true}}}));
        // A name with a backslash lies in the update area, one without it in the program folder;
        // this lets the table write both kinds as short names.
        const auto place = [](const std::string& name) {
            return name.find('\\') == std::string::npos ? InProgramFolder(name) : InUpdateArea(name);
        };
        for (const auto& [from, to] : c.moves) {
            if (*to == '\0')
                ASSERT_TRUE(DeleteFileW(Widen(place(from)).c_str())) << from;
            else
                ASSERT_TRUE(MoveFileW(Widen(place(from)).c_str(), Widen(place(to)).c_str())) << from;
        }

        // No server reply and no message loop is needed: the recovery works from the files on the
        // disk and is done when it returns.
        MakeForm().Updater().RecoverEngineUpdate();
        EXPECT_EQ(Stored("CurrZip"), c.recorded);
        // The expected record also tells which engine must be in the folder: the new name means
        // finished, the old one rolled back and the empty one neither.
        if (std::string(c.recorded) == "z6v26121.zip") {
            ExpectNewEngineWhole();
            EXPECT_EQ(ReadAll(InUpdateArea("previous\\Z6.dat")), "old engine data");
        } else if (*c.recorded != '\0') {
            ExpectOldEngineWhole();
        } else {
            // Neither engine whole: recorded as none, so it is offered again as not installed.
            EXPECT_EQ(ReadAll(InProgramFolder("readme.txt")), "old notes");
            ExpectNoSwapUnderWay();
        }
        EXPECT_TRUE(m_dialogs.boxes.empty());
        m_form.reset();
    }
}

// The name in the page becomes part of a file path. One with a backslash could lead out of the
// program folder, so it is turned down before a request is sent or a file is made.
TEST_F(UpdaterTest, ANameThatIsNoPlainFileNameSendsNoRequest)
{
    Serve(kEnginePage, "<a href=\"/upload/ovu/z6v\\..\\a.zip\">");
    // The question would be accepted, so the missing request is due to the name and not to a
    // refusal by the user.
    m_dialogs.answers = {IDOK};
    TUpdater& updater = CheckWithEngineCheckDue().Updater();
    EXPECT_NE(ReadAll(UpdateLogPath()).find(" download: engine: the page names no plain file name: z6v\\..\\a.zip"),
        std::string::npos);
    EXPECT_FALSE(updater.Inet1.StillExecuting());
    // The name page is the one thing that was fetched.
    EXPECT_EQ(m_server->Requests(), std::vector<std::string>{kEnginePage});
}

// A failed check must be told to the user and must not hold back the scan given on the command
// line, which runs after the checks.
TEST_F(UpdaterTest, OfflineTheCheckFailsVisiblyAndTheCommandLineScanStillStarts)
{
    const std::string report = InstallEngine();
    const std::string target = TempSubfolder("ozvik-offline-target");
    TZ6().WriteValue("CurrZip", "z6v26120.zip");
    m_server.reset(); // nothing answers
    // The argument stands for a folder given on the command line; CheckForUpdates starts its scan
    // once the checks are done.
    CheckWithEngineCheckDue({target});
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_NE(m_dialogs.boxes[0].text.find("Cannot fetch"), std::string::npos) << m_dialogs.boxes[0].text;
    EXPECT_NE(EngineReportOnce(report).find("\"" + target + "\""), std::string::npos);
}

// An engine stamp that is no date ends the engine check with a box, before any page is fetched or
// question asked; the scan comes after it all the same.
TEST_F(UpdaterTest, AnEngineStampThatDoesNotConvertIsReportedAndTheCommandLineScanStillStarts)
{
    const std::string report = InstallEngine();
    const std::string target = TempSubfolder("ozvik-stamp-target");
    TZ6().WriteValue("Z6Check", "not a date");
    MakeForm({target}).CheckForUpdates();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "'not a date' is not a valid date and time.");
    EXPECT_TRUE(m_dialogs.questions.empty());
    EXPECT_NE(EngineReportOnce(report).find("\"" + target + "\""), std::string::npos);
}

// The program's stamp is a date and lasts for that day, while the engine's has a time as well. The
// requests for the two pages show which of the checks was made.
TEST_F(UpdaterTest, TheProgramIsCheckedOncePerDayAndTheEngineOncePerHour)
{
    InstallEngine();
    TZ6().WriteValue("CurrOz", "ozvik2612.zip");
    TZ6().WriteValue("CurrZip", "z6v26121.zip");
    WaitUntilStampsHold(kStampsHoldSeconds); // the cases' "now" stays the program's
    const DateTime now = CurrentDateTime();
    const TimeStampFormat& format = UserTimeStampFormat();
    DateTime yesterday = now;
    // Changes just the day and stays within the month, so the date exists in any month: the 15th
    // gives the 14th, the 1st gives the 2nd. On the 1st the stamp lies a day ahead, which must
    // count as another day too.
    yesterday.day = now.day == 1 ? 2 : now.day - 1; // another day of the month, never today
    // A program stamp that cannot be read, such as "garbage", counts as no stamp and leads to a
    // check. The engine's stamp is treated differently: one that does not convert is reported, as
    // the test before this one shows.
    const struct {
        std::string ozCheck, z6Check;
        size_t programPages, enginePages;
    } cases[] = {
        {FormatShortDate(now, format), FormatDateTimeText(now, format), 0, 0},
        {FormatShortDate(yesterday, format), FormatDateTimeText(now, format), 1, 0},
        {"", FormatDateTimeText(now, format), 1, 0}, // no stamp: checked
        {"garbage", FormatDateTimeText(now, format), 1, 0},
        {FormatShortDate(now, format), FormatDateTimeText(yesterday, format), 0, 1},
        {FormatShortDate(now, format), "", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ozCheck + " / " + c.z6Check);
        StartServer();
        TZ6().WriteValue("OzCheck", c.ozCheck);
        TZ6().WriteValue("Z6Check", c.z6Check);
        MakeForm().CheckForUpdates();
        EXPECT_EQ(RequestsOf(kProgramPage), c.programPages);
        EXPECT_EQ(RequestsOf(kEnginePage), c.enginePages);
        EXPECT_TRUE(m_dialogs.questions.empty()); // the names recorded are the ones linked
        // Today's date stands there afterwards in all the cases, whether it was written by this
        // check or was there before.
        EXPECT_EQ(Stored("OzCheck"), FormatShortDate(CurrentDateTime(), format));
        m_form.reset();
    }
}

// The lock covers the staging folder, the update folders and the downloads. A start that does not
// get it touches none of them and makes no check, but the scan, which changes nothing there, still
// runs.
TEST_F(UpdaterTest, WhileAnotherInstanceHoldsTheUpdateLockTheStartLeavesTheInstallationAndTheUpdatesAlone)
{
    const std::string report = InstallEngine();
    // Another instance's unpacking under way, and a folder of an earlier program update.
    const std::string staged = InUpdateArea("staging\\Z6.dat");
    CreateDirectoryW(Widen(InProgramFolder("EngineUpdate")).c_str(), nullptr);
    CreateDirectoryW(Widen(InUpdateArea("staging")).c_str(), nullptr);
    WriteAll(staged, "being unpacked by the other instance");
    CreateDirectoryW(Widen(InProgramFolder("Update1")).c_str(), nullptr);
    const std::string target = TempSubfolder("ozvik-locked-target");
    TZ6().WriteValue("Z6Check", "");
    // Any question would be accepted, so a check made in spite of the lock would go on to a
    // download and show in the requests.
    m_dialogs.answers = {IDOK};
    {
        // The lock is held to the end of this block; the steps after it find it free.
        const LockHeldElsewhere other;
        ASSERT_TRUE(other.Held());
        TForm1& form = MakeForm({target});
        // False says that the lock was not free and nothing was tidied.
        EXPECT_FALSE(form.Updater().TidyInstallation());
        form.CheckForUpdates();
        EXPECT_EQ(ReadAll(staged), "being unpacked by the other instance");
        EXPECT_TRUE(Exists(InProgramFolder("Update1")));
        EXPECT_TRUE(m_dialogs.questions.empty()); // no check made
        EXPECT_NE(EngineReportOnce(report).find("\"" + target + "\""), std::string::npos); // the scan still runs
        // A download asked for later is refused too, with a box.
        form.Updater().StartDownload(kEnginePackage, "z6v26121.zip");
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_EQ(m_dialogs.boxes[0].text, UpdateLockedText());
        // Not even the name page was asked for, neither by the start nor by the later download.
        EXPECT_TRUE(m_server->Requests().empty());
        const std::string log = ReadAll(UpdateLogPath());
        EXPECT_NE(log.find(" start: another Ozvik is updating this installation: the updates are left to it\r\n"),
            std::string::npos)
            << log;
        EXPECT_NE(log.find(" download: another Ozvik is updating this installation"), std::string::npos) << log;
    }
    // Once it is free, a start takes it and does its work, and lets it go.
    m_form.reset();
    // The same leftovers that were spared above are now removed, so it was the lock that protected
    // them.
    EXPECT_TRUE(MakeForm().Updater().TidyInstallation());
    EXPECT_FALSE(Exists(InUpdateArea("staging")));
    EXPECT_FALSE(Exists(InProgramFolder("Update1")));
    EXPECT_TRUE(LockFree());
}

// An update takes the lock when the download is requested and gives it back when it ends. The test
// goes through three ends: the window closed during the unpacking, a package refused, and a
// package installed.
TEST_F(UpdaterTest, AnUpdateHoldsTheLockFromItsRequestToItsEndOnEveryWayOut)
{
    m_dialogs.answers = {IDOK};
    TForm1& form = CheckWithEngineCheckDue();
    EXPECT_FALSE(LockFree()); // requested
    bool heldWhileUnpacking = false;
    const ActionDuringUnpack during([&] { return form.UnpackDone > 0; },
        [&] {
            // Asked from inside the unpacking, on the thread that does it; LockFree makes its try
            // on another thread, so the answer is still right.
            heldWhileUnpacking = !LockFree();
            form.Close();
        });
    PumpUntil([&] { return during.Done() && !form.Busy(); });
    EXPECT_TRUE(heldWhileUnpacking);
    EXPECT_FALSE(form.IsOpen());
    // A lock left behind here would keep this and other instances from updating for as long as the
    // program runs.
    EXPECT_TRUE(LockFree()); // the window closed in the middle
    m_form.reset();
    // A package that fails its check, and one installed whole.
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "installed" : "refused");
        StartServer();
        // The body is no signed statement, so the package fails its verification after the
        // download.
        if (!whole)
            Serve(std::string(kEnginePackagePath) + ".sig", "no statement");
        m_dialogs.answers = {IDOK};
        m_dialogs.boxes.clear();
        CheckWithEngineCheckDue();
        PumpUntilAnswered();
        EXPECT_EQ(Stored("CurrZip"), whole ? "z6v26121.zip" : "");
        EXPECT_TRUE(LockFree());
        m_form.reset();
    }
}

// The lock's name can be worked out by any program, so a mutex may already stand there. One that
// refuses access, or whose owner is no administrator, is not used as the lock: the log says why,
// no update runs, and the scan does.
TEST_F(UpdaterTest, AnUpdateLockNameThatAnotherTookIsReportedAndNoUpdateRunsButTheScan)
{
    // The process's own user, which a standard user's process could make the owner.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    const KernelHandle ownToken(token);
    BYTE user[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    // The SID lies inside the buffer that was just filled, so the pointer holds for as long as
    // user does, which is to the end of the test.
    const PSID userSid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    const struct {
        const char* what;
        bool userOwns; // else: owned as the process makes it, open to nobody
        const char* logged;
    } cases[] = {
        {"a mutex open to nobody", false, "which refuses this program: no update runs"},
        {"a mutex a user made", true, ", no administrator: no update runs"},
    };
    const std::string report = InstallEngine();
    const std::string target = TempSubfolder("ozvik-squatted-target");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(Widen(UpdateLogPath()).c_str());
        CreateDirectoryW(Widen(InProgramFolder("Update1")).c_str(), nullptr);
        SECURITY_DESCRIPTOR descriptor{};
        ACL acl{};
        ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        if (c.userOwns) {
            ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, userSid, FALSE));
            // A missing list lets everyone in, while the empty list in the other case lets nobody
            // in. The two look alike in code but mean the opposite.
            ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, FALSE, nullptr, FALSE)); // open to all
        } else {
            ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
            ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE));
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
        // Made before the window, so the updater finds the name taken when it tries to make its
        // own mutex.
        const KernelHandle squatter(CreateMutexW(&attributes, FALSE, Widen(UpdateLockName(kProgramFolder)).c_str()));
        ASSERT_TRUE(squatter);
        // Makes sure that the mutex is the test's own, with the owner and the list set above, and
        // not one left open by something else.
        ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        TZ6().WriteValue("Z6Check", "");
        TForm1& form = MakeForm({target});
        // The report of the case before would otherwise be taken for this one's.
        DeleteFileW(Widen(report).c_str());
        EXPECT_FALSE(form.Updater().TidyInstallation());
        form.CheckForUpdates();
        EXPECT_TRUE(Exists(InProgramFolder("Update1")));
        EXPECT_TRUE(m_dialogs.questions.empty());
        EXPECT_NE(EngineReportOnce(report).find("\"" + target + "\""), std::string::npos);
        const std::string log = ReadAll(UpdateLogPath());
        EXPECT_NE(log.find(" start: the update lock " + UpdateLockName(kProgramFolder)), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        m_form.reset();
        EndScanCompanions();
    }
    RemoveUpdateFolders();
}

// The lock is held here with the process's full rights, then opened by its name with a token that
// lacks the administrators' rights. The refusal must be for access, not because the name is
// unknown.
TEST_F(UpdaterTest, AProcessWithoutAdministratorRightsCannotOpenTheUpdateLock)
{
    const UpdateLock lock = UpdateLock::Take(kProgramFolder);
    ASSERT_EQ(lock.Status(), UpdateLock::State::Held);
    // The process's token with the Administrators group for denying alone,
    // as a standard user's.
    HANDLE token = nullptr;
    // CreateRestrictedToken needs the right to duplicate, and its new handle gets the same rights
    // as this one, which the impersonation further down relies on.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE, &token));
    const KernelHandle processToken(token);
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    SID_AND_ATTRIBUTES denied{administrators, 0};
    HANDLE restricted = nullptr;
    // The one group in the list is marked for denying alone: it still counts where access is
    // denied to it, but no longer where access is granted.
    ASSERT_TRUE(CreateRestrictedToken(token, 0, 1, &denied, 0, nullptr, 0, nullptr, &restricted));
    const KernelHandle standardUser(restricted);
    DWORD opened = 0;
    DWORD error = 0;
    // Impersonation applies to a thread, so a thread of its own keeps the test's thread, with the
    // lock it holds, at full rights.
    std::thread([&] {
        ASSERT_TRUE(ImpersonateLoggedOnUser(restricted));
        const KernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, Widen(UpdateLockName(kProgramFolder)).c_str()));
        // The last error belongs to this thread, so it has to be read here and before other system
        // calls can change it. If the impersonation fails, the lambda ends early, error stays 0
        // and the expectation below fails.
        error = GetLastError();
        opened = mutex ? 1 : 0;
        RevertToSelf();
    }).join();
    EXPECT_EQ(opened, 0u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(UpdaterTest, EachInstallationHasItsOwnUpdateLockWhateverTheLetterCase)
{
    // Windows takes both spellings for the same folder, so they must lead to one lock; two names
    // would let two instances update the same files at once.
    EXPECT_EQ(UpdateLockName("C:\\Program Files\\Ozvik"), UpdateLockName("c:\\PROGRAM FILES\\ozvik"));
    EXPECT_NE(UpdateLockName("C:\\Program Files\\Ozvik"), UpdateLockName("D:\\Program Files\\Ozvik"));
    // rfind with position 0 looks at the beginning alone. The Global prefix puts the mutex where
    // all sessions see it, so the instances of users logged on at the same time share one lock.
    EXPECT_EQ(UpdateLockName("C:\\Program Files\\Ozvik").rfind("Global\\Ozvik.Update.", 0), 0u);
}

} // namespace
