#pragma once
// Test support: a zip archive of stored (uncompressed) entries, each with a Unix mode in its
// external attributes, written by hand so that the tests control every byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvane::updates::testing {

struct ZipEntry {
    std::string name;
    std::vector<std::uint8_t> data;
    std::uint32_t mode;  // e.g. 0100755 for an executable file, 0100644 for a plain one
};

inline std::uint32_t crc32_of(const std::vector<std::uint8_t>& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::vector<std::uint8_t> stored_zip(const std::vector<ZipEntry>& entries) {
    std::vector<std::uint8_t> out;
    const auto u16 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    const auto u32 = [&u16](std::vector<std::uint8_t>& v, std::uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    std::vector<std::uint8_t> central;
    for (const ZipEntry& entry : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32_of(entry.data);
        const auto size = static_cast<std::uint32_t>(entry.data.size());
        const auto name_length = static_cast<std::uint32_t>(entry.name.size());
        u32(out, 0x04034b50);
        u16(out, 20);  // version needed
        u16(out, 0);   // flags
        u16(out, 0);   // stored
        u16(out, 0);   // time
        u16(out, 0x21);  // date 1980-01-01
        u32(out, crc);
        u32(out, size);
        u32(out, size);
        u16(out, name_length);
        u16(out, 0);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), entry.data.begin(), entry.data.end());

        u32(central, 0x02014b50);
        u16(central, (3u << 8) | 20);  // made by Unix
        u16(central, 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, size);
        u32(central, size);
        u16(central, name_length);
        u16(central, 0);  // extra
        u16(central, 0);  // comment
        u16(central, 0);  // disk
        u16(central, 0);  // internal attributes
        u32(central, entry.mode << 16);
        u32(central, offset);
        central.insert(central.end(), entry.name.begin(), entry.name.end());
    }
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u32(out, static_cast<std::uint32_t>(central.size()));
    u32(out, central_offset);
    u16(out, 0);
    return out;
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace talvane::updates::testing
