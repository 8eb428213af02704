/*
 * Gathers the extraction's reports into one record, from which the caller learns whether the
 * archive came out whole, in part or not at all. Note takes the reports as they arrive and End
 * takes the run's final result after them. Both keep the first problem's text and leave it
 * unchanged when later ones follow.
 */
#include "UnpackFindings.h"

#include "Text.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

bool IsWhole(const UnpackFindings& findings)
{
    return findings.runFailure == ZipOk && findings.failed.empty() && findings.renamed.empty();
}

bool SomethingLeftOut(const UnpackFindings& findings)
{
    // A renamed entry does not count here, since its content did come out; it only makes IsWhole
    // false.
    return findings.runFailure != ZipOk || !findings.failed.empty();
}

bool NothingCameOut(const UnpackFindings& findings)
{
    // Directories are not in filesDone, so a run that made folders but lost its one file still
    // counts as nothing.
    return SomethingLeftOut(findings) && findings.filesDone == 0;
}

UnpackCollector::UnpackCollector(const std::string& targetFolder)
    : m_prefix(targetFolder)
{
    std::replace(m_prefix.begin(), m_prefix.end(), '/', '\\');
    // The closing backslash keeps "c:\t" from matching a path such as "c:\tx\a".
    if (m_prefix.empty() || m_prefix.back() != '\\')
        m_prefix += '\\';
}

std::string UnpackCollector::Inside(const TZipReport& report) const
{
    const std::string name = FromSystemCodePage(report.Name, sizeof(report.Name));
    // The comparison is exact, letter case included; a path that does not start with the prefix is
    // returned in full.
    return name.compare(0, m_prefix.size(), m_prefix) == 0 ? name.substr(m_prefix.size()) : name;
}

void UnpackCollector::NoteProblem(const std::string& text)
{
    if (m_findings.firstProblem.empty())
        m_findings.firstProblem = text;
}

namespace {

// "write error (-2)"
std::string CodeText(int32_t code)
{
    return std::string(ZipCodeName(code)) + " (" + std::to_string(code) + ")";
}

} // namespace

void UnpackCollector::Note(int32_t value, const TZipReport& report)
{
    switch (report.Status) {
    case RepEntryStart:
        // Kept because a rename report carries the new name, so the old one must come from the
        // start report before it.
        m_current = Inside(report);
        break;
    case RepEntryDone:
        if (report.IsDirectory == 0)
            ++m_findings.filesDone;
        break;
    case RepEntryRenamed: {
        const std::string createdAs = Inside(report);
        m_findings.renamed.push_back({m_current, createdAs});
        NoteProblem(m_current + ": created under another name, " + createdAs);
        break;
    }
    case RepEntryFailed: {
        const std::string name = Inside(report);
        m_findings.failed.push_back({name, value, report.Method});
        NoteProblem(name + ": " + CodeText(value));
        break;
    }
    default:
        // A serious failure ends the run: its code stands in the status.
        if (value == ZipSerious) {
            m_findings.runFailure = report.Status;
            m_findings.stoppedAt = Inside(report);
            NoteProblem(m_findings.stoppedAt + ": " + CodeText(report.Status));
        }
        break;
    }
}

void UnpackCollector::End(int32_t result)
{
    // A failure Note has already recorded stays, as it also names the entry where the run stopped.
    if (result >= 0 || m_findings.runFailure != ZipOk)
        return;
    m_findings.runFailure = result;
    NoteProblem("the archive: " + CodeText(result));
}

std::string FromSystemCodePage(const char* text, size_t capacity)
{
    const int length = static_cast<int>(strnlen(text, capacity));
    if (length == 0)
        return {};
    // A byte never yields more than one UTF-16 unit, so the byte count is room enough; the resize
    // trims the rest, or everything if the conversion returns 0.
    std::wstring wide(static_cast<size_t>(length), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), length)));
    return Narrow(wide);
}
