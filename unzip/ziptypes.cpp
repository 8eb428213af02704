#include "ziptypes.h"

#include "ZipUnit.h"

#include <cstring>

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
    case ZipMissingArgument:
        return "missing argument";
    default:
        return "unknown code";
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

// Characters no Windows file name holds: ':' names a stream, the others are
// refused by the file system (or, '*' and '?', read as wildcards).
constexpr char kForbiddenCharacters[] = ":*?\"<>|";

// A drive letter and ':' at the start of a name: 'C:x.txt' is relative to
// drive C's current folder wherever the name is used alone.
bool IsDriveStart(const char* name)
{
    const char letter = static_cast<char>(name[0] | 0x20);
    return letter >= 'a' && letter <= 'z' && name[1] == ':';
}

} // namespace

EntryNameKind ClassifyEntryName(const char* name)
{
    if (name[0] == '\\' || name[0] == '/' || IsDriveStart(name))
        return EntryNameKind::Escaping;
    EntryNameKind kind = EntryNameKind::Plain;
    const char* component = name;
    for (const char* p = name;; ++p) {
        const char c = *p;
        if (c != '\0' && c != '\\' && c != '/') {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || std::strchr(kForbiddenCharacters, c))
                kind = EntryNameKind::Unholdable;
            continue;
        }
        const size_t length = static_cast<size_t>(p - component);
        if (length == 2 && component[0] == '.' && component[1] == '.')
            return EntryNameKind::Escaping; // whatever else the name holds
        if (length > 0) {
            const char last = component[length - 1];
            if (last == '.' || last == ' ' || IsDeviceName(component, length))
                kind = EntryNameKind::Unholdable;
        }
        if (c == '\0')
            return kind;
        component = p + 1;
    }
}
