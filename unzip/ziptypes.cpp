#include "ziptypes.h"

#include "ZipUnit.h"

#include <cstring>
#include <string_view>

ZipUnit& TheZipUnit()
{
    static ZipUnit unit;
    if (!unit.ui)
        unit.ui = &ZipSystem::SystemUi();
    return unit;
}

ZipUi* SetZipUi(ZipUi* ui)
{
    ZipUnit& unit = TheZipUnit();
    ZipUi* previous = unit.ui;
    unit.ui = ui ? ui : &ZipSystem::SystemUi();
    return previous;
}

TReportRoutine SetReportRoutine(TReportRoutine routine)
{
    ZipUnit& unit = TheZipUnit();
    const TReportRoutine previous = unit.currentReport;
    unit.currentReport = routine;
    return previous;
}

void EmptyReport(int32_t, TZipReport*)
{ }

int64_t AddSizes(int64_t a, int64_t b)
{
    return b > INT64_MAX - a ? INT64_MAX : a + b;
}

void SlashesToBackslashes(char* text)
{
    for (; *text; ++text)
        if (*text == '/')
            *text = '\\';
}

const char* ZipCodeName(int32_t code)
{
    switch (code) {
    case ZipCrcError:
        return "CRC error";
    case ZipWriteError:
        return "write error";
    case ZipReadError:
        return "read error";
    case ZipBadData:
        return "bad data or name";
    case ZipAborted:
        return "aborted";
    case ZipUnsupported:
        return "unsupported method";
    case ZipEncrypted:
        return "encrypted";
    case ZipBusy:
        return "another extraction running";
    case ZipNoDirectory:
        return "no central directory";
    case ZipNoMoreEntries:
        return "no more entries";
    case ZipFileError:
        return "archive unreadable";
    case ZipNotArchive:
        return "not a ZIP archive";
    case ZipOpenFailed:
        return "archive not opened";
    case ZipMemoryLimit:
        return "memory limit";
    case ZipMissingArgument:
        return "missing argument";
    default:
        return "unknown code";
    }
}

std::string EntryFailureText(int32_t code, uint16_t method)
{
    switch (code) {
    case ZipCrcError:
        return "damaged: CRC-32 mismatch";
    case ZipReadError:
        return "damaged: its data is cut short";
    case ZipBadData:
        return "damaged: bad data or local header";
    case ZipUnsupported:
        return "compression method " + std::to_string(method) + " not supported";
    case ZipEncrypted:
        return "needs a password";
    case ZipWriteError:
        return "could not be written";
    case ZipMemoryLimit:
        return "needs more memory to unpack than is allowed";
    default:
        return ZipCodeName(code);
    }
}

