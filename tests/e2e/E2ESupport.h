#pragma once
// What the end-to-end tests share: the real Ozvik.exe (built with the hosts of
// the tests' local server) started as a process of its own and found, read
// and driven through its windows as a user would.
#include "ProgramState.h"
#include "Registry.h"
#include "WindowDriving.h"
#include "Z6.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

inline constexpr char kEnginePath[] = "C:\\Program Files\\Ozvik\\Z6.exe";

class OzvikProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex"));
        StampChecksNow();
        CreateDirectoryW(L"C:\\Program Files\\Ozvik", nullptr);
        ASSERT_TRUE(PlaceEngine(BuildFile(OZVIK_ENGINE_EXE), kEnginePath));
        m_report = TempFolder() + "\\ozvik-e2e-report.txt";
        DeleteFileW(Widen(m_report).c_str());
        SetEnvironmentVariableW(L"OZVIK_ENGINE_REPORT", Widen(m_report).c_str());
    }

    void TearDown() override
    {
        EndScanCompanions();
        if (m_process) {
            if (!::Ended(m_process.handle, 0) && m_main != nullptr)
                PostMessageW(m_main, WM_CLOSE, 0, 0);
            // A program left waiting (a box nobody answered) must not outlive
            // its test and hold the prefix's files and the server's port.
            if (!::Ended(m_process.handle))
                TerminateProcess(m_process.handle.Get(), 1);
        }
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
    }

    // Starts Ozvik with the given argument text in a folder and waits for its main window.
    HWND Start(const std::string& arguments, const std::string& folder)
    {
        return Launch(arguments, folder) ? MainWindow() : nullptr;
    }

    // Starts Ozvik with the given argument text in a folder, without waiting:
    // its start-up checks may ask before the main window shows.
    bool Launch(const std::string& arguments, const std::string& folder)
    {
        m_process = StartProgram(BuildFile(OZVIK_EXE), arguments, folder);
        return static_cast<bool>(m_process);
    }

    // The started program's main window, once it shows (bounded wait).
    HWND MainWindow()
    {
        m_main = WaitFor([this] { return MainFormOf(m_process.id, "Ozvik"); });
        return m_main;
    }

    bool Ended() const { return ::Ended(m_process.handle); }

    std::string EngineReport() const { return EngineReportOnce(m_report); }

    static std::string Stored(const char* name) { return TZ6().ReadValue(name); }

    std::string m_report;
    StartedProcess m_process;
    HWND m_main = nullptr;
};
