#pragma once
// The one error type of the window code. It carries the text that the
// application's default error box shows; it is thrown by handlers and the
// units they call, and caught once per message dispatch.
#include <stdexcept>
#include <string>

class OzError : public std::runtime_error {
public:
    explicit OzError(const std::string& text)
        : std::runtime_error(text)
    { }

    // Builds the text from a template with one "%s" for the subject, as in
    // "Failed to set data for '%s'".
    static OzError Format(const std::string& pattern, const std::string& subject);
};

// The text of a Windows error code, as the system words it (trailing line
// break and full stop removed, so the error box adds its own full stop).
std::string SystemErrorText(unsigned long code);
// The same for a code of a loaded system library's own, whose text lies in
// that library (WinINet's, 12001 and up, in wininet.dll), else the system's;
// "<kind> error <code>" where neither words it.
std::string LibraryErrorText(const wchar_t* library, unsigned long code, const char* kind);