namespace {

bool EqualsIgnoringCase(const char* text, size_t length, const char* upper)
{
    if (std::strlen(upper) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

// The digits after COM and LPT that make a device name: 1 to 9, and the
// superscripts one to three (U+00B9, U+00B2, U+00B3, two bytes in UTF-8).
bool IsDeviceDigit(const char* text, size_t length)
{
    if (length == 1)
        return text[0] >= '1' && text[0] <= '9';
    const auto lead = static_cast<unsigned char>(text[0]);
    const auto trail = length == 2 ? static_cast<unsigned char>(text[1]) : 0;
    return lead == 0xC2 && (trail == 0xB9 || trail == 0xB2 || trail == 0xB3);
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM or LPT with a device digit
// open devices whatever extension follows, and Windows ignores blanks before
// the extension ("nul .txt").
bool IsDeviceName(const char* component, size_t length)
{
    size_t base = 0;
    while (base < length && component[base] != '.')
        ++base;
    while (base > 0 && component[base - 1] == ' ')
        --base;
    static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (EqualsIgnoringCase(component, base, device))
            return true;
    return base > 3 && IsDeviceDigit(component + 3, base - 3)
        && (EqualsIgnoringCase(component, 3, "COM") || EqualsIgnoringCase(component, 3, "LPT"));
}

// Characters no Windows file name holds: controls, ':' (it names a stream),
// and those the file system refuses (or, '*' and '?', reads as wildcards).
bool IsForbiddenCharacter(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || std::strchr(":*?\"<>|", c) != nullptr;
}

// Windows drops a trailing '.' or ' ' of a name, so 'a.' would write 'a'.
bool EndsAsWindowsDropsIt(const std::string_view& component)
{
    return !component.empty() && (component.back() == '.' || component.back() == ' ');
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A drive letter and ':' at the start of a name: 'C:x.txt' is relative to
// drive C's current folder wherever the name is used alone.
bool IsDriveStart(const std::string_view& name)
{
    const char letter = name.empty() ? '\0' : static_cast<char>(name[0] | 0x20);
    return letter >= 'a' && letter <= 'z' && name.size() >= 2 && name[1] == ':';
}

// The name a file gets whose own name is empty, '.' or '..'.
constexpr char kNoName[] = "_";

bool IsTraversal(const std::string_view& component)
{
    return component == "." || component == "..";
}

// Drops the server and share names of a UNC prefix, but never the name's
// last component.
void DropServerAndShare(std::string_view& rest)
{
    for (int part = 0; part < 2; ++part) {
        const size_t separator = rest.find_first_of("\\/");
        if (separator == std::string_view::npos)
            return;
        rest.remove_prefix(separator + 1);
    }
}

bool StartsWithIgnoringCase(const std::string_view& text, const char* upper)
{
    const size_t length = std::strlen(upper);
    return text.size() >= length && EqualsIgnoringCase(text.data(), length, upper);
}

// What remains of a name below its root and drive prefixes: '\\?\' and
// '\\.\' (with 'UNC\server\share'), '\\server\share', '\' and 'C:', in any
// order and number.
std::string_view BelowPrefixes(std::string_view rest)
{
    for (;;) {
        const bool twoSeparators = rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1]);
        if (twoSeparators && rest.size() >= 4 && (rest[2] == '?' || rest[2] == '.') && IsSeparator(rest[3])) {
            rest.remove_prefix(4);
            if (StartsWithIgnoringCase(rest, "UNC") && rest.size() > 3 && IsSeparator(rest[3])) {
                rest.remove_prefix(4);
                DropServerAndShare(rest);
            }
        } else if (twoSeparators) {
            while (!rest.empty() && IsSeparator(rest[0]))
                rest.remove_prefix(1);
            DropServerAndShare(rest);
        } else if (!rest.empty() && IsSeparator(rest[0])) {
            rest.remove_prefix(1);
        } else if (IsDriveStart(rest)) {
            rest.remove_prefix(2);
        } else {
            return rest;
        }
    }
}

// A component that Windows can hold: forbidden characters and a trailing dot
// or blank become '_', and a device name gets '_' before it.
std::string HoldableComponent(const std::string_view& component)
{
    std::string holdable(component);
    for (char& c : holdable)
        if (IsForbiddenCharacter(c))
            c = '_';
    if (EndsAsWindowsDropsIt(holdable))
        holdable.back() = '_';
    if (IsDeviceName(holdable.data(), holdable.size()))
        holdable.insert(0, 1, '_');
    return holdable;
}

} // namespace

EntryNameKind ClassifyEntryName(const char* name)
{
    if (IsSeparator(name[0]) || IsDriveStart(name))
        return EntryNameKind::Escaping;
    EntryNameKind kind = EntryNameKind::Plain;
    const char* component = name;
    for (const char* p = name;; ++p) {
        const char c = *p;
        if (c != '\0' && !IsSeparator(c)) {
            if (IsForbiddenCharacter(c))
                kind = EntryNameKind::Unholdable;
            continue;
        }
        const std::string_view part(component, static_cast<size_t>(p - component));
        if (part == "..")
            return EntryNameKind::Escaping; // whatever else the name holds
        if (EndsAsWindowsDropsIt(part) || IsDeviceName(part.data(), part.size()))
            kind = EntryNameKind::Unholdable;
        if (c == '\0')
            return kind;
        component = p + 1;
    }
}

std::string SafeEntryName(const std::string& name)
{
    if (!name.empty() && name.find('\0') == std::string::npos
        && ClassifyEntryName(name.c_str()) == EntryNameKind::Plain)
        return name;
    const bool folder = !name.empty() && IsSeparator(name.back());
    std::string_view rest = BelowPrefixes(name);
    std::string safe;
    while (!rest.empty()) {
        const size_t separator = rest.find_first_of("\\/");
        const std::string_view component = rest.substr(0, separator);
        rest.remove_prefix(separator == std::string_view::npos ? rest.size() : separator + 1);
        const bool fileName = rest.empty() && !folder;
        if (component.empty() || (IsTraversal(component) && !fileName))
            continue; // a folder of no name, or one that would climb or stay
        if (!safe.empty())
            safe += '\\';
        safe += IsTraversal(component) ? kNoName : HoldableComponent(component);
    }
    if (folder)
        return safe.empty() ? safe : safe + '\\';
    return safe.empty() ? kNoName : safe;
}
