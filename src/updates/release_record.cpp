#include "updates/release_record.h"

#include <algorithm>
#include <set>
#include <utility>

#include "updates/release_version.h"
#include "updates/rfc3339.h"
#include "url/url.h"

namespace talvane::updates {
namespace {

constexpr std::string_view kArrayStep = "[]";

// Builds the DOM like nlohmann's own parser, and notes every key that an object repeats.
class DuplicateNotingBuilder {
public:
    explicit DuplicateNotingBuilder(JsonDocument& document) : m_document(document) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(nlohmann::json::number_integer_t value) { return put(value); }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) { return put(value); }
    bool number_float(nlohmann::json::number_float_t value, const std::string&) { return put(value); }
    bool string(std::string& value) { return put(std::move(value)); }
    bool binary(nlohmann::json::binary_t& value) { return put(std::move(value)); }

    bool start_object(std::size_t) {
        nlohmann::json* object = place(nlohmann::json::object());
        m_open.push_back(Open{object, {}, {}});
        return true;
    }
    bool key(std::string& key) {
        Open& open = m_open.back();
        if (!open.seen.insert(key).second) {
            std::vector<std::string> path = current_path();
            path.push_back(key);
            m_document.duplicate_keys.push_back(std::move(path));
        }
        open.key = std::move(key);
        return true;
    }
    bool end_object() {
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        nlohmann::json* array = place(nlohmann::json::array());
        m_open.push_back(Open{array, {}, {}});
        return true;
    }
    bool end_array() {
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
        m_error = error.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    struct Open {
        nlohmann::json* container;
        std::string key;
        std::set<std::string> seen;
    };

    template <typename Value>
    bool put(Value&& value) {
        place(nlohmann::json(std::forward<Value>(value)));
        return true;
    }

    // Stores the value where the text puts it and answers where it now lives. A repeated key's
    // later value replaces the earlier one (the record is refused in that case anyway).
    nlohmann::json* place(nlohmann::json value) {
        if (m_open.empty()) {
            m_document.value = std::move(value);
            return &m_document.value;
        }
        Open& open = m_open.back();
        if (open.container->is_array()) {
            open.container->push_back(std::move(value));
            return &open.container->back();
        }
        nlohmann::json& slot = (*open.container)[open.key];
        slot = std::move(value);
        return &slot;
    }

    std::vector<std::string> current_path() const {
        std::vector<std::string> path;
        // The root has no key; every object below it is reached by its parent's current key.
        for (std::size_t i = 0; i + 1 < m_open.size(); ++i) {
            path.push_back(m_open[i].container->is_array() ? std::string(kArrayStep) : m_open[i].key);
        }
        return path;
    }

    JsonDocument& m_document;
    std::vector<Open> m_open;
    std::string m_error;
};

bool is_duplicate(const JsonDocument& document, std::initializer_list<std::string_view> path) {
    return std::any_of(document.duplicate_keys.begin(), document.duplicate_keys.end(),
                       [&](const std::vector<std::string>& duplicate) {
                           return std::equal(duplicate.begin(), duplicate.end(), path.begin(), path.end());
                       });
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

bool is_absolute_url(const std::string& text) { return url::Url::parse(text).has_value(); }

Result<PlatformEntry> read_entry(const nlohmann::json& url, const nlohmann::json& signature, std::string_view where) {
    if (!url.is_string() || !is_absolute_url(url.get_ref<const std::string&>())) {
        return make_error(std::string(where) + "`url` is not an absolute URL");
    }
    if (!signature.is_string()) {
        return make_error(std::string(where) + "`signature` is not a string");
    }
    return PlatformEntry{url.get<std::string>(), signature.get<std::string>()};
}

Result<std::map<std::string, PlatformEntry>> read_platforms(const JsonDocument& document,
                                                            const nlohmann::json& platforms) {
    if (!platforms.is_object()) {
        return make_error("release record: `platforms` is not an object");
    }
    std::map<std::string, PlatformEntry> entries;
    for (const auto& [key, entry] : platforms.items()) {
        const std::string where = "release record: platform entry \"" + key + "\": ";
        if (is_duplicate(document, {"platforms", key})) {
            return make_error(where + "written twice");
        }
        if (!entry.is_object()) {
            return make_error(where + "not an object");
        }
        for (const std::string_view field : {"url", "signature"}) {
            if (is_duplicate(document, {"platforms", key, field})) {
                return make_error(where + "`" + std::string(field) + "` written twice");
            }
        }
        const nlohmann::json* url = member(entry, "url");
        const nlohmann::json* signature = member(entry, "signature");
        if (url == nullptr || signature == nullptr) {
            return make_error(where + "lacks `url` or `signature`");
        }
        auto read = read_entry(*url, *signature, where);
        if (!read) return make_error(read.error());
        entries.emplace(key, std::move(read).value());
    }
    return entries;
}

}  // namespace

Result<JsonDocument> parse_json_document(std::span<const std::uint8_t> bytes) {
    JsonDocument document;
    DuplicateNotingBuilder builder(document);
    const bool parsed = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder,
                                                  nlohmann::json::input_format_t::json, true, false);
    if (!parsed) {
        return make_error("the response is not JSON: " + builder.error());
    }
    return document;
}

Result<ReleaseRecord> read_release_record(const JsonDocument& document) {
    const nlohmann::json& root = document.value;
    if (!root.is_object()) {
        return make_error("release record: not a JSON object");
    }
    for (const std::string_view key : {"version", "name", "notes", "pub_date", "platforms", "url", "signature"}) {
        if (is_duplicate(document, {key})) {
            return make_error("release record: `" + std::string(key) + "` written twice");
        }
    }

    ReleaseRecord record;
    const nlohmann::json* version = member(root, "version");
    const nlohmann::json* name = member(root, "name");
    if (version != nullptr && name != nullptr) {
        return make_error("release record: both `version` and `name`");
    }
    if (version == nullptr) version = name;
    if (version == nullptr) {
        return make_error("release record: no `version`");
    }
    if (!version->is_string()) {
        return make_error("release record: `version` is not a string");
    }
    auto parsed_version = parse_release_version(version->get_ref<const std::string&>());
    if (!parsed_version) {
        return make_error("release record: " + parsed_version.error());
    }
    record.version = std::move(parsed_version).value();

    if (const nlohmann::json* notes = member(root, "notes")) {
        if (!notes->is_string()) return make_error("release record: `notes` is not a string");
        record.notes = notes->get<std::string>();
    }
    if (const nlohmann::json* pub_date = member(root, "pub_date")) {
        if (!pub_date->is_string() || !is_rfc3339_date_time(pub_date->get_ref<const std::string&>())) {
            return make_error("release record: `pub_date` is not an RFC 3339 date-time");
        }
        record.pub_date = pub_date->get<std::string>();
    }

    if (const nlohmann::json* platforms = member(root, "platforms")) {
        auto entries = read_platforms(document, *platforms);
        if (!entries) return make_error(entries.error());
        record.platforms = std::move(entries).value();
        return record;
    }
    const nlohmann::json* url = member(root, "url");
    const nlohmann::json* signature = member(root, "signature");
    if (url == nullptr || signature == nullptr) {
        return make_error("release record: neither `platforms` nor `url` and `signature`");
    }
    auto entry = read_entry(*url, *signature, "release record: ");
    if (!entry) return make_error(entry.error());
    record.any_platform = std::move(entry).value();
    return record;
}

std::optional<PlatformEntry> find_platform_entry(const ReleaseRecord& record, std::span<const std::string_view> keys) {
    if (!record.platforms) {
        return record.any_platform;
    }
    for (const std::string_view key : keys) {
        if (const auto found = record.platforms->find(std::string(key)); found != record.platforms->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

}  // namespace talvane::updates
