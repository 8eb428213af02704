#include "Switches.h"

#include "Handles.h"
#include "PackageSequence.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include <windows.h>

#include <shellapi.h>

namespace {

constexpr char kLogSwitch[] = "LOG=";

std::string Upper(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The number of the updater's sequence switch; nothing for any other name
// (the name is the switch without its mark, in capitals).
std::optional<uint64_t> SequenceInSwitch(const std::string& name)
{
    const std::string prefix = Upper(std::string(kSequenceSwitch.substr(1)));
    if (name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return ParseDecimal(std::string_view(name).substr(prefix.size()));
}

} // namespace

Switches ParseSwitches(const std::vector<std::string>& arguments)
{
    Switches switches;
    for (const std::string& argument : arguments) {
        const bool marked = argument.size() > 1 && (argument[0] == '/' || argument[0] == '-');
        const std::string name = marked ? Upper(argument.substr(1)) : std::string();
        const size_t logLength = sizeof(kLogSwitch) - 1;
        if (name == "S")
            switches.silent = true;
        else if (name == "?")
            switches.help = true;
        else if (name.size() > logLength && name.compare(0, logLength, kLogSwitch) == 0)
            switches.logPath = argument.substr(1 + logLength);
        else if (const auto sequence = SequenceInSwitch(name))
            switches.packageSequence = *sequence;
        else if (switches.unknown.empty())
            switches.unknown = argument.empty() ? "\"\"" : argument;
    }
    return switches;
}

std::string SwitchesHelpText(const std::string& program)
{
    return program
        + " [/S] [/LOG=path] [/?]\r\n\r\n"
          "/S\tsilent: no window, no box; the exit code tells the outcome\r\n"
          "/LOG=path\twrites the steps and their outcome to path (UTF-8)\r\n"
          "/?\tshows this list\r\n\r\n"
          "Exit codes: 0 done; 3010 done, a file in use is replaced or removed at the next restart; "
          "1602 cancelled; 1603 failed (see the log); 87 unknown switch.";
}

std::vector<std::string> CommandLineArguments()
{
    int count = 0;
    const ArgumentList split(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    for (int i = 1; split && i < count; ++i)
        arguments.push_back(Narrow(split.Get()[i]));
    return arguments;
}
