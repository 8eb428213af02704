// The main window's update checks and downloads in-process under Wine,
// against a real HTTP server on 127.0.0.1 (the test build's hosts) serving
// packages made and signed by tools/ozvik-publish with the demo key. The
// questions are answered through the dialogs seam.
#include "MainTestSupport.h"

#include "GetImportantDir.h"
#include "OzError.h"
#include "OzLang.h"
#include "TestHttpServer.h"
#include "UpdateRules.h"
#include "UpdateTexts.h"

namespace {

// Requests are counted by comparing whole path strings, so these constants must equal what the
// program asks for, character by character.
constexpr char kEnginePage[] = "/download/z6ovu.html";
constexpr char kProgramPage[] = "/mebrun/ozvik/ozvikzipname.html";
// Each package has its signature statement at the same path with ".sig" added. The failing cases
// replace or remove one of the two and leave the other good.
constexpr char kEnginePackage[] = "/upload/ovu/z6v26121.zip";
constexpr char kProgramPackage[] = "/mebrun/ozvik/ozvik2612.zip";

// A file of the signed-packages fixture, as Wine sees the build tree.
std::string Fixture(const std::string& name)
{
    // Wine maps drive Z: to the Unix root by default, so an absolute build path such as /build/a
    // becomes Z:\build\a once the slashes are turned.
    std::string path = std::string("Z:") + OZVIK_SIGNED_PACKAGES + "/" + name;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return ReadAll(path);
}

// The link names a host that the test server is not. The cases still expect the package request to
// reach the local server, so what counts is the path in the link.
std::string LinkPage(const std::string& path)
{
    return "<html><body><a href=\"http://mirror.example" + path + "\">download</a></body></html>";
}

// True for folders as well as files, because only the attributes are queried.
bool Exists(const std::string& path)
{
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Fixture for the update cases. SetUp puts up a server on which everything is good; a case then
// spoils a page, a package or a registry value, makes a form and starts a check or a download.
// Questions and boxes gather in m_dialogs, results in the registry and the program folder, and the
// server's request list shows what was fetched.
class UpdaterTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        StartServer();
        // An earlier run that broke off may have left package files behind, and the failing cases
        // assert that they are absent.
        RemoveEnginePackage();
    }
    // A fresh server with the name pages and the good packages.
    void StartServer()
    {
        // The old server must go first: in the plain assignment below, the new one would be
        // constructed while the old one still held the same port.
        m_server.reset();
        m_server = std::make_unique<TestHttpServer>(OZVIK_TEST_HTTP_PORT);
        Serve(kEnginePage, LinkPage(kEnginePackage));
        Serve(kProgramPage, LinkPage(kProgramPackage));
        Serve(kEnginePackage, Fixture("z6v26121.zip"));
        Serve(std::string(kEnginePackage) + ".sig", Fixture("z6v26121.zip.sig"));
        Serve(kProgramPackage, Fixture("ozvik2612.zip"));
        Serve(std::string(kProgramPackage) + ".sig", Fixture("ozvik2612.zip.sig"));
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
        // Setting a path again has to replace its earlier answer, since cases call this after
        // StartServer has served the good one. With sendBytes 1000 and contentLength -1 the full
        // size is announced but only 1000 bytes go out.
        m_server->Set(path, {status, body, contentLength, sendBytes, false});
    }
    static void RemoveEnginePackage()
    {
        // The package itself and the two files unpacked from it. The result is ignored because a
        // missing file is the normal state here.
        for (const char* file : {"z6v26121.zip", "Z6.dat", "readme.txt"})
            DeleteFileW(Widen(std::string(kProgramFolder) + "\\" + file).c_str());
    }

    // Runs the start-up checks with only the engine check due. (Showing the
    // window runs them too, as the first case shows, but showing also loads
    // the advertisement, which takes seconds under Wine.)
    TForm1& CheckWithEngineCheckDue(std::vector<std::string> arguments = {})
    {
        // An empty stamp makes the engine check due. OzCheck is left alone, so a case that needs
        // the program check quiet must have a current stamp there.
        TZ6().WriteValue("Z6Check", "");
        TForm1& form = MakeForm(std::move(arguments));
        form.CheckForUpdates();
        return form;
    }

