#include "OzError.h"

OzError OzError::Format(const std::string& pattern, const std::string& subject)
{
    std::string text = pattern;
    const size_t at = text.find("%s");
    // Only the first "%s" is replaced, and a percent sign inside the subject stays plain text.
    if (at != std::string::npos)
        text.replace(at, 2, subject);
    return OzError(text);
}
