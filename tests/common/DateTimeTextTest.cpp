// The time stamps' text: formatting and parsing as tables in an English, a
// Korean and a German setting, then the user's locale as Wine reports it (the
// binary runs once under LANG=en_US.UTF-8 and once under ko_KR.UTF-8).
#include "DateTimeText.h"
#include "OzError.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <ostream>

#include <windows.h>

// Checks that moments become text and text becomes moments by the same rules, first with fixed
// formats and then with the user's own. Tables drive the pattern builder, the formatters and the
// parsers separately. A round trip then feeds formatter output to the parser, so a rule changed on
// one side alone shows up. The last test compares the formatter with the Windows date and time
// functions and needs OZVIK_EXPECT_LANGUAGE in the environment. The formats are shared constants,
// and the stream operator makes failed comparisons readable.
std::ostream& operator<<(std::ostream& out, const DateTime& m)
{
    return out << m.year << '-' << m.month << '-' << m.day << ' ' << m.hour << ':' << m.minute << ':' << m.second;
}

namespace {

const TimeStampFormat kEnglish{"M/d/yyyy", "h:mm:ss tt", "AM", "PM"};
const TimeStampFormat kKorean{"yyyy-MM-dd", "tt h:mm:ss", "오전", "오후"};
const TimeStampFormat kGerman{"dd.MM.yyyy", "HH:mm:ss", "", ""};
// Korean as Wine's locale data have it: blanks and a closing dot in the date.
const TimeStampFormat kKoreanDotted{"yyyy. M. d.", "tt h:mm:ss", "AM", "PM"};

// Turns a throw into a comparable string: the OzError's text, or "(no error)" when the action
// returns, so a missing refusal shows up as a plain mismatch. Exceptions of other types are not
// caught here.
std::string ErrorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const OzError& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

TEST(DateTimeText, LongTimePatternFromTheLocalesTimePattern)
{
    struct Case {
        const char *locale, *am, *pm, *expected;
    };
    // The separator between hours and minutes is used again before the seconds: "HH'h'mm" becomes
    // "HH'h'mm'h'ss". The hour keeps its width while minutes and seconds get two digits, so "hh:m
    // tt" becomes "hh:mm:ss tt". With empty designators "h" turns into "H" and "tt" goes, since
    // 3:05 could otherwise mean morning or afternoon.
    const Case cases[] = {
        {"h:mm:ss tt", "AM", "PM", "h:mm:ss tt"}, // en-US
        {"tt h:mm:ss", "오전", "오후", "tt h:mm:ss"}, // ko-KR: designator first
        {"HH:mm:ss", "", "", "HH:mm:ss"}, // de-DE
        {"H.mm.ss", "ap.", "ip.", "H.mm.ss"}, // fi-FI: 24-hour clock, own separator
        {"H:mm", "", "", "H:mm:ss"}, // seconds always written
        {"hh:m tt", "AM", "PM", "hh:mm:ss tt"}, // leading zero where asked; minutes two digits
        {"h:mm:ss tt", "", "", "H:mm:ss"}, // 12-hour without designators would be ambiguous
        {"HH'h'mm", "", "", "HH'h'mm'h'ss"}, // a separator of letters stays quoted text
        {"", "", "", "H:mm:ss"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongTimePattern(c.locale, c.am, c.pm), c.expected) << c.locale;
}

TEST(DateTimeText, FormatInEachSetting)
{
    struct Case {
        DateTime moment;
        const TimeStampFormat* format;
        const char *shortDate, *dateTime;
    };
    // On a 12-hour clock hour 15 is written as 3 PM and hour 0 as 12 AM. Only an exact 0:00:00
    // drops the time: one second later it is back as "12:00:01 AM", and noon is written in full.
    const Case cases[] = {
        {{2026, 12, 14, 15, 5, 9}, &kEnglish, "12/14/2026", "12/14/2026 3:05:09 PM"},
        {{2026, 12, 14, 15, 5, 9}, &kKorean, "2026-12-14", "2026-12-14 오후 3:05:09"},
        {{2026, 1, 2, 0, 0, 0}, &kEnglish, "1/2/2026", "1/2/2026"}, // midnight: date alone
        {{2026, 1, 2, 0, 0, 0}, &kKorean, "2026-01-02", "2026-01-02"},
        {{2026, 1, 2, 0, 0, 1}, &kEnglish, "1/2/2026", "1/2/2026 12:00:01 AM"},
        {{2026, 1, 2, 0, 0, 1}, &kKorean, "2026-01-02", "2026-01-02 오전 12:00:01"},
        {{2026, 1, 2, 12, 0, 0}, &kEnglish, "1/2/2026", "1/2/2026 12:00:00 PM"},
        {{2026, 1, 2, 23, 59, 59}, &kKorean, "2026-01-02", "2026-01-02 오후 11:59:59"},
        {{2026, 1, 2, 9, 30, 0}, &kGerman, "02.01.2026", "02.01.2026 09:30:00"},
        {{2026, 1, 2, 9, 30, 0}, &kKoreanDotted, "2026. 1. 2.", "2026. 1. 2. AM 9:30:00"},
    };
    for (const Case& c : cases) {
        // Both functions get the same moment, so the short date must stay free of the time even
        // when the longer text has one.
        EXPECT_EQ(FormatShortDate(c.moment, *c.format), c.shortDate) << c.moment;
        EXPECT_EQ(FormatDateTimeText(c.moment, *c.format), c.dateTime) << c.moment;
    }
}

TEST(DateTimeText, ParseAcceptsWhatConverts)
{
    struct Case {
        const char* text;
        const TimeStampFormat* format;
        DateTime expected;
    };
    // Reading is looser than writing: leading zeros, runs of blanks and the year 26 for 2026 are
    // accepted. 12 AM becomes hour 0 and 12 PM stays 12. A date alone and a written midnight give
    // the same DateTime, so the two cannot be told apart after parsing.
    const Case cases[] = {
        {"12/14/2026 3:05:09 PM", &kEnglish, {2026, 12, 14, 15, 5, 9}},
        {"12/14/2026", &kEnglish, {2026, 12, 14, 0, 0, 0}}, // a date alone
        {"01/02/2026 03:05:09 AM", &kEnglish, {2026, 1, 2, 3, 5, 9}}, // leading zeros
        {"1/2/26 12:00:00 AM", &kEnglish, {2026, 1, 2, 0, 0, 0}}, // two-digit year
        {"2/29/2024 12:30:00 PM", &kEnglish, {2024, 2, 29, 12, 30, 0}}, // leap day
        {"12/14/2026  3:05:09  PM", &kEnglish, {2026, 12, 14, 15, 5, 9}}, // blanks run together
        {"2026-12-14 오후 3:05:09", &kKorean, {2026, 12, 14, 15, 5, 9}},
        {"2026-12-14 오전 12:00:00", &kKorean, {2026, 12, 14, 0, 0, 0}},
        {"2026-12-14", &kKorean, {2026, 12, 14, 0, 0, 0}},
        {"14.12.2026 23:59:59", &kGerman, {2026, 12, 14, 23, 59, 59}},
        {"2026. 12. 14. PM 3:05:09", &kKoreanDotted, {2026, 12, 14, 15, 5, 9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDateTimeText(c.text, *c.format), c.expected) << c.text;
    // The extra parentheses around the DateTime are needed because the macro would otherwise split
    // its arguments at the commas inside the braces.
    EXPECT_EQ(ParseShortDate("2/29/2024", kEnglish), (DateTime{2024, 2, 29, 0, 0, 0}));
    EXPECT_EQ(ParseShortDate("2024-02-29", kKorean), (DateTime{2024, 2, 29, 0, 0, 0}));
}

TEST(DateTimeText, ParseRefusesWhatDoesNotConvert)
{
    struct Case {
        const char* text;
        const TimeStampFormat* format;
    };
    // With a designator the hour must lie in 1 to 12, so both 13 PM and 0 AM fail; without one,
    // hour 24 fails. Blanks may be repeated between parts, but a blank after a lone date is
    // refused, and so is a designator that touches the time.
    const Case dateTimes[] = {
        {"", &kEnglish}, {"garbage", &kEnglish}, {"13/1/2026", &kEnglish}, // no month 13
        {"2/29/2026", &kEnglish}, // not a leap year
        {"4/31/2026", &kEnglish}, {"0/1/2026", &kEnglish},
        {"1/2/2026 3:05:09", &kEnglish}, // 12-hour clock without its designator
        {"1/2/2026 13:05:09 PM", &kEnglish}, {"1/2/2026 0:05:09 AM", &kEnglish}, {"1/2/2026 3:60:00 PM", &kEnglish},
        {"1/2/2026 3:05:09 PM x", &kEnglish}, // anything after the time
        {"1/2/2026 ", &kEnglish}, {"1/2/2026 오후 3:05:09", &kEnglish}, // another locale's text
        {"2026-01-02", &kEnglish}, {"2026-12-14 PM 3:05:09", &kKorean}, {"2026-12-14 오후3:05:09", &kKorean},
        {"12/14/2026 3:05:09 PM", &kKorean}, {"14.12.2026 24:00:00", &kGerman},
        {"2026. 12. 14 PM 3:05:09", &kKoreanDotted}, // the date's closing dot missing
    };
    // The message quotes the input unchanged, so the empty text must give "'' is not a valid date
    // and time".
    for (const Case& c : dateTimes)
        EXPECT_EQ(ErrorText([&] { ParseDateTimeText(c.text, *c.format); }),
            std::string("'") + c.text + "' is not a valid date and time");
    // The date parser has its own wording and takes no time part: "12/14/2026 3:05:09 PM" fails
    // here although ParseDateTimeText accepts it.
    for (const char* text : {"", "2/29/2027", "12/14/2026 3:05:09 PM", "12/14"})
        EXPECT_EQ(
            ErrorText([&] { ParseShortDate(text, kEnglish); }), std::string("'") + text + "' is not a valid date");
}

TEST(DateTimeText, EveryHourOfSeveralDaysRoundTrips)
{
    const DateTime days[] = {{2026, 1, 1}, {2026, 12, 31}, {2024, 2, 29}, {2099, 7, 9}};
    for (const TimeStampFormat* format : {&kEnglish, &kKorean, &kGerman, &kKoreanDotted}) {
        // The loop variable is a copy because the hour loop below overwrites its time, while the
        // table stays constant.
        for (DateTime moment : days) {
            // This has to come before the hour loop: a short date carries no time, so only a
            // moment at midnight can come back equal.
            EXPECT_EQ(ParseShortDate(FormatShortDate(moment, *format), *format), moment);
            for (moment.hour = 0; moment.hour < 24; ++moment.hour) {
                // Minute and second are derived from the hour so that they vary and stay in range:
                // hour 15 gives 15:30:44 and hour 23 gives 23:46:36. Hour 0 is kept at exactly
                // 0:00:00 so that the text without a time takes the round trip too.
                moment.minute = moment.hour * 2 % 60;
                moment.second = moment.hour == 0 ? 0 : 59 - moment.hour;
                const std::string text = FormatDateTimeText(moment, *format);
                EXPECT_EQ(ParseDateTimeText(text, *format), moment) << text;
            }
        }
    }
}

namespace {

// Fields that DateTime lacks, the weekday and the milliseconds, stay zero from the initializer.
// GetDateFormatW works out the weekday itself and ignores the one passed in.
SYSTEMTIME SystemTime(const DateTime& m)
{
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(m.year);
    time.wMonth = static_cast<WORD>(m.month);
    time.wDay = static_cast<WORD>(m.day);
    time.wHour = static_cast<WORD>(m.hour);
    time.wMinute = static_cast<WORD>(m.minute);
    time.wSecond = static_cast<WORD>(m.second);
    return time;
}

std::string SystemShortDate(const DateTime& m)
{
    const SYSTEMTIME time = SystemTime(m);
    wchar_t buffer[100];
    // A null picture together with DATE_SHORTDATE selects the user's own short date. The returned
    // length counts the closing zero, so "12/14/2026" reports 11 and 10 characters are kept. A
    // failure reports 0 and yields empty text, which then fails the comparison.
    const int length = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, buffer, 100);
    return Narrow(std::wstring(buffer, static_cast<size_t>(length > 0 ? length - 1 : 0)));
}

std::string SystemTime(const std::string& pattern, const DateTime& m)
{
    const SYSTEMTIME time = SystemTime(m);
    wchar_t buffer[100];
    // The pattern comes from the caller, but the designators come from the user's locale. The
    // comparison therefore also checks the designators that our format reports.
    const int length = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, Widen(pattern).c_str(), buffer, 100);
    return Narrow(std::wstring(buffer, static_cast<size_t>(length > 0 ? length - 1 : 0)));
}

} // namespace

// What Wine reports for the user's locale, written by our formatter exactly
// as the system's own formatter writes it, and read back.
TEST(DateTimeText, UserLocaleAsTheSystemFormatsIt)
{
    const char* expected = std::getenv("OZVIK_EXPECT_LANGUAGE");
    // Has to stop the test here, because atoi below must not be given a null pointer.
    ASSERT_NE(expected, nullptr);
    const TimeStampFormat& format = UserTimeStampFormat();
    std::cout << "short date \"" << format.shortDate << "\", long time \"" << format.longTime << "\", \""
              << format.amDesignator << "\" / \"" << format.pmDesignator << "\"\n";
    // Zero stands for Korean, and any other number for English.
    if (std::atoi(expected) == 0) {
        // Wine's Korean data follow CLDR ("yyyy. M. d.", "AM"/"PM"); Windows
        // has had "yyyy-MM-dd" and "오전"/"오후". The designator comes first in both.
        EXPECT_EQ(format.longTime, kKorean.longTime);
        EXPECT_FALSE(format.shortDate.empty());
    } else {
        EXPECT_EQ(format.shortDate, kEnglish.shortDate);
        EXPECT_EQ(format.longTime, kEnglish.longTime);
        EXPECT_EQ(format.amDesignator, kEnglish.amDesignator);
        EXPECT_EQ(format.pmDesignator, kEnglish.pmDesignator);
    }
    // The current time is included so that one moment differs from run to run. It may fall on
    // midnight, which is why the loop works out that case instead of assuming a time part.
    const DateTime moments[] = {{2026, 12, 14, 15, 5, 9}, {2026, 1, 2, 0, 0, 1}, {2026, 1, 2, 12, 0, 0},
        {2024, 2, 29, 9, 59, 59}, CurrentDateTime()};
    for (const DateTime& moment : moments) {
        const std::string text = FormatDateTimeText(moment, format);
        const bool midnight = moment.hour == 0 && moment.minute == 0 && moment.second == 0;
        // The expected text is put together from two system calls with one blank between them, or
        // from the date alone at midnight, matching FormatDateTimeText's own rule.
        EXPECT_EQ(text, SystemShortDate(moment) + (midnight ? "" : " " + SystemTime(format.longTime, moment)));
        EXPECT_EQ(ParseDateTimeText(text, format), moment) << text;
        EXPECT_EQ(
            ParseShortDate(FormatShortDate(moment, format), format), (DateTime{moment.year, moment.month, moment.day}));
    }
}
