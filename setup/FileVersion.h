#pragma once
// File versions from the version resources of executables and libraries, and
// the rule that decides whether a file of a package replaces an installed one.
// Paths are UTF-8.
#include <cstdint>
#include <string>

// The file version of the fixed file information, most significant first.
// Only the file version counts, never the product version.
struct FileVersionNumbers {
    uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
};

// 0.0.0.0 for a file without a version resource, one whose resource lacks the
// fixed file information, or a missing file.
FileVersionNumbers GetFileVersionNumbers(const std::string& path);

// The first pair of numbers that differs decides: A's number minus B's
// (positive when A is higher); 0 when all four are equal.
// "Major.Minor.Release.Build", as Windows shows a file version.
std::string VersionText(const FileVersionNumbers& version);

int32_t CompareVersionNumbers(const FileVersionNumbers& a, const FileVersionNumbers& b);
int32_t CompareFileVersions(const std::string& pathA, const std::string& pathB);
bool IsNewerVersion(const std::string& pathA, const std::string& pathB);

// Whether newFile should be copied over installedFile: never when newFile is
// missing or installedFile's folder does not exist (the caller makes it
// first); always when installedFile is missing; otherwise only when newFile's
// version is higher (equal versions keep the installed file).
bool ShouldCopyFile(const std::string& newFile, const std::string& installedFile);
