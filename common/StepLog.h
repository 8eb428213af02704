#pragma once
// The log of the installer and the uninstaller: a UTF-8 text file with one
// line per step and its outcome, and the error text where a step failed. A
// deployment tool reads it when the exit code says something went wrong.
#include "Handles.h"

#include <string>

class StepLog {
public:
    // Logs nothing.
    StepLog() = default;
    // Creates (or replaces) the file at path. An empty path, or a file that
    // cannot be made, logs nothing: the steps' outcome still reaches the exit code.
    explicit StepLog(const std::string& path);

    bool IsOpen() const { return static_cast<bool>(m_file); }
    // One line: "<step>: <outcome>".
    void Write(const std::string& step, const std::string& outcome);

private:
    KernelHandle m_file;
};

// The log of a silent run started without /LOG: fileName in the user's
// temporary folder.
std::string DefaultLogPath(const char* fileName);
