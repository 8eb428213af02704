#pragma once
// ZIP archives written by the tests from the format description, entry by
// entry: stored data, with the flags and the method each entry is given.
#include "Crc32.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

// An entry of ZipOf: its data stored as it is under the method given (a
// method other than 0 makes an entry the extraction refuses), with the
// general-purpose flags given (bit 0: encrypted; bit 11: the name is UTF-8).
struct ZipEntrySpec {
    std::string name;
    std::string data;
    uint16_t flags = 0;
    uint16_t method = 0;
};

// A ZIP archive written from the format description.
inline std::string ZipOf(const std::vector<ZipEntrySpec>& entries)
{
    std::string archive;
    std::string directory;
    const auto put16 = [](std::string& out, uint32_t value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    };
    const auto put32 = [&](std::string& out, uint32_t value) {
        put16(out, value & 0xFFFF);
        put16(out, value >> 16);
    };
    for (const auto& [name, data, flags, method] : entries) {
        const uint32_t crc
            = Crc32Update(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(data.data()), data.size()) ^ 0xFFFFFFFF;
        const auto size = static_cast<uint32_t>(data.size());
        const auto offset = static_cast<uint32_t>(archive.size());
        put32(archive, 0x04034b50);
        put16(archive, 10); // version needed
        put16(archive, flags);
        put16(archive, method);
        put16(archive, 0); // time
        put16(archive, 0x21); // 1980-01-01
        put32(archive, crc);
        put32(archive, size);
        put32(archive, size);
        put16(archive, static_cast<uint32_t>(name.size()));
        put16(archive, 0);
        archive += name + data;
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 10);
        put16(directory, flags);
        put16(directory, method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<uint32_t>(name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, FILE_ATTRIBUTE_ARCHIVE);
        put32(directory, offset);
        directory += name;
    }
    const auto directoryOffset = static_cast<uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<uint32_t>(entries.size()));
    put16(archive, static_cast<uint32_t>(entries.size()));
    put32(archive, static_cast<uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

// A ZIP archive of stored entries, each with the general-purpose flags given.
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries, uint16_t flags = 0)
{
    std::vector<ZipEntrySpec> specs;
    for (const auto& [name, data] : entries)
        specs.push_back({name, data, flags, 0});
    return ZipOf(specs);
}
