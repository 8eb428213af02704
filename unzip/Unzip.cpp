#include "Unzip.h"

#include "ZipUnit.h"
#include "ZipWalker.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

constexpr int32_t kEscapeKey = 27; // VK_ESCAPE
constexpr uint16_t kMethodSkipped = 9;
// The pattern and the name are compared in their first 255 characters.
constexpr size_t kCompareLength = 255;

// Marks an ExtractArchive run as active for its whole call, however it ends.
class RunScope {
public:
    explicit RunScope(ZipUnit& unit)
        : m_unit(unit)
    {
        m_unit.runActive = true;
    }
    ~RunScope() { m_unit.runActive = false; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    ZipUnit& m_unit;
};

// Installs the run's report routine as the unit's current one for the entry
// loop; none again afterwards.
class ReportScope {
public:
    ReportScope(ZipUnit& unit, TReportRoutine routine)
        : m_unit(unit)
    {
        m_unit.currentReport = routine;
    }
    ~ReportScope() { m_unit.currentReport = nullptr; }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

private:
    ZipUnit& m_unit;
};

void CopyName(char (&target)[kZipPathSize], const char* text)
{
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(kZipPathSize - 1));
    std::memcpy(target, text, length);
    target[length] = '\0';
}

uint8_t Saving(int64_t packed, int64_t unpacked)
{
    return static_cast<uint8_t>(SavedPercent(packed, unpacked));
}

// Pattern matching as a recursion over (name position, pattern position).
// Each pair is decided once: the pairs already found not to match are
// remembered, so a pattern with many stars costs at most 256 x 256 steps
// instead of growing exponentially with the number of stars.
class PatternMatcher {
public:
    PatternMatcher(const char* pattern, const char* name)
        : m_pattern(pattern, std::min(std::strlen(pattern), kCompareLength))
        , m_name(name, std::min(std::strlen(name), kCompareLength))
    { }

    bool Matches(size_t n, size_t p)
    {
        const size_t key = n * (kCompareLength + 1) + p;
        if (m_failed.test(key))
            return false;
        const bool result = Step(n, p);
        if (!result)
            m_failed.set(key);
        return result;
    }

private:
    bool Step(size_t n, size_t p)
    {
        if (m_pattern.size() - p == 1 && m_pattern[p] == '*')
            return true;
        if (n == m_name.size())
            return p == m_pattern.size();
        if (p == m_pattern.size())
            return false;
        if (m_pattern[p] == '*')
            return Matches(n, p + 1) || Matches(n + 1, p);
        if (m_pattern[p] != '?' && m_pattern[p] != m_name[n])
            return false;
        return Matches(n + 1, p + 1);
    }

    std::string m_pattern;
    std::string m_name;
    std::bitset<(kCompareLength + 1) * (kCompareLength + 1)> m_failed;
};

// A path of a run as the reports show it (the caller's code page) and as it
// is used (UTF-8).
struct RunPath {
    std::string shown;
    std::string utf8;
};

// One run of ExtractArchive over an open directory walk.
class ArchiveRun {
public:
    ArchiveRun(TZipReport& record, const RunPath& archive, const RunPath& target, const char* pattern,
        TReportRoutine report, TQuestionRoutine question)
        : m_record(record)
        , m_archive(archive)
        , m_target(target)
        , m_pattern(pattern)
        , m_report(report ? report : EmptyReport)
        , m_question(question)
        , m_folder(OpenTarget(target.utf8.c_str()))
    { }

    int32_t Run(TZipEntry& entry)
    {
        int32_t count = 0;
        do {
            if (!MatchesPattern(m_pattern, entry.Name))
                continue;
            const int32_t result = HandleEntry(entry);
            if (result == ZipOk) {
                ++count;
                Report(RepEntryDone, RepEntryDone);
                continue;
            }
            m_record.Status = RepEntryFailed;
            if (!FailsItsEntryAlone(result)) {
                m_record.Status = result;
                m_report(ZipSerious, &m_record);
                CloseEntries(entry);
                return result;
            }
            m_report(result, &m_record);
        } while (NextEntry(entry) == ZipOk);
        CloseEntries(entry);
        ReportRunDone();
        return count;
    }

private:
    // What is wrong with one entry (its data, its method, its name, its
    // output) costs that entry only: a damaged or encrypted entry placed first
    // must not keep the rest of the archive from being unpacked (and scanned).
    // The abort key, a busy unit and an archive that can no longer be opened
    // end the run.
    static bool FailsItsEntryAlone(int32_t result)
    {
        return result == ZipCrcError || result == ZipWriteError || result == ZipReadError || result == ZipBadData
            || result == ZipUnsupported || result == ZipEncrypted || result == ZipMemoryLimit;
    }

