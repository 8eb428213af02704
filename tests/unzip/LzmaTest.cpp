// Methods 14 (LZMA) and 95 (xz): archives made by 7-Zip, Python and xz
// (tests/fixtures/lzma), hand-made faults in a small xz stream and a small
// LZMA stream, input cut short or fed in small steps, hostile dictionary
// sizes, and Escape in a stream that gives much from little input.
#include "Crc32.h"
#include "Crc64.h"
#include "Unzip.h"
#include "UnzipTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

const std::string kTextHash = "53ea8c4330527783263600d34c386ae54e394f9513165d6d378d644f60d51d24"; // text.txt
const std::string kMixedHash = "70154e95c87e69d19ced148c20cbf81aa7cef8775bfc2ccabd7cdcf7edc53dcb"; // mixed.bin

std::string LzmaFixture(const std::string& name)
{
    return (fs::path(FixtureDir()) / ".." / "lzma" / name).string();
}

Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// "The scanner unpacks every entry. " 30 times (990 bytes), as Python's lzma
// module wrote it: an xz stream with a CRC-32 check, and a raw LZMA stream
// with its end marker (lc 3, lp 0, pb 2; 64 KiB dictionary).
const Bytes kPlain = [] {
    Bytes text;
    for (int i = 0; i < 30; ++i)
        text += "The scanner unpacks every entry. ";
    return text;
}();
const Bytes kXz = FromHex("fd377a585a0000016922de360200210116000000742fe5a3e003dd002c5d002a1a08a203358e129f55af6e1adaa3"
                          "19caa90edaa7505108f3db54d08cce179d6b44e0d0a6381232be7c9c0000b617216e000144de0700000026658e"
                          "fc3e300d8b020000000001595a");
const Bytes kLzmaRaw = FromHex("002a1a08a203358e129f55af6e1adaa319caa90edaa7505108f3db54d08cce179d6b44e0d0a6381232c17109397f"
                               "fe93fe40");
// The ZIP LZMA header in front of it: version 9.4, 5 property bytes.
const Bytes kLzmaEntry = FromHex("090405005d00000100") + kLzmaRaw;
constexpr uint16_t kEndMarkerFlag = 0x0002;

// Where the parts of kXz lie.
constexpr size_t kStreamFlags = 6, kBlockHeader = 12, kBlockFlags = 13, kLzma2Properties = 16, kBlockCrc = 20,
                 kChunk = 24, kChunkData = 30, kCheck = 76, kIndex = 80, kIndexRecord = 82, kIndexCrc = 88,
                 kFooter = 92, kBackwardSize = 96, kFooterFlags = 100;

void PutLe32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}
uint32_t CrcOf(const Bytes& bytes, size_t from, size_t to)
{
    return ~Crc32Update(~0u, reinterpret_cast<const uint8_t*>(bytes.data()) + from, to - from);
}
// The CRC-32 fields fixed after a change, so that only the change itself is wrong.
void FixCrcs(Bytes& xz)
{
    PutLe32(xz, 8, CrcOf(xz, kStreamFlags, 8));
    PutLe32(xz, kBlockCrc, CrcOf(xz, kBlockHeader, kBlockCrc));
    PutLe32(xz, kIndexCrc, CrcOf(xz, kIndex, kIndexCrc));
    PutLe32(xz, kFooter, CrcOf(xz, kBackwardSize, kFooter + 10));
}

TEST(Lzma, SmallStreamsDecode)
{
    EXPECT_EQ(Decode(Unxz, kXz, 990).output, kPlain);
    EXPECT_EQ(Decode(Unlzma, kLzmaEntry, 990, kEndMarkerFlag).output, kPlain);
    EXPECT_EQ(Decode(Unlzma, kLzmaEntry, kSizeUnknown, kEndMarkerFlag | kFlagDescriptor).output, kPlain);
    // xz of nothing: a stream without blocks, its index empty.
    const Decoded empty = Decode(Unxz, FromHex("fd377a585a000004e6d6b446000000001cdf44211fb6f37d010000000004595a"), 0);
    EXPECT_EQ(empty.result, ZipOk);
    EXPECT_TRUE(empty.output.empty());
}

