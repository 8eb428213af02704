#include "OzError.h"

#include "Handles.h"
#include "Text.h"

#include <windows.h>

namespace {

// The text FormatMessage finds for the code in the sources the flags name.
std::string FormattedErrorText(DWORD sources, HMODULE module, unsigned long code, const char* kind)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | sources | FORMAT_MESSAGE_IGNORE_INSERTS,
        module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const SystemText owned(buffer);
    std::wstring text(buffer, length);
    while (
        !text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        return std::string(kind) + " error " + std::to_string(code);
    return Narrow(text);
}

} // namespace

std::string SystemErrorText(unsigned long code)
{
    return FormattedErrorText(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, "System");
}

std::string LibraryErrorText(const wchar_t* library, unsigned long code, const char* kind)
{
    return FormattedErrorText(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, GetModuleHandleW(library), code, kind);
}
