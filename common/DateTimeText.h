#pragma once
// The update time stamps as text in the user's locale, the form in which the
// main program and the installer write and read them:
//   short date  "12/14/2026"             (en-US)   "2026-12-14"            (ko-KR)
//   date-time   "12/14/2026 3:05:09 PM"            "2026-12-14 오후 3:05:09"
// A date-time at exactly midnight is written as its date alone.
//
// The formatting and parsing functions are pure: they take the patterns as a
// TimeStampFormat, so tables test them for any locale. Patterns use the
// Windows letters: d dd (day), M MM (month), y yy (two-digit year), yyyy
// (year), h hh (12-hour), H HH (24-hour), mm, ss, tt (AM/PM designator), text
// in single quotes as it stands, and any other character as it stands. Day
// and month names (ddd, MMM and longer) and the era (g) have no numbers to
// round-trip: months are written as two-digit numbers, day names and eras
// are left out.
#include <cstdint>
#include <string>

struct DateTime {
    int32_t year = 0, month = 0, day = 0;
    int32_t hour = 0, minute = 0, second = 0;
    bool operator==(const DateTime& other) const;
    bool operator!=(const DateTime& other) const { return !(*this == other); }
};

struct TimeStampFormat {
    std::string shortDate; // the locale's short date pattern, for example "M/d/yyyy"
    std::string longTime; // a pattern made by LongTimePattern, for example "h:mm:ss tt"
    std::string amDesignator; // "AM", "오전"
    std::string pmDesignator; // "PM", "오후"
};

// The long time pattern of a locale, from its time pattern (what
// LOCALE_STIMEFORMAT gives): the hour as the locale writes it (leading zero
// only where it asks for one), the locale's time separator, minutes and
// seconds of two digits each, and for a 12-hour clock the designator before
// or after, where the locale puts it, set off by one blank. A 12-hour
// pattern without designators becomes 24-hour, so the text stays unambiguous.
std::string LongTimePattern(const std::string& localeTimeFormat, const std::string& am, const std::string& pm);

// The user's formats, read from the locale on the first call and kept for
// the rest of the run.
const TimeStampFormat& UserTimeStampFormat();
// The local date and time, to the second.
DateTime CurrentDateTime();

std::string FormatShortDate(const DateTime& date, const TimeStampFormat& format);
// The short date, and unless the time is exactly midnight, one blank and the long time.
std::string FormatDateTimeText(const DateTime& moment, const TimeStampFormat& format);

// Reads a short date; the time of the result is midnight. A one- or
// two-digit year is taken as 2000 and more. Throws OzError
// "'<text>' is not a valid date" for text that does not convert.
DateTime ParseShortDate(const std::string& text, const TimeStampFormat& format);
// Reads a date-time as FormatDateTimeText writes it, or a short date alone.
// Throws OzError "'<text>' is not a valid date and time" for text that does
// not convert.
DateTime ParseDateTimeText(const std::string& text, const TimeStampFormat& format);