    // A path as a key that compares as Windows compares names: ASCII letters
    // in one case, '/' as '\', repeated separators as one.
    static std::string PathKey(const std::string& path)
    {
        std::string key;
        for (char c : path) {
            c = c == '/' ? '\\' : c;
            if (c == '\\' && !key.empty() && key.back() == '\\')
                continue;
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return key;
    }

    // A folder, or a file that another entry of this run created.
    bool Taken(const std::string& path) const
    {
        return ZipSystem::DirectoryExists(path.c_str())
            || (ZipSystem::FileExists(path.c_str()) && m_created.count(PathKey(path)) > 0);
    }

    // A renamed file never takes the place of a folder or of a file another
    // entry of this run created: it gets the first free of "name_1.ext",
    // "name_2.ext", ..., as 7-Zip numbers. (A file there before the run is
    // asked about or replaced, as for any name.) The numbers a name has used
    // are remembered, so that many entries of one renamed name cost one look
    // each.
    std::string FreePath(const std::string& path)
    {
        if (!Taken(path))
            return path;
        const size_t nameStart = path.find_last_of('\\') + 1;
        size_t extension = path.find_last_of('.');
        if (extension == std::string::npos || extension <= nameStart)
            extension = path.size();
        int& number = m_numbers[path];
        std::string numbered;
        do
            numbered = path.substr(0, extension) + "_" + std::to_string(++number) + path.substr(extension);
        while (Taken(numbered));
        return numbered;
    }

    void Report(int32_t status, int32_t value)
    {
        m_record.Status = status;
        m_report(value, &m_record);
    }

    // Extracts or skips one matching entry: ZipOk, or the failure's code.
    int32_t HandleEntry(const TZipEntry& entry)
    {
        m_unpackedSum = AddSizes(m_unpackedSum, entry.UnpackedSize);
        m_packedSum = AddSizes(m_packedSum, entry.PackedSize);
        const std::string& name = entry.Utf8Name;
        m_record.IsDirectory = !name.empty() && (name.back() == '\\' || name.back() == '/');
        m_record.DosTime = entry.DosTime;
        m_record.UnpackedSize = entry.UnpackedSize;
        m_record.PackedSize = entry.PackedSize;
        m_record.Method = entry.Method;
        m_record.Attributes = entry.Attributes;
        CopyName(m_record.Name, (m_target.shown + entry.Name).c_str());
        m_record.Saving = Saving(entry.PackedSize, entry.UnpackedSize);
        Report(RepEntryStart, RepEntryStart);

        // A name that would leave the target or that Windows cannot hold is
        // created under a safe one inside it, so its content is still
        // unpacked (and scanned).
        const std::string safeName = SafeEntryName(name);
        std::string outputPath = m_target.utf8 + safeName;
        if (entry.NameFault != ZipOk || safeName != name) {
            if (!m_record.IsDirectory)
                outputPath = FreePath(outputPath);
            const std::string created = outputPath.substr(m_target.utf8.size());
            CopyName(m_record.Name, (m_target.shown + ZipSystem::Utf8ToSystemCodePageForDisplay(created)).c_str());
            Report(RepEntryRenamed, 0);
            if (safeName.empty())
                return ZipOk; // a folder entry that names the target itself
        }
        if (m_question && ZipSystem::FileExists(outputPath.c_str()) && !m_question(&m_record)) {
            m_record.Method = kMethodSkipped;
            Report(RepEntryWrite, static_cast<int32_t>(entry.UnpackedSize));
            return ZipOk;
        }
        // A file there already, read-only or not, is replaced by a new one;
        // the entry's attributes are set on what it extracted.
        const int32_t result = ExtractEntry(m_folder, m_archive.utf8.c_str(), outputPath.c_str(),
            entry.LocalHeaderOffset, kEscapeKey, &entry, &m_extents);
        if (result == ZipOk)
            m_created.insert(PathKey(outputPath));
        return result;
    }

    void ReportRunDone()
    {
        CopyName(m_record.Name, m_archive.shown.c_str());
        m_record.DosTime = 0xFFFFFFFFu;
        m_record.Attributes = -1;
        m_record.Method = 0;
        m_record.UnpackedSize = m_unpackedSum;
        m_record.PackedSize = m_packedSum;
        m_record.Saving = Saving(m_packedSum, m_unpackedSum);
        Report(RepRunDone, RepRunDone);
    }

    TZipReport& m_record;
    const RunPath& m_archive;
    const RunPath& m_target;
    const char* m_pattern;
    TReportRoutine m_report;
    TQuestionRoutine m_question;
    int64_t m_unpackedSum = 0;
    int64_t m_packedSum = 0;
    ArchiveExtents m_extents; // what the entries extracted so far were read from
    std::set<std::string> m_created; // PathKey of what each entry created
    std::map<std::string, int> m_numbers; // renamed file path -> the last number it took
    const ZipTarget m_folder; // held for the run: everything is created through it
};

} // namespace

