#pragma once
// The updater's decisions as pure functions of text and numbers: the URLs of
// each kind of package (PackageKinds.h), the package-name scrape, the plain-file-name
// check, when a check is due, the question texts, and the chunked read of a
// download.
#include "DateTimeText.h"
#include "PackageKinds.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The URLs of a kind's source, over http; the hosts are build settings
// (BuildSettings.h):
//   HostUrl(PackageHost::EngineMirror)              "http://down.z6av.co.kr"
//   NamePageUrl(kEnginePackage)                     "http://www.z6av.co.kr/download/z6ovu.html"
//   PackageUrl(kEnginePackage, "z6v26121.zip")      "http://down.z6av.co.kr/upload/ovu/z6v26121.zip"
std::string HostUrl(PackageHost host);
std::string NamePageUrl(const PackageKind& kind);
// A file of the kind's package folder on its package host: a package or its signed statement.
std::string PackageUrl(const PackageKind& kind, const std::string& fileName);
// The same on one of the kind's package hosts.
std::string PackageUrlOn(const std::string& hostUrl, const PackageKind& kind, const std::string& fileName);
// The kind's package hosts in the order they are tried: its mirror, and its
// second mirror where the build names one.
std::vector<std::string> PackageHostUrls(const PackageKind& kind);

// The package name a name page links: at the first place where the kind's
// package folder is immediately followed by its name prefix (exact,
// case-sensitive), the name-length characters from the name prefix on, or
// what is left of the page when it ends sooner. Empty when the page has no
// such place. The page is taken as bytes:
//   <a href="http://down.z6av.co.kr/upload/ovu/z6v26121.zip">  ->  "z6v26121.zip"
std::string ScrapePackageName(const std::string& page, const PackageKind& kind);

// A name that may be appended to a folder and to a URL path as it stands:
// not empty, not "." or "..", and none of the characters Windows refuses in
// a file name (\ / : * ? " < > | and control characters).
bool IsPlainFileName(const std::string& name);

// The program check runs at most once per calendar day: due unless OzCheck
// holds today's date as short date text. Throws the conversion error for text
// that is not a short date, empty text included: the caller's guard then
// makes the check.
bool ProgramCheckDue(const std::string& ozCheck, const DateTime& now, const TimeStampFormat& format);
// The engine check runs at most once per clock hour: due when Z6Check is
// empty, or its year, month or day differs from now's, or on the same day
// its hour (0-23) does. Minutes and seconds play no part. Throws
// "'<text>' is not a valid date and time" for text that does not convert.
bool EngineCheckDue(const std::string& z6Check, const DateTime& now, const TimeStampFormat& format);

enum class UpdateQuestion {
    NotInstalled, // entries 0 and 1: " is not installed." / "Would you like to install that now?"
    NewVersion, // entries 3 and 4: "new version is now available for download." / "Would you like to upgrade now?"
};
// The question of a check in the language in use (OzLang): the kind's
// question prefix, the first entry, a carriage return (no line feed), the
// second entry. Nothing is put between prefix and entry.
std::string QuestionText(const PackageKind& kind, UpdateQuestion question);

// The read loop of a download, as counts. Requests ask for at most
// kChunkLimit bytes, and the last for exactly the bytes still expected, so
// the count reaches 0 and the loop ends:
//   ChunkedRead read(contentLength);
//   while (!read.Finished()) { n = GetChunk(read.Request()); write n bytes; read.Received(n); bar = read.Percent(); }
// A total of 0 makes one request. The loop also ends, incomplete, when the
// control delivers nothing before the total has come, when it delivers more
// than the total, or at once for a negative total.
class ChunkedRead {
public:
    static constexpr int32_t kChunkLimit = 1024;

    explicit ChunkedRead(int32_t total);

    int32_t Request() const { return m_request; }
    void Received(int32_t count);
    bool Finished() const { return m_state != State::Receiving; }
    // Exactly the total has arrived.
    bool Complete() const { return m_state == State::Complete; }
    // round((total - remaining) / total * 100), halves to even.
    int Percent() const;

private:
    enum class State { Receiving, Complete, Incomplete };
    int32_t m_total;
    int32_t m_remaining;
    int32_t m_request = kChunkLimit;
    State m_state;
};

// The bytes of the whole that a 206 answer carries, from its Content-Range
// "bytes 100-499/500"; nothing for any other form ("*", a missing whole, a
// range that is not within the whole).
struct ByteRange {
    int64_t first, last, whole;
};
std::optional<ByteRange> ParseContentRange(const std::string& value);