    // Dispatches messages until the download's outcome shows (bounded, not timed).
    void PumpUntil(const std::function<bool()>& done)
    {
        // Sleeps at most 3000 times 10 ms, about 30 seconds plus the time spent dispatching.
        // Running out is not reported here: the expectations after the call have to notice that
        // the outcome is missing.
        for (int i = 0; i < 3000 && !done(); ++i) {
            Application.ProcessMessages();
            Sleep(10);
        }
    }
    void PumpUntilAnswered()
    {
        // A failure adds a box and a success writes CurrZip, so either ends the wait. CurrZip must
        // be empty beforehand, or the wait ends at once; the box count is taken first so that
        // older boxes do not count.
        const size_t boxes = m_dialogs.boxes.size();
        PumpUntil([&] { return m_dialogs.boxes.size() > boxes || !Stored("CurrZip").empty(); });
    }

    size_t RequestsOf(const std::string& path) const
    {
        // Kept in a local so that begin and end belong to the same list. The comparison is exact,
        // so a request for the ".sig" path does not count as one for the package.
        const auto requests = m_server->Requests();
        return static_cast<size_t>(std::count(requests.begin(), requests.end(), path));
    }

    std::unique_ptr<TestHttpServer> m_server;
};

TEST_F(UpdaterTest, AMissingEngineIsOfferedDownloadedVerifiedUnpackedAndRecorded)
{
    // One OK for the one question expected. Without a queued answer the question counts as
    // declined, as the next case relies on.
    m_dialogs.answers = {IDOK};
    TZ6().WriteValue("Z6Check", "");
    TForm1& form = MakeForm();
    form.Show();
    ASSERT_EQ(m_dialogs.questions.size(), 1u);
    EXPECT_EQ(m_dialogs.questions[0].text, QuestionText(dkEngine, UpdateQuestion::NotInstalled));
    EXPECT_EQ(m_dialogs.questions[0].caption, "Ozvik");
    PumpUntilAnswered();

    EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
    // The sequence number that comes with the fixture's engine package. Once it is stored, the
    // same package is refused as a replay, which two later cases use.
    EXPECT_EQ(Stored("Z6Seq"), "5");
    // The stamp has to be readable in the user's own date format, because the next start converts
    // it back to decide whether a check is due.
    EXPECT_NO_THROW(ParseDateTimeText(Stored("Z6Check"), UserTimeStampFormat()));
    for (const char* file : {"z6v26121.zip", "Z6.dat", "readme.txt"})
        EXPECT_TRUE(Exists(std::string(kProgramFolder) + "\\" + file)) << file;
    // The streamed text is evaluated only when the expectation fails, that is when a box exists,
    // so the index is valid.
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
    EXPECT_FALSE(form.Control("Panel2").Visible());
    EXPECT_EQ(RequestsOf(kEnginePackage), 1u);
    EXPECT_EQ(RequestsOf(std::string(kEnginePackage) + ".sig"), 1u);
}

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
        // Recorded anew for each row, so that every page is compared with the same installed name,
        // z6v26120.zip.
        TZ6().WriteValue("CurrZip", "z6v26120.zip");
        Serve(kEnginePage, c.page);
        // The questions pile up over the rows; without clearing, the count below would include the
        // one from the first row.
        m_dialogs.questions.clear();
        CheckWithEngineCheckDue();
        ASSERT_EQ(m_dialogs.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(m_dialogs.questions[0].text, QuestionText(dkEngine, UpdateQuestion::NewVersion));
        }
        EXPECT_TRUE(m_dialogs.boxes.empty());
        EXPECT_EQ(RequestsOf(kEnginePackage), 0u); // declined, or nothing to fetch
    }
}

