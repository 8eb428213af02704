#pragma once
// What the ZIP unit's tests share: a scratch folder per test, whole-file
// reads and writes, a recorder of reports, and a user interface whose key
// poll and clock the test drives.
#include "DecoderState.h"
#include "ZipBuilder.h"
#include "ziptypes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& Path() const { return m_path; }
    // path/name as an 8-bit string (the scratch folder's path is plain ASCII,
    // the same in the system code page and in UTF-8).
    std::string Sub(const std::string& name) const { return (m_path / name).string(); }
    // Every file and folder below the scratch folder, relative, in UTF-8 with '/' separators, sorted.
    std::vector<std::string> Listing() const;

private:
    fs::path m_path;
};

Bytes ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const Bytes& data);
// Writes head, then a hole of holeSize zero bytes that takes no disk (a
// sparse file; NTFS is told so), then tail. False when the system refuses.
bool WriteSparseFile(const fs::path& path, const Bytes& head, int64_t holeSize, const Bytes& tail);

// One report as the routine saw it.
struct ReportLine {
    int32_t value;
    int32_t status;
    std::string name;
    int64_t unpacked;
    int64_t packed;
    uint16_t method;
    uint8_t saving;
    uint8_t isDirectory;
    uint32_t dosTime;
    int32_t attributes;
};

// Collects every report of a run; a test may hook in an action per report.
class ReportLog {
public:
    ReportLog();
    ~ReportLog();
    static void Routine(int32_t value, TZipReport* report);
    static ReportLog& Current();
    std::vector<ReportLine> lines;
    void (*onReport)(int32_t value, TZipReport* report) = nullptr;
    // "status:value" of each report, the compact form the protocol tests compare.
    std::vector<std::string> Sequence() const;
};

// The clock and the key poll, as the test sets them; no messages to dispatch.
class FakeUi : public ZipUi {
public:
    FakeUi();
    ~FakeUi() override;
    void DispatchPendingMessages() override { ++dispatches; }
    bool IsKeyDown(int32_t virtualKey) override { return virtualKey == keyDown; }
    uint32_t TickCount() override { return now; }

    uint32_t now = 1000;
    int32_t keyDown = 0;
    int dispatches = 0;

private:
    ZipUi* m_previous;
};

// The compressed bytes of an entry, handed out in reads of at most `step`
// bytes, so that a decoder meets a refill between any two bytes.
class MemoryInput : public ZipInput {
public:
    explicit MemoryInput(Bytes data, size_t step = SIZE_MAX)
        : m_data(std::move(data))
        , m_step(step)
    { }
    int32_t Read(uint8_t* buffer, int32_t length) override;

private:
    Bytes m_data;
    size_t m_step;
    size_t m_pos = 0;
};

// Collects what a decoder writes, and the size of each write.
class MemoryOutput : public ZipOutput {
public:
    bool Write(const uint8_t* data, int32_t length) override;
    Bytes bytes;
    std::vector<int32_t> writes;
};

struct Decoded {
    int32_t result;
    Bytes output;
    std::vector<int32_t> writes;
    bool inputExhausted;
};

// Runs a decoder on input as an entry of the given sizes and checks that the
// CRC-32 covers everything written.
Decoded RunDecoder(
    int32_t (*decoder)(DecoderState&), ZipInput& input, int64_t inputSize, int64_t outputSize, uint16_t flags = 0);
// Runs a decoder on stream as an entry of the given sizes (inputSize -1: the
// stream's). Like an archive, the input goes on past the entry's data (into
// what would be the directory), so a decoder's look-ahead at its last code
// finds bytes.
Decoded Decode(int32_t (*decoder)(DecoderState&), const Bytes& stream, int64_t outputSize, uint16_t flags = 0,
    int64_t inputSize = -1, size_t step = SIZE_MAX);

// An entry deflated as one final stored block: it grows by five bytes.
ZipItem DeflatedInStoredBlock(const std::string& name, const Bytes& content);

// A path as the unit works with it: every '/' turned into '\\'.
std::string Internal(std::string path);

// The code page of the unit's 8-bit names: the ANSI code page on Windows,
// UTF-8 (65001) on POSIX.
unsigned SystemCodePage();

// Lower-case hexadecimal SHA-256 digest of data, for comparing extracted files with their expected hashes.
std::string Sha256Hex(const std::string& data);

// The folder of the real archives from other ZIP projects, as this platform names it.
std::string FixtureDir();
