#pragma once
// The page's command arguments: the argument object parsed from the request body, the records the
// page sends (`VoiceControls`, `Alert`, channels), and the strict readers that take them.
//
// The page's web app expects the refusals in the standard wording of its JSON reader ("invalid type:
// string \"1\", expected a boolean", "missing field `muted`", ...), so the texts below follow that
// wording exactly. Readers never convert between kinds and never default a missing value.
//
// Everything here is plain data and pure functions: any thread may call, and a parsed
// ArgumentObject may be read from several threads at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace talvane {

struct JsonMember;

// One JSON value exactly as the page wrote it: an integer stays an integer, and an object keeps its
// keys in the written order with every repeated key, so that a record's reader can refuse a field
// given twice (a general-purpose JSON library silently keeps the last one).
class JsonValue {
public:
    enum class Kind { null, boolean, unsigned_integer, negative_integer, floating, string, array, object };

    // Defined where JsonMember is complete: a vector of an incomplete type may only be made,
    // destroyed, copied or moved there.
    JsonValue();
    ~JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;

    static JsonValue null() { return JsonValue(Kind::null); }
    static JsonValue boolean(bool value);
    static JsonValue unsigned_integer(std::uint64_t value);
    static JsonValue negative_integer(std::int64_t value);
    static JsonValue floating(double value);
    static JsonValue string(std::string value);
    static JsonValue array() { return JsonValue(Kind::array); }
    static JsonValue object() { return JsonValue(Kind::object); }

    Kind kind() const noexcept { return m_kind; }
    bool as_boolean() const noexcept { return m_boolean; }
    std::uint64_t as_unsigned() const noexcept { return m_unsigned; }
    std::int64_t as_negative() const noexcept { return m_negative; }
    double as_floating() const noexcept { return m_floating; }
    const std::string& as_string() const noexcept { return m_string; }
    const std::vector<JsonValue>& items() const noexcept { return m_items; }
    const std::vector<JsonMember>& members() const noexcept { return m_members; }

    // For the parser, which builds containers in place.
    std::vector<JsonValue>& items() noexcept { return m_items; }
    std::vector<JsonMember>& members() noexcept { return m_members; }

private:
    explicit JsonValue(Kind kind);
    // A value of `kind` with `value` in the member that holds that kind.
    template <auto Member, typename T>
    static JsonValue holding(Kind kind, T value) {
        JsonValue json(kind);
        json.*Member = std::move(value);
        return json;
    }

    Kind m_kind = Kind::null;
    bool m_boolean = false;
    std::uint64_t m_unsigned = 0;
    std::int64_t m_negative = 0;
    double m_floating = 0;
    std::string m_string;
    std::vector<JsonValue> m_items;
    std::vector<JsonMember> m_members;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// The page's argument object of one call, parsed once from the request body by
// parse_argument_object and read-only afterwards.
class ArgumentObject {
public:
    // The value under `key`, or nullptr when the page did not write that key. A key written more
    // than once at this level counts with its last value, as the page's own JSON.parse would have it.
    const JsonValue* find(std::string_view key) const;

private:
    friend Result<ArgumentObject> parse_argument_object(std::string_view body);
    explicit ArgumentObject(JsonValue object) : m_object(std::move(object)) {}

    JsonValue m_object;
};

// Parses the request body of a command call. Refuses text that is not JSON, JSON that is not an
// object, and containers nested more than 3 levels deep (the object, a record in it, a field's
// value): no reader looks deeper.
Result<ArgumentObject> parse_argument_object(std::string_view body);

// The page's voice state, under the argument key `controls`.
struct VoiceControls {
    bool connected = false;
    bool muted = false;
    bool deafened = false;
    friend bool operator==(const VoiceControls&, const VoiceControls&) = default;
};

// The page's notification request, under the argument key `alert`. The reader only takes the
// values; their limits and the link rule are the notification command's checks.
struct Alert {
    std::string title;
    std::string body;
    std::string href;
    std::string user_id;
    bool sound = false;
    friend bool operator==(const Alert&, const Alert&) = default;
};

// A channel the page passed: the page writes {"__talvaneChannel": <id>}, where the id names the
// callback the page registered for the channel's messages. The shell turns it into a native
// channel back to the calling web view.
struct PageChannelId {
    std::uint64_t id = 0;
    friend bool operator==(const PageChannelId&, const PageChannelId&) = default;
};

inline constexpr std::string_view kPageChannelKey = "__talvaneChannel";

// Readers of one value; an error is the reader's reason alone, e.g.
// "invalid type: integer `1`, expected a boolean".
Result<std::string> read_text(const JsonValue& value);
Result<bool> read_boolean(const JsonValue& value);
Result<VoiceControls> read_voice_controls(const JsonValue& value);
Result<Alert> read_alert(const JsonValue& value);
Result<PageChannelId> read_channel(const JsonValue& value);

// The full argument error of a command: "invalid args `{key}` for command `{command}`: {reason}".
Error argument_error(std::string_view key, std::string_view command, std::string_view reason);
// The argument error for a key the page did not write.
Error missing_argument_error(std::string_view key, std::string_view command);

// Takes the argument `key` of `command` from the page's object with `reader` (one of the readers
// above). A missing key or a refused value gives the full argument error.
template <typename T>
Result<T> take_argument(const ArgumentObject& arguments, std::string_view command, std::string_view key,
                        Result<T> (*reader)(const JsonValue&)) {
    const JsonValue* value = arguments.find(key);
    if (value == nullptr) {
        return missing_argument_error(key, command);
    }
    Result<T> taken = reader(*value);
    if (!taken) {
        return argument_error(key, command, taken.error());
    }
    return taken;
}

}  // namespace talvane