TEST_F(UpdaterTest, ABrokenOrUnverifiedDownloadIsDeletedAndNothingIsRecorded)
{
    const std::string package = Fixture("z6v26121.zip");
    const std::string statement = Fixture("z6v26121.zip.sig");
    std::string badSignature = statement;
    // Swaps one character near the end for a different one: '0' becomes '1' and anything else
    // becomes '0'. The length stays the same, so only the content of the statement is wrong.
    badSignature[badSignature.size() - 3] = badSignature[badSignature.size() - 3] == '0' ? '1' : '0';
    std::string tampered = package;
    // Flips a single bit in the middle byte. The size still matches the announced length, so the
    // transfer completes and only the verification can object.
    tampered[tampered.size() / 2] ^= 0x20;
    const std::string verification = PackageNotVerifiedText();
    // The serve functions run later, one per round, on top of the good server. Announcing 10 bytes
    // too many ends as an incomplete download, while 10 too few passes as complete and is caught
    // by the verification instead.
    const struct {
        const char* what;
        std::function<void()> serve;
        std::string expected; // part of the box's text
    } cases[] = {
        {"404", [&] { m_server->Remove(kEnginePackage); }, ServerAnswerText(404)},
        {"server error page", [&] { Serve(kEnginePackage, "<html>oops</html>", 500); }, ServerAnswerText(500)},
        {"body cut short", [&] { Serve(kEnginePackage, package, 200, -1, 1000); }, IncompleteText()},
        {"announced length too long",
            [&] { Serve(kEnginePackage, package, 200, static_cast<long long>(package.size()) + 10); },
            IncompleteText()},
        {"announced length too short",
            [&] { Serve(kEnginePackage, package, 200, static_cast<long long>(package.size()) - 10); }, verification},
        {"negative length", [&] { Serve(kEnginePackage, package, 200, -5); }, UnacceptableSizeText(-5)},
        {"no length header", [&] { Serve(kEnginePackage, package, 200, -2); },
            DownloadFailedText("z6v26121.zip", MissingHeaderText("Content-Length"))},
        {"bad signature", [&] { Serve(std::string(kEnginePackage) + ".sig", badSignature); }, verification},
        {"other key", [&] { Serve(std::string(kEnginePackage) + ".sig", Fixture("other/z6v26121.zip.sig")); },
            verification},
        {"changed bytes", [&] { Serve(kEnginePackage, tampered); }, verification},
        {"no statement", [&] { m_server->Remove(std::string(kEnginePackage) + ".sig"); }, verification},
        {"renamed package",
            [&] {
                // Good bytes and a good statement, but offered as z6v26129.zip. The statement was
                // made for z6v26121.zip, so the name has to be part of what is verified.
                Serve(kEnginePage, LinkPage("/upload/ovu/z6v26129.zip"));
                Serve("/upload/ovu/z6v26129.zip", package);
                Serve("/upload/ovu/z6v26129.zip.sig", statement);
            },
            verification},
        {"replayed sequence", [&] { TZ6().WriteValue("Z6Seq", "5"); }, verification},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the round before stored, such as a sequence number, so that each refusal
        // comes from its own cause. The check stamps go too and are written again on the next
        // line; a missing OzCheck would make the program check due as well.
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        StampChecksNow();
        StartServer();
        // Must follow StartServer, which would otherwise put the good answers back over the
        // spoiled one.
        c.serve();
        m_dialogs.answers = {IDOK};
        TForm1& form = CheckWithEngineCheckDue();
        PumpUntilAnswered();
        // Asserted, not just expected, because the next line reads the first box.
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        EXPECT_NE(m_dialogs.boxes[0].text.find(c.expected), std::string::npos) << m_dialogs.boxes[0].text;
        EXPECT_EQ(Stored("CurrZip"), "");
        EXPECT_FALSE(Exists(std::string(kProgramFolder) + "\\z6v26121.zip"));
        // The name used by the renamed package; the other rounds download under z6v26121.zip.
        EXPECT_FALSE(Exists(std::string(kProgramFolder) + "\\z6v26129.zip"));
        EXPECT_FALSE(Exists(std::string(kProgramFolder) + "\\Z6.dat"));
        EXPECT_TRUE(form.IsOpen());
        EXPECT_FALSE(form.Control("Panel2").Visible());
        // The next round again expects exactly one box, and the form is dropped before the
        // registry and the server are replaced under it.
        m_dialogs.boxes.clear();
        m_form.reset();
    }
}