int32_t ExtractArchive(const char* archivePath, const char* targetDir, const char* pattern, TReportRoutine report,
    TQuestionRoutine question)
{
    ZipUnit& unit = TheZipUnit();
    if (unit.runActive)
        return ZipBusy;
    if (!archivePath || !*archivePath || !targetDir || !*targetDir)
        return ZipMissingArgument;
    const RunScope run(unit);

    RunPath archive{archivePath, {}};
    RunPath target{targetDir, {}};
    std::replace(target.shown.begin(), target.shown.end(), '/', '\\');
    if (target.shown.back() != '\\')
        target.shown += '\\';
    if (!ZipSystem::SystemCodePageToUtf8(archive.shown, archive.utf8)
        || !ZipSystem::SystemCodePageToUtf8(target.shown, target.utf8))
        return ZipMissingArgument;
    if (!IsArchiveFile(archive.utf8.c_str()))
        return ZipNotArchive;

    TZipReport& record = unit.report;
    record = TZipReport{};
    TZipEntry entry;
    if (FirstEntry(archive.utf8.c_str(), entry) != ZipOk)
        return ZipNoDirectory;
    if (report) {
        record.IsDirectory = 0;
        CopyName(record.Name, archivePath);
        int64_t packedTotal = 0; // the record is packed: no reference to its fields
        record.UnpackedSize = ArchiveSizes(archivePath, packedTotal);
        record.PackedSize = packedTotal;
        record.Saving = Saving(record.PackedSize, record.UnpackedSize);
        record.Status = RepRunStart;
        report(RepRunStart, &record);
    }
    const ReportScope reporting(unit, report ? report : EmptyReport);
    return ArchiveRun(record, archive, target, pattern ? pattern : "", report, question).Run(entry);
}

int64_t ArchiveSizes(const char* archivePath, int64_t& packedTotal)
{
    packedTotal = 0;
    std::string archive;
    if (!archivePath || !*archivePath || !ZipSystem::SystemCodePageToUtf8(archivePath, archive))
        return 0;
    int64_t fileSize = 0;
    {
        ZipFile file = ZipFile::OpenRead(archive.c_str());
        if (!file.IsOpen())
            return 0;
        fileSize = std::max<int64_t>(file.Size(), 0);
    }
    packedTotal = fileSize;
    if (!IsArchiveFile(archive.c_str()))
        return fileSize;
    // An archive whose directory cannot be read has no compressed total; the
    // file's size still serves as the caller's progress denominator.
    packedTotal = 0;
    TZipEntry entry;
    if (FirstEntry(archive.c_str(), entry) != ZipOk)
        return fileSize;
    int64_t unpackedTotal = 0;
    do {
        unpackedTotal = AddSizes(unpackedTotal, entry.UnpackedSize);
        packedTotal = AddSizes(packedTotal, entry.PackedSize);
    } while (NextEntry(entry) == ZipOk);
    CloseEntries(entry);
    return unpackedTotal;
}

bool MatchesPattern(const char* pattern, const char* name)
{
    if (!*pattern || std::strcmp(pattern, "*.*") == 0)
        return true;
    return PatternMatcher(pattern, name).Matches(0, 0);
}

int32_t SavedPercent(int64_t packed, int64_t unpacked)
{
    // Sizes above 21474836 are divided by 100 first, as when they had to keep
    // packed x 100 within 32 bits: the 32-bit results stay what they were.
    // Sizes from ZIP64 headers (at most 2^61) keep it within 64 bits.
    int64_t p = packed;
    int64_t u = unpacked;
    if (p > 21474836) {
        p /= 100;
        u /= 100;
    }
    if (u == 0)
        return 0;
    return static_cast<int32_t>(std::max<int64_t>(100 - p * 100 / u, INT32_MIN));
}
