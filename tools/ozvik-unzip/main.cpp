// Command-line front of the ZIP extraction unit, for scripts, benchmarks and
// looking at an archive by hand.
//   ozvik-unzip ARCHIVE TARGETDIR [PATTERN]   extract (pattern "*.*" by default)
//   ozvik-unzip --sizes ARCHIVE               print the uncompressed and compressed totals
// Extraction prints one line per report: status, value, name; and for each
// entry that failed or was renamed a line in words:
//   failed: NAME: REASON
//   renamed: NAME -> NAME AS CREATED
// The exit code is 0 when the result is not negative and no entry failed.
#include "Unzip.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool g_entryFailed = false;
std::string g_entryName; // as the archive gives it

void PrintReport(int32_t value, TZipReport* report)
{
    if (report->Status == RepEntryFailed || value == ZipSerious)
        g_entryFailed = true;
    std::printf("%" PRId32 " %" PRId32 " %s\n", report->Status, value, report->Name);
    if (report->Status == RepEntryStart)
        g_entryName = report->Name;
    if (report->Status == RepEntryRenamed)
        std::printf("renamed: %s -> %s\n", g_entryName.c_str(), report->Name);
    if (report->Status == RepEntryFailed)
        std::printf("failed: %s: %s\n", g_entryName.c_str(), EntryFailureText(value, report->Method).c_str());
}

int Usage()
{
    std::fprintf(stderr, "usage: ozvik-unzip ARCHIVE TARGETDIR [PATTERN]\n       ozvik-unzip --sizes ARCHIVE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--sizes") == 0) {
        int64_t packed = 0;
        const int64_t unpacked = ArchiveSizes(argv[2], packed);
        std::printf("%" PRId64 " %" PRId64 "\n", unpacked, packed);
        return 0;
    }
    if (argc < 3 || argc > 4)
        return Usage();
    const int32_t result = ExtractArchive(argv[1], argv[2], argc == 4 ? argv[3] : "*.*", PrintReport, nullptr);
    std::printf("result %" PRId32 "\n", result);
    return result >= 0 && !g_entryFailed ? 0 : 1;
}
