/*
 * Decides where a package comes from, what it is called, when to look for one and how many bytes
 * to ask for next, leaving network and file access to the caller. SourceFor holds the strings per
 * kind that ScrapePackageName and QuestionText build on. ChunkedRead alone carries state, moved on
 * by Received until Finished.
 */
#include "UpdateRules.h"

#include "BuildSettings.h"
#include "OzError.h"
#include "OzLang.h"
#include "ScanTarget.h"

#include <string_view>

DownloadSource SourceFor(int32_t kind)
{
    const std::string http = "http://";
    if (kind == dkEngine)
        return {http + kEngineMirrorHost, http + kEnginePageHost + "/download/z6ovu.html", "/upload/ovu/", "z6v", 12,
            "Z6", "Z6 "};
    return {http + kPublisherHost, http + kPublisherHost + "/mebrun/ozvik/ozvikzipname.html", "/mebrun/ozvik/", "ozvik",
        13, "Ozvik", "Ozvik "};
}

std::string ScrapePackageName(const std::string& page, const std::string& pathPrefix, int32_t kind)
{
    const DownloadSource source = SourceFor(kind);
    const size_t at = page.find(pathPrefix + source.namePrefix);
    if (at == std::string::npos)
        return {};
    // Cut by length alone, with no look at the characters; IsPlainFileName is a separate step.
    return page.substr(at + pathPrefix.size(), source.nameLength);
}

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // Without the cast, bytes from 128 up could be negative as char and be refused as control
        // characters.
        if (static_cast<unsigned char>(c) < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

namespace {

bool SameDay(const DateTime& a, const DateTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace

bool ProgramCheckDue(const std::string& ozCheck, const DateTime& now, const TimeStampFormat& format)
{
    return !SameDay(ParseShortDate(ozCheck, format), now);
}

bool EngineCheckDue(const std::string& z6Check, const DateTime& now, const TimeStampFormat& format)
{
    if (z6Check.empty())
        return true;
    const DateTime stamped = ParseDateTimeText(z6Check, format);
    // Clock hours, not elapsed time: a stamp of 10:59 is due again at 11:00, one of 10:00 is not
    // at 10:59.
    return !SameDay(stamped, now) || stamped.hour != now.hour;
}

std::string QuestionText(int32_t kind, UpdateQuestion question)
{
    const DownloadSource source = SourceFor(kind);
    if (question == UpdateQuestion::NotInstalled)
        return source.notInstalledPrefix + Message(0) + "\r" + Message(1);
    return source.newVersionPrefix + Message(3) + "\r" + Message(4);
}

ChunkedRead::ChunkedRead(int32_t total)
    : m_total(total)
    , m_remaining(total)
    , m_state(total < 0 ? State::Incomplete : State::Receiving)
{ }

void ChunkedRead::Received(int32_t count)
{
    if (m_state != State::Receiving)
        return;
    // Tested before subtracting, so m_remaining never drops below 0.
    if (count > m_remaining || count < 0) {
        m_state = State::Incomplete;
        return;
    }
    m_remaining -= count;
    // Zero remaining is tested before zero count, so a total of 0 completes on an empty read. A
    // total of 2500 read in full blocks requests 1024, 1024 and then 452.
    if (m_remaining == 0)
        m_state = State::Complete;
    else if (count == 0)
        m_state = State::Incomplete;
    else if (m_remaining < kChunkLimit)
        m_request = m_remaining;
}

int ChunkedRead::Percent() const
{
    // A total of 0 stays at 0 percent even when complete.
    return UnpackPercent(m_total - m_remaining, m_total);
}
