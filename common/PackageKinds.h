#pragma once
// The two kinds of update package, a row each: where a package of the kind
// comes from, what the settings store keeps of it, and where it is put. The
// updater reads every fact of a kind from its row; the installer writes the
// same records by the same names.
#include "DateTimeText.h"

#include <cstddef>
#include <string>

// The hosts are build settings of the main program (BuildSettings.h); a
// second mirror may be left empty, and None is no host at all.
enum class PackageHost { None, Publisher, EnginePage, EngineMirror, EngineSecondMirror };

// How a check's time stamp is written and read (DateTimeText.h).
enum class StampFormat {
    ShortDate, // the day alone: the check runs at most once per calendar day
    DateTime, // the day and the time: the check runs at most once per clock hour
};

// Where a downloaded package goes.
enum class PackageDestination {
    // The program folder; unpacked into the engine update's staging folder
    // and swapped in (EngineSwap.h).
    EngineFolder,
    // A fresh update folder of the program folder (ProgramUpdateFolder.h),
    // where it is unpacked and its installer started.
    FreshUpdateFolder,
};

struct PackageKind {
    // "engine": the kind in the update log and in the signed statement.
    const char* name;
    // The source: the page that links the current package, and the folder on
    // the package host that holds the packages.
    PackageHost pageHost;
    const char* pagePath; // "/download/z6ovu.html"
    PackageHost packageHost;
    // Tried when packageHost fails.
    PackageHost secondPackageHost;
    const char* packageFolder; // "/upload/ovu/"
    // Every package name starts so and has so many characters ("z6v", 12).
    const char* namePrefix;
    size_t nameLength;
    // The questions' lead: NotInstalled "Z6" + " is not installed." ..., NewVersion "Z6 " + "new version ...".
    const char* notInstalledPrefix;
    const char* newVersionPrefix;
    // The settings values: the file name of the installed package, the time
    // of the last check, and the sequence number of the last package accepted
    // (PackageSequence.h).
    const char* installedValue;
    const char* checkStampValue;
    StampFormat checkStampFormat;
    const char* sequenceValue;
    // The package name and the validator (ETag or Last-Modified) of the
    // response that began the kept ".part", for resuming it: "z6v26121.zip \"abc\"".
    const char* resumeValue;
    PackageDestination destination;
};

inline constexpr PackageKind kEnginePackage{"engine", PackageHost::EnginePage, "/download/z6ovu.html",
    PackageHost::EngineMirror, PackageHost::EngineSecondMirror, "/upload/ovu/", "z6v", 12, "Z6", "Z6 ", "CurrZip",
    "Z6Check", StampFormat::DateTime, "Z6Seq", "Z6Resume", PackageDestination::EngineFolder};
inline constexpr PackageKind kProgramPackage{"program", PackageHost::Publisher, "/mebrun/ozvik/ozvikzipname.html",
    PackageHost::Publisher, PackageHost::None, "/mebrun/ozvik/", "ozvik", 13, "Ozvik", "Ozvik ", "CurrOz", "OzCheck",
    StampFormat::ShortDate, "OzSeq", "OzResume", PackageDestination::FreshUpdateFolder};

// The check stamp of the kind for a moment, in its format: a short date, or
// a date and time (FormatShortDate, FormatDateTimeText).
std::string CheckStampText(const PackageKind& kind, const DateTime& moment, const TimeStampFormat& format);