// Every fault the formats name, each alone in an otherwise sound stream.
TEST(Lzma, XzFaults)
{
    const struct {
        const char* fault;
        std::function<void(Bytes&)> change;
        bool fixCrcs;
        int32_t code;
    } cases[] = {
        {"magic", [](Bytes& s) { s[1] = 'X'; }, false, ZipBadData},
        {"stream header CRC", [](Bytes& s) { s[8] ^= 1; }, false, ZipBadData},
        {"reserved stream flag", [](Bytes& s) { s[kStreamFlags] = 1; }, true, ZipBadData},
        {"reserved check", [](Bytes& s) { s[kStreamFlags + 1] = s[kFooterFlags + 1] = 2; }, true, ZipUnsupported},
        {"block header CRC", [](Bytes& s) { s[kBlockCrc] ^= 1; }, false, ZipBadData},
        {"reserved block flag", [](Bytes& s) { s[kBlockFlags] = 0x04; }, true, ZipBadData},
        {"header padding", [](Bytes& s) { s[kLzma2Properties + 2] = 1; }, true, ZipBadData},
        {"filter that is not decoded", [](Bytes& s) { s[kLzma2Properties - 2] = 0x04; }, true, ZipUnsupported},
        {"dictionary size beyond 4 GiB", [](Bytes& s) { s[kLzma2Properties] = 41; }, true, ZipBadData},
        {"dictionary of 4 GiB", [](Bytes& s) { s[kLzma2Properties] = 40; }, true, ZipMemoryLimit},
        {"dictionary of 384 MiB", [](Bytes& s) { s[kLzma2Properties] = 33; }, true, ZipMemoryLimit},
        {"chunk control 3", [](Bytes& s) { s[kChunk] = 3; }, false, ZipBadData},
        {"first chunk keeps the dictionary", [](Bytes& s) { s[kChunk] = static_cast<char>(0xC0); }, false, ZipBadData},
        {"properties lc + lp above 4", [](Bytes& s) { s[kChunkData - 1] = 3 + 9 * 2; }, false, ZipBadData},
        {"chunk's compressed size", [](Bytes& s) { s[kChunkData - 2] = 0x2D; }, false, ZipBadData},
        {"damaged LZMA data", [](Bytes& s) { s[kChunkData + 20] ^= 0x40; }, false, ZipBadData},
        {"check", [](Bytes& s) { s[kCheck] ^= 1; }, false, ZipBadData},
        {"index CRC", [](Bytes& s) { s[kIndexCrc] ^= 1; }, false, ZipBadData},
        {"index record", [](Bytes& s) { s[kIndexRecord + 1] = 0x5D; }, true, ZipBadData},
        {"index padding", [](Bytes& s) { s[kIndexCrc - 1] = 1; }, true, ZipBadData},
        {"backward size", [](Bytes& s) { s[kBackwardSize] = 3; }, true, ZipBadData},
        {"footer flags", [](Bytes& s) { s[kFooterFlags + 1] = 4; }, true, ZipBadData},
        {"footer magic", [](Bytes& s) { s[kFooterFlags + 3] = 'Y'; }, false, ZipBadData},
        {"garbage after the stream", [](Bytes& s) { s += "abcd"; }, false, ZipBadData},
        {"padding of two bytes", [](Bytes& s) { s += Bytes(2, '\0'); }, false, ZipBadData},
        {"a second stream cut short", [](Bytes& s) { s += kXz.substr(0, 50); }, false, ZipReadError},
    };
    for (const auto& c : cases) {
        Bytes stream = kXz;
        c.change(stream);
        if (c.fixCrcs)
            FixCrcs(stream);
        EXPECT_EQ(Decode(Unxz, stream, 990).result, c.code) << c.fault;
    }
    EXPECT_EQ(Decode(Unxz, kXz + Bytes(8, '\0') + kXz, 1980).output, kPlain + kPlain) << "padding, then a stream";
}

TEST(Lzma, LzmaFaults)
{
    const auto withHeader = [](const std::string& header) { return FromHex(header) + kLzmaRaw; };
    const struct {
        const char* fault;
        Bytes entry;
        int64_t size;
        uint16_t flags;
        int32_t code;
    } cases[] = {
        {"properties size 4", withHeader("090404005d00000100"), 990, kEndMarkerFlag, ZipBadData},
        {"properties byte 225", withHeader("09040500e100000100"), 990, kEndMarkerFlag, ZipBadData},
        {"dictionary of 4 GiB - 1", withHeader("090405005dffffffff"), 0xFFFFFFFF, kEndMarkerFlag, ZipMemoryLimit},
        {"first range byte not 0", FromHex("090405005d00000100") + "\x01" + kLzmaRaw.substr(1), 990, kEndMarkerFlag,
            ZipBadData},
        {"no marker and no size", kLzmaEntry, kSizeUnknown, kFlagDescriptor, ZipBadData},
        {"marker before the size", kLzmaEntry, 991, kEndMarkerFlag, ZipBadData},
        {"no marker at the size", kLzmaEntry, 989, kEndMarkerFlag, ZipBadData},
        {"data after the size without a flagged marker", kLzmaEntry, 989, 0, ZipBadData},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(Unlzma, c.entry, c.size, c.flags).result, c.code) << c.fault;
}