TEST_F(UpdaterTest, AProgramPackageIsUnpackedIntoAFolderOfItsOwnWhoseInstallerStartsAsTheWindowCloses)
{
    const std::string temp = GetTempDir();
    const std::string folder = temp + "\\ozvik2612";
    const auto removeFolders = [&] {
        for (const std::string& left : {folder, folder + "-2"})
            std::filesystem::remove_all(std::filesystem::path(Widen(left)));
    };
    removeFolders(); // an earlier run's
    // A DLL beside an installer could be loaded by it. The package therefore gets a folder of its
    // own, and this file must not turn up there.
    WriteAll(temp + "\\stray.dll", "left in the temporary folder by something else");
    CreateDirectoryW(Widen(folder).c_str(), nullptr); // taken: the package gets another
    TZ6().WriteValue("OzCheck", "");
    // Differs from the linked ozvik2612.zip, so the question is about a new version and not about
    // a missing program.
    TZ6().WriteValue("CurrOz", "ozvik2611.zip");
    m_dialogs.answers = {IDOK};
    TForm1& form = MakeForm();
    form.CheckForUpdates();
    ASSERT_EQ(m_dialogs.questions.size(), 1u);
    EXPECT_EQ(m_dialogs.questions[0].text, QuestionText(dkProgram, UpdateQuestion::NewVersion));
    // The window closes by itself once the package is unpacked. If that does not happen the wait
    // runs out and the next expectation fails.
    PumpUntil([&] { return !form.IsOpen(); });

    EXPECT_FALSE(form.IsOpen());
    EXPECT_TRUE(Exists(temp + "\\ozvik2612.zip"));
    EXPECT_TRUE(Exists(folder + "-2\\setup.exe"));
    // The name is 13 characters long: 5 letters, 4 digits and ".zip". Cutting there ignores
    // whatever follows it in the file, such as a line end.
    EXPECT_EQ(ReadAll(folder + "-2\\ZipName.txt").substr(0, 13), "ozvik2612.zip");
    EXPECT_FALSE(Exists(folder + "-2\\stray.dll"));
    // The program keeps its sequence number apart from the engine's Z6Seq.
    EXPECT_EQ(Stored("OzSeq"), "9");
    // The fixture's setup.exe is no program: the shell refuses it, and the box says which file.
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Execute " + folder + "-2\\setup.exe Fail");
    DeleteFileW(Widen(temp + "\\stray.dll").c_str());
    removeFolders();
}

TEST_F(UpdaterTest, ASecondDownloadWaitsForTheFirst)
{
    TForm1& form = MakeForm();
    form.StartDownload(dkEngine);
    form.StartDownload(dkEngine); // the same package once more: its replay is refused
    // The first download succeeds without a box, so the single box awaited here belongs to the
    // second one.
    PumpUntil([&] { return m_dialogs.boxes.size() == 1; });
    EXPECT_EQ(Stored("CurrZip"), "z6v26121.zip");
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, PackageNotVerifiedText());
    const auto requests = m_server->Requests();
    // Looks for a package request after the first ".sig" request. If both package requests had
    // gone out before it, as with two downloads running side by side, nothing would be found.
    const auto first = std::find(requests.begin(), requests.end(), std::string(kEnginePackage) + ".sig");
    ASSERT_NE(first, requests.end());
    EXPECT_NE(std::find(first, requests.end(), kEnginePackage), requests.end()); // the second after the first
}

