/*
 * Turns what the user typed or passed at start-up into a cleaned target, an unpacking folder, the
 * engine's command line and its window place. No function keeps state between calls, so they can
 * be called in any order. ArchiveFolder does depend on IsArchiveTarget having accepted the same
 * text, because it cuts four characters without looking at them.
 */
#include "ScanTarget.h"

#include "DisplayScale.h"
#include "Text.h"

#include <algorithm>
#include <cctype>

std::string NormaliseTarget(const std::string& target)
{
    if (target.empty() || target.back() != '\\')
        return target;
    // EngineCommandLine puts the target in quotes, and the usual Windows argument rules read \" as
    // a literal quote; the blank keeps the two characters apart.
    if (target.size() >= 2 && target[target.size() - 2] == ':')
        return target + " ";
    // One backslash goes, not a whole run of them, and a lone "\" becomes empty.
    return target.substr(0, target.size() - 1);
}

bool IsArchiveTarget(const std::string& target)
{
    if (target.size() < 4)
        return false;
    std::string suffix = target.substr(target.size() - 4);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // non-ASCII bytes can have as plain char.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".zip";
}

std::string ArchiveFolder(const std::string& archive)
{
    // "c:x.zip" has no backslash, so the colon counts as a separator too and the result is "c:x".
    const size_t separator = archive.find_last_of("\\:");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const std::string name = archive.substr(nameStart);
    return archive.substr(0, nameStart) + name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
}

std::string EngineCommandLine(const std::string& enginePath, const std::string& target, const ScanOptions& options)
{
    std::string line = enginePath + " \"" + target + "\"";
    if (options.subdirectories)
        line += " /S";
    if (options.allFiles)
        line += " /A";
    if (options.cureWithoutAsking)
        line += " /U";
    line += options.languageIndex == 0 ? " /L:K2" : " /L:E";
    return line;
}

namespace {

uint16_t ScreenCoordinate(long value)
{
    // Without the clamp a coordinate of -8 would wrap to 65528.
    return static_cast<uint16_t>(std::clamp<long>(value, 0, 65535));
}

} // namespace

Placement EnginePlacement(const RECT& mainWindow, unsigned dpi)
{
    // The offset is added before clamping: at 96 DPI a top edge of -50 gives 80, not 130.
    return Placement{ScreenCoordinate(mainWindow.left),
        ScreenCoordinate(mainWindow.top + ScaledForDpi(kEngineOffsetY, dpi)),
        ScreenCoordinate(ScaledForDpi(kEngineWidth, dpi)), ScreenCoordinate(ScaledForDpi(kEngineHeight, dpi))};
}

std::vector<std::string> ProgramArguments(const std::wstring& commandLine)
{
    std::vector<std::string> arguments;
    size_t at = 0;
    const size_t end = commandLine.size();
    while (true) {
        // Blanks and control characters separate; an empty "" pair before an
        // argument counts as nothing.
        while (true) {
            while (at < end && commandLine[at] <= L' ')
                ++at;
            // Repeats because blanks or another empty pair may follow the one just skipped.
            if (at + 1 < end && commandLine[at] == L'"' && commandLine[at + 1] == L'"')
                at += 2;
            else
                break;
        }
        if (at >= end)
            break;
        std::wstring argument;
        // Quotes may open inside an argument: a"b c"d gives "ab cd". An unclosed quote runs to the
        // end of the line.
        while (at < end && commandLine[at] > L' ') {
            if (commandLine[at] == L'"') {
                ++at;
                while (at < end && commandLine[at] != L'"')
                    argument += commandLine[at++];
                if (at < end)
                    ++at;
            } else {
                argument += commandLine[at++];
            }
        }
        arguments.push_back(Narrow(argument));
    }
    if (!arguments.empty())
        arguments.erase(arguments.begin()); // the program's own name
    return arguments;
}

bool IsTooShortTarget(const std::string& target)
{
    return Widen(target).size() < 2;
}
