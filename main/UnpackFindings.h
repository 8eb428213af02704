#pragma once
// What an unpacking left out, gathered from the extraction's reports: the
// entries that failed and why, the entries created under other names than
// the archive gives them, how many files came out, and what ended the run
// early. The main window keeps one per unpacking; the scan launcher's box
// and the updater's verdict read it.
#include "ziptypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct FailedEntry {
    std::string name; // as inside the archive, UTF-8
    int32_t code; // the result code (ZipEncrypted, ZipUnsupported, ...)
    uint16_t method; // the entry's compression method
};

struct RenamedEntry {
    std::string name; // as inside the archive, UTF-8
    std::string createdAs; // the name it got below the folder, UTF-8
};

struct UnpackFindings {
    int32_t filesDone = 0; // files (not folders) that came out
    // What ended the run before its end (ZipAborted, ZipNotArchive, ...);
    // ZipOk for a run that went through every entry.
    int32_t runFailure = ZipOk;
    std::string stoppedAt; // the entry the run ended at, when it ended at one
    std::vector<FailedEntry> failed; // in the order they came
    std::vector<RenamedEntry> renamed;
    // The first entry that failed or was renamed, for the update log:
    // "z6.dat\more.dat: write error (-2)".
    std::string firstProblem;
};

// Every entry came out, under its own name.
bool IsWhole(const UnpackFindings& findings);
// An entry failed, or the run ended before its end.
bool SomethingLeftOut(const UnpackFindings& findings);
// Something was left out, and no file came out at all.
bool NothingCameOut(const UnpackFindings& findings);

// Gathers the findings of one run from its reports.
class UnpackCollector {
public:
    // targetFolder: the folder given to the extraction (UTF-8), whose path
    // the reported names begin with.
    explicit UnpackCollector(const std::string& targetFolder);

    // One report of the extraction.
    void Note(int32_t value, const TZipReport& report);
    // The extraction's result: a negative one that no report announced
    // (a file that is no archive, a directory that cannot be read) ended
    // the run before its first entry.
    void End(int32_t result);

    const UnpackFindings& Findings() const { return m_findings; }

private:
    // The record's name below the target folder, in UTF-8.
    std::string Inside(const TZipReport& report) const;
    void NoteProblem(const std::string& text);

    std::string m_prefix; // the target folder with its trailing '\'
    std::string m_current; // the name of the entry being unpacked, inside the archive
    UnpackFindings m_findings;
};

// A name of a report record, in the system code page, as UTF-8.
std::string FromSystemCodePage(const char* text, size_t capacity);