TEST_F(UpdaterTest, ANameThatIsNoPlainFileNameSendsNoRequest)
{
    // Begins with z6v and ends in .zip like a real package name, but as a path it would climb out
    // of the folder it is saved in.
    Serve(kEnginePage, "<a href=\"/upload/ovu/z6v\\..\\a.zip\">");
    TForm1& form = MakeForm();
    form.StartDownload(dkEngine);
    EXPECT_EQ(form.CurrentPackageName, "z6v\\..\\a.zip");
    EXPECT_FALSE(form.Inet1.StillExecuting());
    // Fetching the page is the only request: the name is refused before the package or its
    // statement is asked for.
    EXPECT_EQ(m_server->Requests(), std::vector<std::string>{kEnginePage});
}

TEST_F(UpdaterTest, OfflineTheCheckFailsVisiblyAndTheCommandLineScanStillStarts)
{
    const std::string report = InstallEngine();
    const std::string target = TempSubfolder("ozvik-offline-target");
    TZ6().WriteValue("CurrZip", "z6v26120.zip");
    // Must come before the check, so that the connection itself fails instead of getting an error
    // status.
    m_server.reset(); // nothing answers
    CheckWithEngineCheckDue({target});
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_NE(m_dialogs.boxes[0].text.find("Cannot fetch"), std::string::npos) << m_dialogs.boxes[0].text;
    // The engine's report holds its command line, so the quoted target shows that the scan was
    // started despite the failed check.
    EXPECT_NE(EngineReportOnce(report).find("\"" + target + "\""), std::string::npos);
}

TEST_F(UpdaterTest, AnEngineStampThatDoesNotConvertIsReportedAndTheCommandLineScanStillStarts)
{
    const std::string report = InstallEngine();
    const std::string target = TempSubfolder("ozvik-stamp-target");
    // Unlike an unreadable OzCheck, which just counts as due in the table of the last case, an
    // unreadable Z6Check is reported in a box.
    TZ6().WriteValue("Z6Check", "not a date");
    MakeForm({target}).CheckForUpdates();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "'not a date' is not a valid date and time.");
    EXPECT_TRUE(m_dialogs.questions.empty());
    EXPECT_NE(EngineReportOnce(report).find("\"" + target + "\""), std::string::npos);
}

TEST_F(UpdaterTest, TheProgramIsCheckedOncePerDayAndTheEngineOncePerHour)
{
    InstallEngine();
    // Both recorded names equal the linked ones, so a check that is due fetches its page but asks
    // nothing. The page requests alone show whether it ran.
    TZ6().WriteValue("CurrOz", "ozvik2612.zip");
    TZ6().WriteValue("CurrZip", "z6v26121.zip");
    WaitUntilStampsHold(kStampsHoldSeconds); // the cases' "now" stays the program's
    const DateTime now = CurrentDateTime();
    const TimeStampFormat& format = UserTimeStampFormat();
    DateTime yesterday = now;
    // The 15th becomes the 14th and the 1st becomes the 2nd, which exists in every month. The time
    // of day is unchanged, so an engine stamp from the other day must count as old even though its
    // hour is the same.
    yesterday.day = now.day == 1 ? 2 : now.day - 1; // another day of the month, never today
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
        // A new server starts with an empty request list, so the counts below belong to this row
        // alone.
        StartServer();
        TZ6().WriteValue("OzCheck", c.ozCheck);
        TZ6().WriteValue("Z6Check", c.z6Check);
        MakeForm().CheckForUpdates();
        EXPECT_EQ(RequestsOf(kProgramPage), c.programPages);
        EXPECT_EQ(RequestsOf(kEnginePage), c.enginePages);
        EXPECT_TRUE(m_dialogs.questions.empty()); // the names recorded are the ones linked
        // Holds for every row: a check that was due leaves today's date, and one that was not due
        // leaves the stamp it found.
        EXPECT_EQ(Stored("OzCheck"), FormatShortDate(CurrentDateTime(), format));
        m_form.reset();
    }
}

} // namespace