// Input that ends anywhere before the stream does is data cut short.
TEST(Lzma, InputCutShortAnywhereIsAReadError)
{
    for (size_t cut = 0; cut < kXz.size(); ++cut) {
        MemoryInput input(kXz.substr(0, cut));
        EXPECT_EQ(RunDecoder(Unxz, input, static_cast<int64_t>(cut), 990).result, ZipReadError) << cut;
    }
    for (size_t cut = 0; cut < kLzmaEntry.size(); ++cut) {
        MemoryInput input(kLzmaEntry.substr(0, cut));
        EXPECT_EQ(RunDecoder(Unlzma, input, kSizeUnknown, 990, kEndMarkerFlag).result, ZipReadError) << cut;
    }
}

// The compressed data of each entry of an archive without data descriptors, with its method and size.
struct StoredEntry {
    uint16_t method;
    uint16_t flags;
    Bytes data;
    int64_t size;
};
std::vector<StoredEntry> EntriesOf(const Bytes& archive)
{
    const auto u16 = [&](size_t at) { return uint16_t(uint8_t(archive[at]) | uint8_t(archive[at + 1]) << 8); };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    std::vector<StoredEntry> entries;
    for (size_t at = 0; u32(at) == 0x04034B50;) {
        const size_t data = at + 30 + u16(at + 26) + u16(at + 28);
        entries.push_back({u16(at + 8), u16(at + 6), archive.substr(data, u32(at + 18)), int64_t{u32(at + 22)}});
        at = data + u32(at + 18);
    }
    return entries;
}

// Reads of 1 and 7 bytes put the end of the input buffer at every point of
// the headers, chunks and checks; the result is the same.
TEST(Lzma, InputFedInSmallStepsDecodesTheSame)
{
    for (const char* archive : {"lzma-7z.zip", "lzma-python.zip", "xz.zip"}) {
        for (const StoredEntry& entry : EntriesOf(ReadFile(LzmaFixture(archive)))) {
            const auto decoder = entry.method == 14 ? Unlzma : Unxz;
            const Decoded whole = Decode(decoder, entry.data, entry.size, entry.flags);
            ASSERT_EQ(whole.result, ZipOk) << archive;
            for (const size_t step : {1, 7}) {
                const Decoded stepped = Decode(decoder, entry.data, entry.size, entry.flags, -1, step);
                EXPECT_EQ(stepped.result, ZipOk) << archive << " step " << step;
                EXPECT_EQ(stepped.output, whole.output) << archive << " step " << step;
            }
            EXPECT_LE(*std::max_element(whole.writes.begin(), whole.writes.end()), WindowSize);
        }
    }
}

// The archives of tests/fixtures/lzma (README.md there says how each was
// made) come out with the content of the files the tools packed; the
// extraction checks each entry's CRC-32 as well.
TEST(Lzma, ArchivesOfRealToolsComeOutExactly)
{
    const std::map<std::string, std::string> sources = {{"text.txt", kTextHash}, {"mixed.bin", kMixedHash}};
    const std::map<std::string, std::string> xzEntries = {{"xz-0.out", kTextHash}, {"xz-9e.out", kMixedHash},
        {"check-none.out", kTextHash}, {"check-crc32.out", kTextHash}, {"check-crc64.out", kMixedHash},
        {"check-sha256.out", kMixedHash}, {"blocks.out", kTextHash}, {"blocks-sized.out", kTextHash},
        {"streams.out", kTextHash}, {"dict-4k.out", kMixedHash}, {"delta.out", kMixedHash}};
    const struct {
        const char* archive;
        std::map<std::string, std::string> files;
    } cases[] = {{"lzma-7z.zip", sources}, {"lzma-7z-eos-16k.zip", sources}, {"lzma-python.zip", sources},
        {"xz.zip", xzEntries}};
    for (const auto& c : cases) {
        ScratchDir scratch;
        ReportLog log;
        const int32_t count = ExtractArchive(
            LzmaFixture(c.archive).c_str(), scratch.Sub("out").c_str(), "*.*", ReportLog::Routine, nullptr);
        EXPECT_EQ(count, int32_t(c.files.size())) << c.archive;
        for (const auto& [name, hash] : c.files)
            EXPECT_EQ(Sha256Hex(ReadFile(scratch.Path() / "out" / name)), hash) << c.archive << ": " << name;
    }
}

