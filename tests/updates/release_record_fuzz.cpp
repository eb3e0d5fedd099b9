// libFuzzer target: the release-record reader on any bytes (scripts/fuzz-updates).
#include <cstddef>
#include <cstdint>
#include <span>

#include "updates/release_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = talvane::updates::parse_json_document(std::span(data, size));
    if (document) {
        const auto record = talvane::updates::read_release_record(*document);
        if (record) {
            static constexpr std::string_view kKeys[] = {"linux-x86_64-zip", "linux-x86_64"};
            static_cast<void>(talvane::updates::find_platform_entry(*record, kKeys));
        }
    }
    return 0;
}
