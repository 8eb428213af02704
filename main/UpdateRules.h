#pragma once
// The updater's decisions as pure functions of text and numbers: where each
// kind of package comes from, the package-name scrape, the plain-file-name
// check, when a check is due, the question texts, and the chunked read of a
// download.
#include "DateTimeText.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum DownloadKind : int32_t {
    dkEngine = 1,
    dkProgram = 2,
};

struct DownloadSource {
    std::string baseUrl; // scheme and host, no trailing slash: "http://down.z6av.co.kr"
    std::string namePageUrl; // the page that links the current package
    std::string pathPrefix; // folder of the package files on the base host: "/upload/ovu/"
    std::string namePrefix; // every package name starts so: "z6v"
    size_t nameLength; // and has exactly so many characters: 12
    std::string notInstalledPrefix; // "Z6": question "Z6" + " is not installed." ...
    std::string newVersionPrefix; // "Z6 ": question "Z6 " + "new version is ..." ...
};

// The parameters of dkEngine for kind 1, of dkProgram for any other kind.
// The hosts are build settings (BuildSettings.h).
DownloadSource SourceFor(int32_t kind);

// The package name a name page links, as FetchPackageName cuts it out: at
// the first place where the path prefix is immediately followed by the
// kind's name prefix (exact, case-sensitive), the name-length characters
// from the name prefix on, or what is left of the page when it ends sooner.
// Empty when the page has no such place. The page is taken as bytes:
//   <a href="http://down.z6av.co.kr/upload/ovu/z6v26121.zip">  ->  "z6v26121.zip"
std::string ScrapePackageName(const std::string& page, const std::string& pathPrefix, int32_t kind);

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
// message prefix, the first entry, a carriage return (no line feed), the
// second entry. Nothing is put between prefix and entry.
std::string QuestionText(int32_t kind, UpdateQuestion question);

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