TEST(Lzma, AnXzFilterNotDecodedFailsItsEntry)
{
    ScratchDir scratch;
    ReportLog log;
    EXPECT_EQ(ExtractArchive(LzmaFixture("xz-bcj-x86.zip").c_str(), scratch.Sub("out").c_str(), "*.*",
                  ReportLog::Routine, nullptr),
        0);
    ASSERT_FALSE(log.lines.empty());
    const auto failed = std::find_if(
        log.lines.begin(), log.lines.end(), [](const ReportLine& line) { return line.status == RepEntryFailed; });
    ASSERT_NE(failed, log.lines.end());
    EXPECT_EQ(failed->value, ZipUnsupported);
    EXPECT_FALSE(fs::exists(scratch.Path() / "out" / "bcj-x86.out"));
}

// Entries of both methods among deflated ones: each comes out, whatever the
// methods around it.
TEST(Lzma, EntriesAmongDeflatedOnesComeOut)
{
    ZipItem lzma{"b/lzma.txt", kPlain};
    lzma.method = 14;
    lzma.flags = kEndMarkerFlag;
    lzma.packed = kLzmaEntry;
    ZipItem xz{"xz.txt", kPlain};
    xz.method = 95;
    xz.packed = kXz;
    ScratchDir scratch;
    WriteFile(scratch.Path() / "a.zip",
        BuildZip({DeflatedInStoredBlock("a.txt", "first"), lzma, DeflatedInStoredBlock("c.txt", "middle"), xz,
            DeflatedInStoredBlock("d.txt", "last")}));
    ReportLog log;
    EXPECT_EQ(ExtractArchive(scratch.Sub("a.zip").c_str(), scratch.Sub("out").c_str(), "*.*", ReportLog::Routine,
                  nullptr),
        5);
    EXPECT_EQ(ReadFile(scratch.Path() / "out" / "b" / "lzma.txt"), kPlain);
    EXPECT_EQ(ReadFile(scratch.Path() / "out" / "xz.txt"), kPlain);
    EXPECT_EQ(ReadFile(scratch.Path() / "out" / "d.txt"), "last");
}

// 16 MiB of zeros from less than one block of input: the input's percentage
// stands still after the first refill, and Escape still stops the entry.
TEST(Lzma, EscapeStopsAStreamThatGivesMuchFromLittleInput)
{
    static FakeUi* ui = nullptr;
    static int64_t written = 0;
    for (const char* archive : {"lzma-zeros.zip", "xz-zeros.zip"}) {
        ScratchDir scratch;
        FakeUi fakeUi;
        ui = &fakeUi;
        written = 0;
        ReportLog log;
        log.onReport = [](int32_t value, TZipReport* report) {
            if (report->Status == RepEntryWrite) {
                written += value;
                ui->keyDown = 27; // pressed once the first piece is out
            }
        };
        EXPECT_EQ(ExtractArchive(
                      LzmaFixture(archive).c_str(), scratch.Sub("out").c_str(), "*.*", ReportLog::Routine, nullptr),
            ZipAborted)
            << archive;
        EXPECT_LE(written, int64_t{2} << 20) << archive;
        EXPECT_FALSE(fs::exists(scratch.Path() / "out" / "zeros.bin")) << archive;
    }
}

// The check value of the catalogues ("123456789"), and the same register
// by every way over every length and alignment around the folding's steps.
TEST(Lzma, Crc64WaysAgree)
{
    const auto bytes = [](const Bytes& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
    EXPECT_EQ(~Crc64Update(~uint64_t{0}, bytes("123456789"), 9), 0x995DC9BBDF1939FAull);
    Bytes data;
    for (int i = 0; i < 700; ++i)
        data.push_back(static_cast<char>(i * 2654435761u >> 13));
    for (const Crc64Way way : {Crc64Way::Tables, Crc64Way::Clmul}) {
        if (!Crc64WayAvailable(way))
            continue;
        for (size_t offset = 0; offset < 8; ++offset)
            for (size_t length = 0; length + offset <= data.size(); length += 13) {
                const uint64_t expected = Crc64UpdateWay(Crc64Way::Tables, 0x0123456789ABCDEFull, bytes(data) + offset, length);
                EXPECT_EQ(Crc64UpdateWay(way, 0x0123456789ABCDEFull, bytes(data) + offset, length), expected)
                    << offset << " " << length;
            }
    }
}

} // namespace
