#pragma once
// The log of the installer and the uninstaller: a UTF-8 text file with one
// line per step and its outcome, and the error text where a step failed. A
// deployment tool reads it when the exit code says something went wrong.
//
// Both run as administrator, and the log's path may lie where a standard user
// writes (a /LOG path, the user's temporary folder): the file is made afresh
// and never through a link. A link at its name, or one on its way to it, is
// refused; a file an earlier run left there is deleted through its own handle
// (a hard link loses that name only) and the log created new (CREATE_NEW), its
// final path checked.
#include "Handles.h"

#include <string>

class StepLog {
public:
    // Logs nothing.
    StepLog() = default;
    // Creates the file at path afresh. An empty path logs nothing; a file
    // that cannot be made safely logs nothing and says why (Refusal).
    explicit StepLog(const std::string& path);

    bool IsOpen() const { return static_cast<bool>(m_file); }
    // Why the file at the path given was not made; empty when it was, or
    // when no path was given.
    const std::string& Refusal() const { return m_refusal; }
    // One line: "<step>: <outcome>".
    void Write(const std::string& step, const std::string& outcome);

private:
    KernelHandle m_file;
    std::string m_refusal;
};

// The log of a silent run started without /LOG: fileName in the Logs folder
// of Windows for a run with administrator rights (where only administrators
// write), in the user's own temporary folder for one without.
std::string DefaultLogPath(const char* fileName);
