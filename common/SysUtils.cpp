#include "SysUtils.h"

#include "OzError.h"

#include <cctype>

int32_t StrToInt(const std::string& text)
{
    const auto fail = [&text] { return OzError::Format("'%s' is not a valid integer value", text); };
    size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos)
        throw fail();
    bool negative = false;
    if (text[at] == '+' || text[at] == '-')
        negative = text[at++] == '-';
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    } else if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    if (at >= text.size())
        throw fail();
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        int digit = 0;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            throw fail();
        value = value * base + digit;
        if (value > int64_t{INT32_MAX} + 1)
            throw fail();
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        throw fail();
    return static_cast<int32_t>(value);
}
