#include "UpdateRules.h"

#include "BuildSettings.h"
#include "OzError.h"
#include "OzLang.h"
#include "Percent.h"

#include <string_view>

std::string HostUrl(PackageHost host)
{
    const std::string http = "http://";
    switch (host) {
    case PackageHost::Publisher:
        return http + kPublisherHost;
    case PackageHost::EnginePage:
        return http + kEnginePageHost;
    case PackageHost::EngineMirror:
        return http + kEngineMirrorHost;
    }
    return {};
}

std::string NamePageUrl(const PackageKind& kind)
{
    return HostUrl(kind.pageHost) + kind.pagePath;
}

std::string PackageUrl(const PackageKind& kind, const std::string& fileName)
{
    return HostUrl(kind.packageHost) + kind.packageFolder + fileName;
}

std::string ScrapePackageName(const std::string& page, const PackageKind& kind)
{
    const std::string folder = kind.packageFolder;
    const size_t at = page.find(folder + kind.namePrefix);
    if (at == std::string::npos)
        return {};
    return page.substr(at + folder.size(), kind.nameLength);
}

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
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
    return !SameDay(stamped, now) || stamped.hour != now.hour;
}

std::string QuestionText(const PackageKind& kind, UpdateQuestion question)
{
    if (question == UpdateQuestion::NotInstalled)
        return kind.notInstalledPrefix + Message(MessageId::NotInstalled) + "\r" + Message(MessageId::InstallNow);
    return kind.newVersionPrefix + Message(MessageId::NewVersion) + "\r" + Message(MessageId::UpgradeNow);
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
    if (count > m_remaining || count < 0) {
        m_state = State::Incomplete;
        return;
    }
    m_remaining -= count;
    if (m_remaining == 0)
        m_state = State::Complete;
    else if (count == 0)
        m_state = State::Incomplete;
    else if (m_remaining < kChunkLimit)
        m_request = m_remaining;
}

int ChunkedRead::Percent() const
{
    return ProgressPercent(m_total - m_remaining, m_total);
}
