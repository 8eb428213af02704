#pragma once
// What the scan launcher tells the user about an archive that did not unpack
// as it stands, in the language in use (OzLang's LanguageIndex): the entries
// left out with their reasons, the entries created under other names, and
// what is scanned instead. Pure functions of the findings.
#include "UnpackFindings.h"

#include <cstdint>
#include <string>

// At most this many left-out entries are listed, then "and N more".
inline constexpr size_t kListedFailures = 12;
// At most this many renamed entries are shown with the names they got.
inline constexpr size_t kListedRenames = 5;

// Why one entry was not unpacked, in words: in English the ZIP core's own
// (EntryFailureText: "needs a password", "compression method 98 not
// supported", ...), in Korean theirs.
std::string LeftOutReasonText(int32_t code, uint16_t method);
// Why a run ended before its end: "it is not a ZIP archive", ...
std::string RunFailureText(int32_t code);

// The box for an archive that unpacked whole under other names for some
// entries (an information), or that left entries out while others came out
// (ending in the question whether the archive file itself is to be scanned
// as well), or from which nothing came out (ending in that the archive file
// itself is scanned). Empty for an archive that unpacked whole.
std::string UnpackBoxText(const std::string& archive, const UnpackFindings& findings);
