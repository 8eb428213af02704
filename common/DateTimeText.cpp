/*
 * Turns time stamps into text and back, driven by locale patterns. Tokenize splits a pattern into
 * field runs and literals, and both directions walk the same token list: FormatByPattern appends
 * text for each token, while ReadByPattern moves a position through the text and collects Fields.
 * SetDate and SetTime then fill a DateTime and check its ranges. The parsing helpers report
 * failure by false or nullopt; the two public Parse functions turn it into an OzError, after also
 * requiring that the whole text was used. LongTimePattern builds the time pattern that the
 * date-time functions expect in format.longTime.
 */
#include "DateTimeText.h"

#include "OzError.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

bool DateTime::operator==(const DateTime& other) const
{
    return year == other.year && month == other.month && day == other.day && hour == other.hour
        && minute == other.minute && second == other.second;
}

namespace {

// One element of a pattern: a field letter repeated count times, or (letter
// 0) literal text.
struct Token {
    char letter;
    int count;
    std::string text;
};

bool IsFieldLetter(char c)
{
    return std::string_view("dMyhHmstg").find(c) != std::string_view::npos;
}

// Neighbouring literals end up in one token: d 'de' MMMM gives d, the text " de " and M with count
// 4. LongTimePattern relies on this to take a whole separator from a single token.
std::vector<Token> Tokenize(const std::string& pattern)
{
    std::vector<Token> tokens;
    const auto addLiteral = [&tokens](const std::string& text) {
        if (!tokens.empty() && tokens.back().letter == 0)
            tokens.back().text += text;
        else
            tokens.push_back({0, 0, text});
    };
    size_t at = 0;
    while (at < pattern.size()) {
        const char c = pattern[at];
        if (c == '\'') {
            // Quoted text; two quotes in a row inside it stand for one.
            std::string text;
            for (++at; at < pattern.size(); ++at) {
                if (pattern[at] == '\'') {
                    if (at + 1 < pattern.size() && pattern[at + 1] == '\'')
                        ++at;
                    else
                        break;
                }
                text += pattern[at];
            }
            // Steps over the closing quote. If the quote was never closed, at ends one past the
            // pattern, which still ends the loop, and the rest of the pattern counts as literal
            // text.
            ++at;
            addLiteral(text);
        } else if (IsFieldLetter(c)) {
            const size_t end = pattern.find_first_not_of(c, at);
            const size_t count = (end == std::string::npos ? pattern.size() : end) - at;
            tokens.push_back({c, static_cast<int>(count), {}});
            at += count;
        } else {
            addLiteral(std::string(1, c));
            ++at;
        }
    }
    return tokens;
}

// width is a minimum and cuts nothing: 5 with width 2 gives 05, while 12 with width 1 stays 12.
std::string Number(int32_t value, int width)
{
    std::string text = std::to_string(value);
    if (text.size() < static_cast<size_t>(width))
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}

std::string FormatByPattern(const std::string& pattern, const DateTime& moment, const TimeStampFormat& format)
{
    std::string text;
    for (const Token& token : Tokenize(pattern)) {
        // A count above 2 still gives two digits, so MMMM writes March as 03. Only the long year
        // needs its own width of 4.
        const int width = std::min(token.count, 2);
        switch (token.letter) {
        case 0:
            text += token.text;
            break;
        case 'd':
            // ReadByPattern skips the same longer runs, so the text written here can be read back
            // with the same pattern.
            if (token.count <= 2)
                text += Number(moment.day, width);
            break;
        case 'M':
            text += Number(moment.month, width);
            break;
        case 'y':
            text += token.count <= 2 ? Number(moment.year % 100, width) : Number(moment.year, 4);
            break;
        case 'h':
            // The 12-hour clock has no hour 0: hours 0 and 12 are both written as 12, and 15 as 3.
            text += Number(moment.hour % 12 == 0 ? 12 : moment.hour % 12, width);
            break;
        case 'H':
            text += Number(moment.hour, width);
            break;
        case 'm':
            text += Number(moment.minute, width);
            break;
        case 's':
            text += Number(moment.second, width);
            break;
        case 't':
            text += moment.hour < 12 ? format.amDesignator : format.pmDesignator;
            break;
        default: // the era
            break;
        }
    }
    return text;
}

// The fields found in a text; a field the pattern does not have stays empty.
struct Fields {
    std::optional<int32_t> year, month, day, hour, hour12, minute, second;
    std::optional<bool> afterNoon;
};

// 1 to maxDigits decimal digits; digits tells how many were read.
bool ReadNumber(
    const std::string& text, size_t& at, size_t maxDigits, std::optional<int32_t>& value, size_t* digits = nullptr)
{
    // at and value change only on success. The callers pass a maxDigits of 4 at most, so number
    // cannot overflow. The cap also separates fields that have no literal between them: under
    // yyyyMMdd, 20261214 splits into 2026, 12 and 14.
    size_t count = 0;
    int32_t number = 0;
    while (count < maxDigits && at + count < text.size() && text[at + count] >= '0' && text[at + count] <= '9')
        number = number * 10 + (text[at + count++] - '0');
    if (count == 0)
        return false;
    at += count;
    value = number;
    if (digits)
        *digits = count;
    return true;
}

// Literal text as it stands, except that a blank of the pattern matches one
// or more blanks of the text.
bool ReadLiteral(const std::string& text, size_t& at, const std::string& literal)
{
    for (const char c : literal) {
        if (at >= text.size() || text[at] != c)
            return false;
        ++at;
        if (c == ' ')
            while (at < text.size() && text[at] == ' ')
                ++at;
    }
    return true;
}

bool ReadDesignator(const std::string& text, size_t& at, const TimeStampFormat& format, std::optional<bool>& afterNoon)
{
    for (const bool pm : {false, true}) {
        const std::string& designator = pm ? format.pmDesignator : format.amDesignator;
        // An empty designator would match anywhere and set afterNoon without reading anything, so
        // it is skipped. The comparison is exact, including case. compare needs at to be no
        // greater than the text's size, which holds because the readers advance only over
        // characters they matched.
        if (!designator.empty() && text.compare(at, designator.size(), designator) == 0) {
            at += designator.size();
            afterNoon = pm;
            return true;
        }
    }
    return false;
}

// Stops at the first token that does not fit, with at and fields partly advanced; the callers then
// give up on the text. Ranges are not checked here: a month of 99 passes until SetDate refuses it.
bool ReadByPattern(
    const std::string& text, size_t& at, const std::string& pattern, const TimeStampFormat& format, Fields& fields)
{
    for (const Token& token : Tokenize(pattern)) {
        bool read = true;
        switch (token.letter) {
        case 0:
            read = ReadLiteral(text, at, token.text);
            break;
        case 'd':
            if (token.count <= 2)
                read = ReadNumber(text, at, 2, fields.day);
            break;
        case 'M':
            read = ReadNumber(text, at, 2, fields.month);
            break;
        case 'y': {
            size_t digits = 0;
            read = ReadNumber(text, at, 4, fields.year, &digits);
            // The number of digits decides, not the value: 26 becomes 2026, while 0026 stays the
            // year 26.
            if (read && digits <= 2)
                fields.year = *fields.year + 2000;
            break;
        }
        case 'h':
            read = ReadNumber(text, at, 2, fields.hour12);
            break;
        case 'H':
            read = ReadNumber(text, at, 2, fields.hour);
            break;
        case 'm':
            read = ReadNumber(text, at, 2, fields.minute);
            break;
        case 's':
            read = ReadNumber(text, at, 2, fields.second);
            break;
        case 't':
            read = ReadDesignator(text, at, format, fields.afterNoon);
            break;
        default:
            break;
        }
        if (!read)
            return false;
    }
    return true;
}

// month must be 1 to 12, because it indexes the table. By the century rule 2000 is a leap year and
// 1900 is not.
int32_t DaysInMonth(int32_t year, int32_t month)
{
    static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool SetDate(const Fields& fields, DateTime& moment)
{
    if (!fields.year || !fields.month || !fields.day)
        return false;
    moment.year = *fields.year;
    moment.month = *fields.month;
    moment.day = *fields.day;
    // The month range must be tested before DaysInMonth is called; the short circuit keeps the
    // table index valid. On false, moment already holds the refused values, and ReadDate drops it.
    return moment.year >= 1 && moment.year <= 9999 && moment.month >= 1 && moment.month <= 12 && moment.day >= 1
        && moment.day <= DaysInMonth(moment.year, moment.month);
}

bool SetTime(const Fields& fields, DateTime& moment)
{
    // A 12-hour value takes precedence over a 24-hour one and is refused without a designator,
    // since 3:05 alone could mean either half of the day.
    if (fields.hour12) {
        if (!fields.afterNoon || *fields.hour12 < 1 || *fields.hour12 > 12)
            return false;
        // The remainder turns 12 into 0 before the afternoon is added: 12 AM gives 0, 12 PM gives
        // 12 and 3 PM gives 15.
        moment.hour = *fields.hour12 % 12 + (*fields.afterNoon ? 12 : 0);
    } else if (fields.hour) {
        moment.hour = *fields.hour;
    } else {
        return false;
    }
    if (!fields.minute)
        return false;
    moment.minute = *fields.minute;
    // Seconds are optional and count as 0 when the pattern has none; the hour and minute are
    // required.
    moment.second = fields.second.value_or(0);
    // Upper bounds are enough, because ReadNumber accepts no minus sign.
    return moment.hour <= 23 && moment.minute <= 59 && moment.second <= 59;
}

// The date at the start of text; at is left after it.
std::optional<DateTime> ReadDate(const std::string& text, size_t& at, const TimeStampFormat& format)
{
    Fields fields;
    DateTime date;
    if (!ReadByPattern(text, at, format.shortDate, format, fields) || !SetDate(fields, date))
        return std::nullopt;
    return date;
}

bool IsMidnight(const DateTime& moment)
{
    return moment.hour == 0 && moment.minute == 0 && moment.second == 0;
}

} // namespace

std::string LongTimePattern(const std::string& localeTimeFormat, const std::string& am, const std::string& pm)
{
    const std::vector<Token> tokens = Tokenize(localeTimeFormat);
    const auto hour = std::find_if(
        tokens.begin(), tokens.end(), [](const Token& token) { return token.letter == 'h' || token.letter == 'H'; });
    // Only the tokens before the hour are searched: tt h:mm sets this, h:mm tt does not.
    const bool designatorFirst
        = std::any_of(tokens.begin(), hour, [](const Token& token) { return token.letter == 't'; });
    char hourLetter = hour == tokens.end() ? 'H' : hour->letter;
    if (am.empty() || pm.empty())
        hourLetter = 'H';
    const std::string hourField(hour == tokens.end() ? 1 : std::min(hour->count, 2), hourLetter);

    // The literal right after the hour is used again between minutes and seconds, so H.mm gives
    // H.mm.ss. The colon stands in when no literal follows the hour.
    std::string separator = ":";
    if (hour != tokens.end() && hour + 1 != tokens.end() && (hour + 1)->letter == 0)
        separator = (hour + 1)->text;
    // Quoted when it holds letters or quotes, so that it stays text.
    const bool plain = std::none_of(separator.begin(), separator.end(),
        [](char c) { return c == '\'' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
    // For H'h'mm the separator is h, and the result is H'h'mm'h'ss. Unquoted, Tokenize would take
    // that h for an hour field. A quote inside the separator is doubled, as Tokenize expects.
    std::string quoted = plain ? separator : "'";
    if (!plain) {
        for (const char c : separator)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        quoted += "'";
    }

    const std::string clock = hourField + quoted + "mm" + quoted + "ss";
    if (hourLetter == 'H')
        return clock;
    return designatorFirst ? "tt " + clock : clock + " tt";
}

std::string FormatShortDate(const DateTime& date, const TimeStampFormat& format)
{
    return FormatByPattern(format.shortDate, date, format);
}

std::string FormatDateTimeText(const DateTime& moment, const TimeStampFormat& format)
{
    std::string text = FormatShortDate(moment, format);
    if (!IsMidnight(moment))
        text += " " + FormatByPattern(format.longTime, moment, format);
    return text;
}

DateTime ParseShortDate(const std::string& text, const TimeStampFormat& format)
{
    size_t at = 0;
    const std::optional<DateTime> date = ReadDate(text, at, format);
    if (!date || at != text.size())
        throw OzError::Format("'%s' is not a valid date", text);
    return *date;
}

DateTime ParseDateTimeText(const std::string& text, const TimeStampFormat& format)
{
    size_t at = 0;
    std::optional<DateTime> moment = ReadDate(text, at, format);
    // Text that ends after the date keeps the zero time of a fresh DateTime, which is how a
    // midnight written as a date alone comes back.
    if (moment && at != text.size()) {
        Fields fields;
        // SetTime may have stored part of a time before it fails, so the whole result is dropped,
        // not just the time.
        if (!ReadLiteral(text, at, " ") || !ReadByPattern(text, at, format.longTime, format, fields)
            || !SetTime(fields, *moment))
            moment.reset();
    }
    // Characters left after the time are refused too, so a valid stamp followed by an extra letter
    // throws.
    if (!moment || at != text.size())
        throw OzError::Format("'%s' is not a valid date and time", text);
    return *moment;
}
