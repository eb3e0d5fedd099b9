#pragma once
// The release record that an update endpoint answers, and the JSON reading under it. Pure
// functions, any thread.
//
// Keys that are not listed are ignored. A listed key written twice makes the record invalid: the
// record's own keys, a platform key inside `platforms`, and `url` or `signature` inside a
// platform entry. A listed key whose value is null counts as absent.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "context/semantic_version.h"

namespace talvane::updates {

struct PlatformEntry {
    std::string url;        // absolute URL of the package
    std::string signature;  // base64 of a minisign signature file
    friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

struct ReleaseRecord {
    context::SemanticVersion version;  // from `version` or `name`, leading "v"s dropped
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // With `platforms`, its entries; without, the top-level `url` and `signature` serve every
    // platform key.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<PlatformEntry> any_platform;
};

// A JSON text read with every duplicated object key noted, by its path of object keys from the
// root (a path through an array holds "[]" for each array).
struct JsonDocument {
    nlohmann::json value;
    std::vector<std::vector<std::string>> duplicate_keys;
};

// Fails when the bytes are not one JSON text (bad syntax, invalid UTF-8, trailing bytes).
[[nodiscard]] Result<JsonDocument> parse_json_document(std::span<const std::uint8_t> bytes);

// Fails with a text that says what is wrong with the record.
[[nodiscard]] Result<ReleaseRecord> read_release_record(const JsonDocument& document);

// The entry for the first of `keys` that the record holds (any key for a record without
// `platforms`), or nothing.
[[nodiscard]] std::optional<PlatformEntry> find_platform_entry(const ReleaseRecord& record,
                                                              std::span<const std::string_view> keys);

}  // namespace talvane::updates
