// The user's locale and the clock, for the time stamps of DateTimeText.
#include "DateTimeText.h"

#include "Text.h"

#include <windows.h>

namespace {

std::string LocaleText(LCTYPE item)
{
    // The returned length counts the terminating null, hence the minus one. A failure, which
    // includes a value too long for the buffer, gives an empty string.
    wchar_t buffer[100];
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, 100);
    return length > 0 ? Narrow(std::wstring(buffer, static_cast<size_t>(length - 1))) : std::string();
}

TimeStampFormat ReadUserTimeStampFormat()
{
    TimeStampFormat format;
    format.shortDate = LocaleText(LOCALE_SSHORTDATE);
    format.amDesignator = LocaleText(LOCALE_S1159);
    format.pmDesignator = LocaleText(LOCALE_S2359);
    // Comes last because it needs both designators; if either is empty, the result is a 24-hour
    // pattern.
    format.longTime = LongTimePattern(LocaleText(LOCALE_STIMEFORMAT), format.amDesignator, format.pmDesignator);
    return format;
}

} // namespace

const TimeStampFormat& UserTimeStampFormat()
{
    static const TimeStampFormat format = ReadUserTimeStampFormat();
    return format;
}

DateTime CurrentDateTime()
{
    // The milliseconds and the day of the week are dropped.
    SYSTEMTIME now;
    GetLocalTime(&now);
    return DateTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}
