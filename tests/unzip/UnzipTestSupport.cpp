/*
 * Supplies the tests with scratch files, recorded reports, a replaceable user interface and a way
 * to run a decoder in memory. ReportLog and FakeUi work by lifetime: constructing one installs it
 * and destroying it takes it out again. Decode wraps a byte string in a MemoryInput and hands it
 * to RunDecoder, which connects it to a MemoryOutput, runs the decoder and checks the checksum.
 * The current log and the decode window are shared by the whole process, so these helpers are
 * meant for one test at a time.
 */
#include "UnzipTestSupport.h"

#include "Sha256.h"
#include "ZipUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#ifdef _WIN32
#include "Handles.h"

#include <windows.h>
#include <winioctl.h>
#endif

namespace {

// Lets the static Routine find the log. It is null outside a log's life, and a second log would
// not give the place back to the first, so logs must not overlap.
ReportLog* g_currentLog = nullptr;

} // namespace

ScratchDir::ScratchDir()
{
    static std::atomic<int> counter{0};
    // The stamp separates runs of the program, the counter separates folders made within one run.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = fs::temp_directory_path() / ("ozvik-unzip-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(m_path);
}

ScratchDir::~ScratchDir()
{
    // The error_code overloads keep the destructor from throwing. A failed permission change does
    // not end the walk, since increment overwrites the error before the condition reads it.
    std::error_code error;
    // Read-only files (extracted with the MS-DOS attribute) must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(m_path, error); !error && it != fs::end(it); it.increment(error))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
    fs::remove_all(m_path, error);
}

bool WriteSparseFile(const fs::path& path, const Bytes& head, int64_t holeSize, const Bytes& tail)
{
#ifdef _WIN32
    // Through the system: NTFS must be told the file is sparse before the hole is passed.
    const KernelHandle file(
        CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    // The result is not looked at: without sparse support the file has the same content and only
    // takes more disk.
    DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr); // no-op under Wine
    LARGE_INTEGER tailAt;
    tailAt.QuadPart = static_cast<LONGLONG>(head.size()) + holeSize;
    // Five arguments select the system's WriteFile, not the helper of that name. Each count is
    // compared because a write can succeed with fewer bytes than asked.
    return WriteFile(file.Get(), head.data(), DWORD(head.size()), &done, nullptr) && done == head.size()
        && SetFilePointerEx(file.Get(), tailAt, nullptr, FILE_BEGIN)
        && WriteFile(file.Get(), tail.data(), DWORD(tail.size()), &done, nullptr) && done == tail.size();
#else
    WriteFile(path, head);
    std::error_code error;
    // Growing a file this way makes the added range read as zeros; append mode then puts the tail
    // behind it.
    fs::resize_file(path, head.size() + static_cast<uintmax_t>(holeSize), error);
    if (error)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return static_cast<bool>(out);
#endif
}

std::vector<std::string> ScratchDir::Listing() const
{
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(m_path))
        names.push_back(fs::relative(item.path(), m_path).generic_u8string());
    // Directory iteration has no defined order, so tests could not compare the list unsorted.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as empty, so a test that must tell the two apart has to check
// for existence itself.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const Bytes& data)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
}

ReportLog::ReportLog()
{
    g_currentLog = this;
}

ReportLog::~ReportLog()
{
    g_currentLog = nullptr;
}

ReportLog& ReportLog::Current()
{
    // Needs a living ReportLog; there is no check for null.
    return *g_currentLog;
}

void ReportLog::Routine(int32_t value, TZipReport* report)
{
    ReportLog& log = Current();
    // Recorded before the hook runs, so the line is kept even when the hook throws.
    log.lines.push_back({value, report->Status, report->Name, report->UnpackedSize, report->PackedSize, report->Method,
        report->Saving, report->IsDirectory, report->DosTime, report->Attributes});
    if (log.onReport)
        log.onReport(value, report);
}

std::vector<std::string> ReportLog::Sequence() const
{
    std::vector<std::string> sequence;
    for (const ReportLine& line : lines)
        sequence.push_back(std::to_string(line.status) + ":" + std::to_string(line.value));
    return sequence;
}

FakeUi::FakeUi()
    : m_previous(SetZipUi(this))
{ }

FakeUi::~FakeUi()
{
    SetZipUi(m_previous);
    // A test that left the unit busy on purpose must not leak that into the next one.
    TheZipUnit().busy = false;
}

ZipItem DeflatedInStoredBlock(const std::string& name, const Bytes& content)
{
    ZipItem item{name, content};
    item.method = 8;
    const auto length = static_cast<char>(content.size());
    // A final stored block: the byte 01, the length in two bytes, its complement in two bytes,
    // then the content. 200 bytes give 01 C8 00 37 FF and 205 in all. The high length byte is
    // fixed at 0, so content must stay within 255 bytes.
    item.packed = Bytes{'\x01', length, '\0', static_cast<char>(~length), '\xFF'} + content;
    return item;
}

std::string Internal(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

unsigned SystemCodePage()
{
#ifdef _WIN32
    return GetACP();
#else
    return 65001;
#endif
}

std::string FixtureDir()
{
#ifdef _WIN32
    // Wine shows the build machine's root as drive Z:.
    std::string path = "Z:" OZVIK_ZIP_FIXTURES;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
#else
    return OZVIK_ZIP_FIXTURES;
#endif
}

std::string Sha256Hex(const std::string& data)
{
    Sha256 sha;
    sha.Update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    uint8_t digest[32];
    sha.Finish(digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t value : digest) {
        hex += kHex[value >> 4];
        hex += kHex[value & 0xF];
    }
    return hex;
}

int32_t MemoryInput::Read(uint8_t* buffer, int32_t length)
{
    // At most the step, the request and what is left; once all is handed out the count is 0, which
    // marks the end of input.
    const size_t wanted = std::min(static_cast<size_t>(length), m_step);
    const auto count = static_cast<int32_t>(std::min(wanted, m_data.size() - m_pos));
    std::copy_n(m_data.data() + m_pos, count, buffer);
    m_pos += static_cast<size_t>(count);
    return count;
}

bool MemoryOutput::Write(const uint8_t* data, int32_t length)
{
    bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    writes.push_back(length);
    return true;
}

Decoded RunDecoder(int32_t (*decoder)(DecoderState&), ZipInput& input, int64_t inputSize, int64_t outputSize, uint16_t flags)
{
    MemoryOutput output;
    static uint8_t window[DecodeBufferSize];
    // The window is static and keeps the previous run's bytes, so it is cleared to give each
    // decoder the same start.
    std::fill(std::begin(window), std::end(window), uint8_t{0});
    auto state = std::make_unique<DecoderState>();
    state->input = &input;
    state->output = &output;
    state->window = window;
    state->inputSize = inputSize;
    state->outputSize = outputSize;
    state->flags = flags;
    const int32_t result = decoder(*state);
    // The state holds the checksum before its final inversion, hence the ~. A mismatch fails the
    // test but the result is still returned.
    EXPECT_EQ(~state->crc, Crc32Of(output.bytes)) << "the CRC-32 covers everything written";
    return {result, output.bytes, output.writes, state->inputExhausted};
}

Decoded Decode(int32_t (*decoder)(DecoderState&), const Bytes& stream, int64_t outputSize, uint16_t flags,
    int64_t inputSize, size_t step)
{
    // The eight extra bytes are not counted in the declared input size, which stays the stream's
    // own length by default.
    MemoryInput input(stream + Bytes(8, '\0'), step);
    return RunDecoder(
        decoder, input, inputSize >= 0 ? inputSize : static_cast<int64_t>(stream.size()), outputSize, flags);
}
