#pragma once
// The decisions of the scan launcher as pure functions of text and numbers:
// target normalisation, the archive's folder, the engine's command line and
// window place, the program's arguments, and the unpacking percentage.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A trailing "\" is dropped, except after a drive colon, where one blank is
// appended instead (the engine is then given "c:\ " rather than "c:\").
std::string NormaliseTarget(const std::string& target);

// True when the text ends in ".zip" in any letter case (the text only is looked at).
bool IsArchiveTarget(const std::string& target);

// The folder an archive is unpacked into: its path without the ".zip".
std::string ArchiveFolder(const std::string& archive);

struct ScanOptions {
    bool subdirectories; // " /S"
    bool allFiles; // " /A"
    bool cureWithoutAsking; // " /U"
    int32_t languageIndex; // 0 Korean " /L:K2", otherwise English " /L:E"
};

// enginePath "target" /S /A /U /L:E, the language switch always last.
std::string EngineCommandLine(const std::string& enginePath, const std::string& target, const ScanOptions& options);

struct Placement {
    uint16_t x, y, width, height;
};
inline constexpr int kEngineOffsetY = 130;
inline constexpr int kEngineWidth = 578;
inline constexpr int kEngineHeight = 361;

// The engine's window: at the main window's left edge, 130 pixels below its
// top edge, 578 x 361, at 96 DPI; the three scale with the main window's
// DPI. A main window partly left of or above the screen origin puts the
// engine at 0 on that axis, so it stays on the screen.
Placement EnginePlacement(const RECT& mainWindow, unsigned dpi);

// The arguments after the program's name: characters up to the blank (code
// 32 or lower) separate them, a stretch in double quotes may hold blanks,
// the quotes are dropped, and backslashes have no special meaning.
std::vector<std::string> ProgramArguments(const std::wstring& commandLine);

// The target is too short to scan: fewer than two characters.
bool IsTooShortTarget(const std::string& target);
