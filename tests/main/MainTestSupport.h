#pragma once
// What the main window's in-process tests share: dialogs answered by the test
// and the folder views it opens recorded, files and folders of the prefix, ZIP
// archives written by hand, the built engine at the engine path, and a fixture
// that gives each test a fresh settings key.
#include "DateTimeText.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Main.h"
#include "ProgramState.h"
#include "Registry.h"
#include "ShellStart.h"
#include "Text.h"
#include "WindowDriving.h"
#include "Z6.h"
#include "ZipUnit.h"
#include "ZipWriting.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

// Where the main program finds the installation in the tests' prefix: no
// installer has recorded one, so below the prefix's Program Files and Common
// Files folders.
inline constexpr char kProgramFolder[] = "C:\\Program Files\\Ozvik";
inline constexpr char kSharedFolder[] = "C:\\Program Files\\Common Files\\Dorvex";
inline constexpr char kEnginePath[] = "C:\\Program Files\\Ozvik\\Z6.exe";

class FakeDialogs : public TDialogs, public ShellStarter {
public:
    struct Box {
        std::string text, caption;
        unsigned type;
    };
    struct Browse {
        std::string title;
        unsigned flags;
    };
    struct Shell {
        std::string verb, file, parameters;
        int show;
    };

    int MessageDlg(HWND, const std::string& text, const std::string& caption, unsigned type) override
    {
        boxes.push_back({text, caption, type});
        if (onBox)
            onBox();
        return Answer(IDOK);
    }
    // The update questions; unanswered ones are declined.
    int AskNoOk(HWND, const std::string& text, const std::string& caption) override
    {
        questions.push_back({text, caption, 0});
        return Answer(IDNO);
    }
    std::string BrowseForFolder(HWND, const std::string& title, unsigned flags) override
    {
        browses.push_back({title, flags});
        if (folders.empty())
            return {};
        const std::string folder = folders.front();
        folders.pop_front();
        return folder;
    }
    // The folder views a scan opens are recorded, not opened; any other
    // request (an update's installer) goes to the shell, which judges the
    // file as it would for the program.
    DWORD Start(const ShellRequest& request) override
    {
        if (request.file != kExplorerPath)
            return ShellStarter::Start(request);
        shells.push_back({request.verb, request.file, request.parameters, request.show});
        return 0;
    }

    // Runs while each box shows.
    std::function<void()> onBox;
    // Answers to the next boxes and questions, in order.
    std::deque<int> answers;
    std::vector<Box> boxes;
    std::vector<Box> questions;
    std::vector<Browse> browses;
    std::deque<std::string> folders;
    std::vector<Shell> shells;

private:
    int Answer(int otherwise)
    {
        if (answers.empty())
            return otherwise;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Runs an action once in the middle of an unpacking, as soon as a condition
// holds: the extraction polls its abort key between blocks of an entry, and
// this stand-in for the system's poll runs the action there (the key itself
// reads as up). So the action meets the unpacking where a click or a close
// dispatched by its message pump would.
class ActionDuringUnpack : public ZipUi {
public:
    ActionDuringUnpack(std::function<bool()> ready, std::function<void()> action)
        : m_ready(std::move(ready))
        , m_action(std::move(action))
        , m_system(SetZipUi(this))
    { }
    ~ActionDuringUnpack() override { SetZipUi(m_system); }
    ActionDuringUnpack(const ActionDuringUnpack&) = delete;
    ActionDuringUnpack& operator=(const ActionDuringUnpack&) = delete;

    bool Done() const { return m_done; }

    void DispatchPendingMessages() override { m_system->DispatchPendingMessages(); }
    bool IsKeyDown(int32_t) override
    {
        if (!m_done && m_ready()) {
            m_done = true;
            m_action();
        }
        return false;
    }
    uint32_t TickCount() override { return m_system->TickCount(); }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_action;
    ZipUi* m_system;
    bool m_done = false;
};

inline bool FolderExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder of the test's own under the temporary folder, made if missing.
inline std::string TempSubfolder(const std::string& name)
{
    const std::string folder = TempFolder() + "\\" + name;
    CreateDirectoryW(Widen(folder).c_str(), nullptr);
    return folder;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application.Initialize();
        Application.SetTitle("Ozvik");
        SetDialogs(&m_dialogs);
        SetShellStarter(&m_dialogs);
        ASSERT_TRUE(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex"));
        StampChecksNow();
    }

    void TearDown() override
    {
        m_form.reset();
        EndScanCompanions();
        SetShellStarter(nullptr);
        SetDialogs(nullptr);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
    }

    TForm1& MakeForm(std::vector<std::string> arguments = {})
    {
        m_form = std::make_unique<TForm1>(std::move(arguments));
        m_form->Create();
        return *m_form;
    }

    // The engine at its fixed path, writing its report into a fresh file.
    std::string InstallEngine()
    {
        CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
        EXPECT_TRUE(PlaceEngine(BuildFile(OZVIK_ENGINE_EXE), kEnginePath));
        const std::string report = TempSubfolder("ozvik-main-test") + "\\engine-report.txt";
        DeleteFileW(Widen(report).c_str());
        SetEnvironmentVariableW(L"OZVIK_ENGINE_REPORT", Widen(report).c_str());
        return report;
    }

    static std::string Stored(const char* name) { return TZ6().ReadValue(name); }
    static void Store(const char* name, const char* value) { TZ6().WriteValue(name, value); }

    FakeDialogs m_dialogs;
    std::unique_ptr<TForm1> m_form;
};
