/*
 * Holds the updater's decisions apart from its file and network work: the addresses of pages and
 * packages, the package name found in a page, whether a check is due, and how far a download has
 * come. Most functions work from a PackageKind or a text passed in; ChunkedRead is the one part
 * that carries state from call to call.
 */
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
    case PackageHost::EngineSecondMirror:
        return kEngineSecondMirrorHost[0] == '\0' ? std::string() : http + kEngineSecondMirrorHost;
    case PackageHost::None:
        break;
    }
    return {};
}

std::vector<std::string> PackageHostUrls(const PackageKind& kind)
{
    std::vector<std::string> hosts{HostUrl(kind.packageHost)};
    if (std::string second = HostUrl(kind.secondPackageHost); !second.empty())
        hosts.push_back(std::move(second));
    return hosts;
}

std::string NamePageUrl(const PackageKind& kind)
{
    return HostUrl(kind.pageHost) + kind.pagePath;
}

std::string PackageUrl(const PackageKind& kind, const std::string& fileName)
{
    return PackageUrlOn(HostUrl(kind.packageHost), kind, fileName);
}

std::string PackageUrlOn(const std::string& hostUrl, const PackageKind& kind, const std::string& fileName)
{
    return hostUrl + kind.packageFolder + fileName;
}

std::string ScrapePackageName(const std::string& page, const PackageKind& kind)
{
    const std::string folder = kind.packageFolder;
    // The folder is part of the search, so the prefix elsewhere in the page does not match. With a
    // folder of 6 characters found at 100, the name starts at 106.
    const size_t at = page.find(folder + kind.namePrefix);
    if (at == std::string::npos)
        return {};
    // The name is cut by length, not at a delimiter; near the page's end it comes out shorter.
    return page.substr(at + folder.size(), kind.nameLength);
}

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // The cast keeps bytes above 127, as in UTF-8 names, from counting as negative and so as
        // control characters.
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
    // Compares clock hours, not elapsed time: after a check at 10:59 one is due at 11:00, but
    // after 10:00 none is due at 10:59.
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
    // Complete and Incomplete are final; later counts change nothing.
    if (m_state != State::Receiving)
        return;
    if (count > m_remaining || count < 0) {
        m_state = State::Incomplete;
        return;
    }
    m_remaining -= count;
    // Tested before the zero count, so a total of 0 completes on Received(0), while a zero count
    // with bytes still missing means the data ended early.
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

std::optional<ByteRange> ParseContentRange(const std::string& value)
{
    // "bytes FIRST-LAST/WHOLE", digits only, FIRST <= LAST < WHOLE.
    constexpr std::string_view kUnit = "bytes ";
    if (value.compare(0, kUnit.size(), kUnit) != 0)
        return std::nullopt;
    int64_t numbers[3] = {};
    size_t at = kUnit.size();
    for (int i = 0; i < 3; ++i) {
        const size_t start = at;
        // At most 12 digits are taken, which cannot overflow 64 bits; a thirteenth is refused
        // below, not cut off. "bytes 0-499/1200" gives 0, 499 and 1200.
        while (at < value.size() && value[at] >= '0' && value[at] <= '9' && at - start < 12)
            numbers[i] = numbers[i] * 10 + (value[at++] - '0');
        // No digit at all is refused too, so an unknown whole size, "*", does not parse.
        if (at == start || (at < value.size() && value[at] >= '0' && value[at] <= '9'))
            return std::nullopt;
        const char separator = i == 0 ? '-' : i == 1 ? '/' : '\0';
        if (i < 2 && (at == value.size() || value[at++] != separator))
            return std::nullopt;
    }
    // The third number has no separator after it, so anything trailing is caught here.
    if (at != value.size() || numbers[0] > numbers[1] || numbers[1] >= numbers[2])
        return std::nullopt;
    return ByteRange{numbers[0], numbers[1], numbers[2]};
}
