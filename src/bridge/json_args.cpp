/*
 * Turns the body of a page's command call into a tree of JsonValue through the JSON parser's SAX
 * events, and refuses text that is not JSON, a root that is not an object, or nesting past three
 * containers. Strict readers then take strings, booleans, the VoiceControls and Alert records, and
 * channel markers from that tree, and never convert between kinds. Every refusal is worded as the
 * page's JSON reader words it, so a helper describes the offending value, quoting strings with
 * escapes and printing floats without exponents. parse_argument_object must run first;
 * take_argument then finds a key and wraps the reader's reason into the full argument error.
 */
#include "bridge/json_args.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <span>
#include <system_error>

#include <nlohmann/json.hpp>

namespace talvane {
namespace {

constexpr std::string_view kNotJson = "the command arguments are not valid JSON";
constexpr std::string_view kNotAnObject = "the command arguments are not a JSON object";
// Chosen over kNotJson only when the builder itself stopped for depth, so a syntax error after a
// too-deep container is never seen.
constexpr std::string_view kTooDeep = "the command arguments are nested too deeply";

// The deepest the readers look: the argument object, a record or channel in it, and a value of a
// record's field, whose kind (not content) a refusal names. Anything deeper is never read, so it
// is refused before it is built.
constexpr std::size_t kMaxDepth = 3;

// Builds a JsonValue tree from nlohmann's SAX events. Containers are filled in place: the stack
// holds the open containers, and a parent's storage is not touched while one of its children is
// open, so the pointers stay valid.
class TreeBuilder {
public:
    // Each SAX callback returns true to go on; any false stops sax_parse, which then reports
    // failure.
    bool null() { return add(JsonValue::null()); }
    bool boolean(bool value) { return add(JsonValue::boolean(value)); }
    bool number_integer(nlohmann::json::number_integer_t value) {
        // Only negative numbers arrive here; "-0" is the one zero among them, and the page's JSON
        // reader takes it as the floating-point -0.0.
        if (value == 0) {
            return add(JsonValue::floating(-0.0));
        }
        // Kept as a signed integer of its own kind, so a refusal reads integer `-5` and not a
        // float.
        return add(JsonValue::negative_integer(value));
    }
    // Every non-negative integer arrives here, so "1" becomes unsigned_integer 1, the only kind
    // read_channel accepts as an id.
    bool number_unsigned(nlohmann::json::number_unsigned_t value) {
        return add(JsonValue::unsigned_integer(value));
    }
    // The number's source text is dropped; a refusal rebuilds the text with float_text.
    bool number_float(nlohmann::json::number_float_t value, const nlohmann::json::string_t&) {
        return add(JsonValue::floating(value));
    }
    bool string(nlohmann::json::string_t& value) { return add(JsonValue::string(std::move(value))); }
    // Returning false aborts the parse; m_too_deep stays false, so the caller reports kNotJson.
    bool binary(nlohmann::json::binary_t&) { return false; }  // not produced by JSON text
    bool start_object(std::size_t) { return open(JsonValue::object()); }
    // The key waits here until the next value is placed, which moves it into that member.
    bool key(nlohmann::json::string_t& key) {
        m_key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonValue::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool too_deep() const noexcept { return m_too_deep; }
    JsonValue take_root() { return std::move(m_root); }

private:
    bool add(JsonValue value) {
        place(std::move(value));
        return true;
    }

    // With no container open, the value becomes the root, so a top-level scalar is built too and
    // only refused afterwards. The placed value's address is returned so that open can push it.
    JsonValue* place(JsonValue value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        JsonValue& parent = *m_open.back();
        // An object gets a new member under the last key, in written order and with repeated keys
        // kept.
        if (parent.kind() == JsonValue::Kind::array) {
            return &parent.items().emplace_back(std::move(value));
        }
        return &parent.members().emplace_back(JsonMember{std::move(m_key), std::move(value)}).value;
    }

    bool open(JsonValue container) {
        // Depth counts open containers: in {"a":{"b":{"c":[]}}} the three objects fill the stack,
        // and the array is refused.
        if (m_open.size() == kMaxDepth) {
            m_too_deep = true;
            return false;
        }
        m_open.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        // The container just finished is dropped, and later values go to its parent again.
        m_open.pop_back();
        return true;
    }

    JsonValue m_root;
    std::vector<JsonValue*> m_open;
    std::string m_key;
    bool m_too_deep = false;
};

// --- The reader's wording ---------------------------------------------------------------------

void append_hex_escape(std::string& out, char32_t code_point) {
    std::array<char, 8> digits{};
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                   static_cast<std::uint32_t>(code_point), 16);
    (void)ec;
    out += "\\u{";
    out.append(digits.data(), end);
    out += '}';
}

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Characters the page's JSON reader shows as \u{..} escapes: controls, format characters,
// separators other than the space, private-use and non-characters, and combining marks. This is an
// abridged table of the main blocks; a rarer character that it misses is shown as is, which only
// changes how a refused value is described.
constexpr CodePointRange kEscapedRanges[] = {
    {0x00, 0x1F},       {0x7F, 0xA0},       {0xAD, 0xAD},       {0x0300, 0x036F},   {0x0483, 0x0489},
    {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x20D0, 0x20FF},
    {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
};

bool is_escaped_code_point(char32_t code_point) {
    // E.g. 0x1FFFE and 0x1FFFF, whose low sixteen bits are FFFE and FFFF.
    if ((code_point & 0xFFFE) == 0xFFFE) {
        return true;  // the two non-characters at the end of every plane
    }
    // Ranges are inclusive at both ends and scanned in order until one matches.
    for (const CodePointRange& range : kEscapedRanges) {
        if (code_point >= range.first && code_point <= range.last) {
            return true;
        }
    }
    return false;
}

// Decodes one code point of text that the JSON parser has already checked to be UTF-8.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length, and the lead keeps 7, 5, 4 or 3 bits. Each continuation byte
    // adds six more: "é" as C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    // The size check stops at the end of the text rather than reading past it.
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    at += length;
    return code_point;
}

// The text in double quotes with the page's reader's escapes (\" \\ \n \u{1b} ...); the single
// quote is not escaped inside double quotes.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        // The start is kept so that a character shown as is gets copied as its original bytes.
        const std::size_t start = at;
        const char32_t code_point = next_code_point(text, at);
        switch (code_point) {
        case U'\0': out += "\\0"; continue;
        case U'\t': out += "\\t"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\\': out += "\\\\"; continue;
        case U'"': out += "\\\""; continue;
        default: break;
        }
        if (is_escaped_code_point(code_point)) {
            append_hex_escape(out, code_point);
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    out += '"';
    return out;
}

// A float as the page's reader prints it: the shortest digits that read back to the same value,
// laid out without an exponent, and always with a decimal point ("1.0", "0.0000001", "-0.0").
std::string float_text(double value) {
    std::array<char, 64> buffer{};
    // Scientific format without a precision gives the shortest digits that round-trip, e.g.
    // "1.2345e+02" for 123.45.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    (void)ec;
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    // A leading plus is skipped because from_chars does not accept one.
    const char* exponent_begin = exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0);
    std::from_chars(exponent_begin, exponent_text.data() + exponent_text.size(), exponent);

    std::string out;
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    const long before_point = exponent + 1;  // digits in front of the decimal point
    const auto digit_count = static_cast<long>(digits.size());
    // Worked cases: 1e-07 gives digits "1" and before_point -6, so "0.0000001". 1e+00 gives "1"
    // with one digit before the point, so "1.0". 1.2345e+02 splits "12345" after three digits, so
    // "123.45". -0e+00 gives "-0.0".
    if (before_point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-before_point), '0');
        out += digits;
    } else if (before_point >= digit_count) {
        out += digits;
        out.append(static_cast<std::size_t>(before_point - digit_count), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(before_point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(before_point));
    }
    return out;
}

// Names the value's kind in the page's reader's terms: null is "unit value", an array "sequence",
// an object "map". Scalars also show their content, as in integer `1` or string "1".
std::string unexpected(const JsonValue& value) {
    switch (value.kind()) {
    case JsonValue::Kind::null: return "unit value";
    case JsonValue::Kind::boolean: return value.as_boolean() ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::unsigned_integer: return "integer `" + std::to_string(value.as_unsigned()) + "`";
    case JsonValue::Kind::negative_integer: return "integer `" + std::to_string(value.as_negative()) + "`";
    case JsonValue::Kind::floating: return "floating point `" + float_text(value.as_floating()) + "`";
    case JsonValue::Kind::string: return "string " + debug_quoted(value.as_string());
    case JsonValue::Kind::array: return "sequence";
    case JsonValue::Kind::object: return "map";
    }
    __builtin_unreachable();
}

// E.g. the string "1" where a boolean is wanted gives: invalid type: string "1", expected a
// boolean.
Error invalid_type(const JsonValue& value, std::string_view expected) {
    return make_error("invalid type: " + unexpected(value) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return make_error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view field) { return make_error("missing field `" + std::string(field) + "`"); }

Error duplicate_field(std::string_view field) {
    return make_error("duplicate field `" + std::string(field) + "`");
}

std::string backquoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// The list of expected names depends on the count: none, one, two joined by "or", or "one of"
// followed by a comma list. An extra key in an Alert gives: unknown field `x`, expected one of
// `title`, `body`, `href`, `userId`, `sound`.
Error unknown_field(std::string_view field, std::span<const std::string_view> expected) {
    std::string text = "unknown field " + backquoted(field);
    if (expected.empty()) {
        return make_error(text + ", there are no fields");
    }
    text += ", expected ";
    if (expected.size() == 1) {
        text += backquoted(expected[0]);
    } else if (expected.size() == 2) {
        text += backquoted(expected[0]) + " or " + backquoted(expected[1]);
    } else {
        text += "one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            text += (i == 0 ? "" : ", ") + backquoted(expected[i]);
        }
    }
    return make_error(std::move(text));
}

// --- Records ------------------------------------------------------------------------------------

enum class FieldKind { text, boolean };

// fields and kinds share indexes; read_record reads kinds[i] for fields[i], so both spans must
// have the same length.
struct RecordShape {
    std::string_view name;                      // "VoiceControls"
    std::span<const std::string_view> fields;   // in the record's order
    std::span<const FieldKind> kinds;           // one per field
};

// Only the kind is checked, and nothing is converted: the integer 1 given for a boolean field is
// refused.
Status check_kind(const JsonValue& value, FieldKind kind) {
    if (kind == FieldKind::text && value.kind() != JsonValue::Kind::string) {
        return invalid_type(value, "a string");
    }
    if (kind == FieldKind::boolean && value.kind() != JsonValue::Kind::boolean) {
        return invalid_type(value, "a boolean");
    }
    return Status::success();
}

// Takes a record from an object (keys in the order written; the first unknown, repeated or
// ill-typed key ends the reading, then the first missing field in the record's order) or from an
// array of its fields in the record's order. Answers the fields' values, in the record's order.
Result<std::vector<const JsonValue*>> read_record(const JsonValue& value, const RecordShape& shape) {
    const std::size_t count = shape.fields.size();
    // A null entry marks a field not yet seen, which serves both the duplicate check and the
    // missing check.
    std::vector<const JsonValue*> taken(count, nullptr);

    if (value.kind() == JsonValue::Kind::object) {
        for (const JsonMember& member : value.members()) {
            std::size_t field = 0;
            // Names are compared exactly, so "Muted" is an unknown field.
            while (field < count && shape.fields[field] != member.key) {
                ++field;
            }
            if (field == count) {
                return unknown_field(member.key, shape.fields);
            }
            if (taken[field] != nullptr) {
                return duplicate_field(member.key);
            }
            if (Status checked = check_kind(member.value, shape.kinds[field]); !checked) {
                return make_error(checked.error());
            }
            taken[field] = &member.value;
        }
        // Missing fields are reported only after every written key has passed, first in record
        // order: {"muted":true} for VoiceControls gives missing field `connected`.
        for (std::size_t field = 0; field < count; ++field) {
            if (taken[field] == nullptr) {
                return missing_field(shape.fields[field]);
            }
        }
        return taken;
    }

    if (value.kind() == JsonValue::Kind::array) {
        const std::vector<JsonValue>& items = value.items();
        for (std::size_t field = 0; field < count; ++field) {
            // [true,false] for VoiceControls stops at field 2: invalid length 2, expected struct
            // VoiceControls with 3 elements.
            if (field == items.size()) {
                return invalid_length(field, "struct " + std::string(shape.name) + " with " + std::to_string(count) +
                                                 (count == 1 ? " element" : " elements"));
            }
            if (Status checked = check_kind(items[field], shape.kinds[field]); !checked) {
                return make_error(checked.error());
            }
            taken[field] = &items[field];
        }
        // Extra items are refused only after the expected ones pass: four booleans give invalid
        // length 4, expected fewer elements in array.
        if (items.size() > count) {
            return invalid_length(items.size(), "fewer elements in array");
        }
        return taken;
    }

    // Any other kind is refused as a whole, e.g. invalid type: string "x", expected struct Alert.
    return invalid_type(value, "struct " + std::string(shape.name));
}

// Names as the page writes them. read_voice_controls reads the values by these positions, so the
// order must match VoiceControls.
constexpr std::array<std::string_view, 3> kVoiceControlsFields = {"connected", "muted", "deafened"};
constexpr std::array<FieldKind, 3> kVoiceControlsKinds = {FieldKind::boolean, FieldKind::boolean,
                                                          FieldKind::boolean};

// The fourth name "userId" fills Alert::user_id; read_alert relies on this order and on the kinds
// beside it.
constexpr std::array<std::string_view, 5> kAlertFields = {"title", "body", "href", "userId", "sound"};
constexpr std::array<FieldKind, 5> kAlertKinds = {FieldKind::text, FieldKind::text, FieldKind::text, FieldKind::text,
                                                  FieldKind::boolean};

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(Kind kind) : m_kind(kind) {}
JsonValue::~JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;

// Each factory sets the kind and the member that holds it; the other members keep their defaults.
JsonValue JsonValue::boolean(bool value) { return holding<&JsonValue::m_boolean>(Kind::boolean, value); }
JsonValue JsonValue::unsigned_integer(std::uint64_t value) {
    return holding<&JsonValue::m_unsigned>(Kind::unsigned_integer, value);
}
JsonValue JsonValue::negative_integer(std::int64_t value) {
    return holding<&JsonValue::m_negative>(Kind::negative_integer, value);
}
JsonValue JsonValue::floating(double value) { return holding<&JsonValue::m_floating>(Kind::floating, value); }
JsonValue JsonValue::string(std::string value) { return holding<&JsonValue::m_string>(Kind::string, std::move(value)); }

// The scan runs from the last member, so the last of a repeated key wins: {"a":1,"a":2} finds 2.
const JsonValue* ArgumentObject::find(std::string_view key) const {
    const std::vector<JsonMember>& members = m_object.members();
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        if (member->key == key) {
            return &member->value;
        }
    }
    return nullptr;
}

Result<ArgumentObject> parse_argument_object(std::string_view body) {
    TreeBuilder builder;
    if (!nlohmann::json::sax_parse(body, &builder)) {
        return make_error(std::string(builder.too_deep() ? kTooDeep : kNotJson));
    }
    JsonValue root = builder.take_root();
    // A JSON root that is valid but not an object, such as [] or 5, is refused here rather than by
    // the parser.
    if (root.kind() != JsonValue::Kind::object) {
        return make_error(std::string(kNotAnObject));
    }
    return ArgumentObject(std::move(root));
}

Result<std::string> read_text(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::string) {
        return invalid_type(value, "a string");
    }
    return value.as_string();
}

Result<bool> read_boolean(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::boolean) {
        return invalid_type(value, "a boolean");
    }
    return value.as_boolean();
}

Result<VoiceControls> read_voice_controls(const JsonValue& value) {
    auto fields = read_record(value, {"VoiceControls", kVoiceControlsFields, kVoiceControlsKinds});
    if (!fields) {
        return make_error(fields.error());
    }
    // read_record has already checked each field's kind, so every value here is of the kind it is
    // read as.
    const std::vector<const JsonValue*>& v = *fields;
    return VoiceControls{v[0]->as_boolean(), v[1]->as_boolean(), v[2]->as_boolean()};
}

Result<Alert> read_alert(const JsonValue& value) {
    auto fields = read_record(value, {"Alert", kAlertFields, kAlertKinds});
    if (!fields) {
        return make_error(fields.error());
    }
    const std::vector<const JsonValue*>& v = *fields;
    return Alert{v[0]->as_string(), v[1]->as_string(), v[2]->as_string(), v[3]->as_string(), v[4]->as_boolean()};
}

Result<PageChannelId> read_channel(const JsonValue& value) {
    constexpr std::string_view expected = "a channel";
    if (value.kind() != JsonValue::Kind::object) {
        return invalid_type(value, expected);
    }
    const std::vector<JsonMember>& members = value.members();
    // Exactly one member, under exactly the marker key. {"__talvaneChannel":3,"x":1} is refused
    // and described as a map.
    if (members.size() != 1 || members.front().key != kPageChannelKey) {
        return invalid_type(value, expected);
    }
    const JsonValue& id = members.front().value;
    // Only the unsigned kind passes: -1 is refused as integer `-1`, and 3.0 as floating point
    // `3.0`.
    if (id.kind() != JsonValue::Kind::unsigned_integer) {
        return invalid_type(id, expected);
    }
    return PageChannelId{id.as_unsigned()};
}

// E.g. key `alert` with reason R gives: invalid args `alert` for command `{command}`: R.
Error argument_error(std::string_view key, std::string_view command, std::string_view reason) {
    return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                      "`: " + std::string(reason));
}

Error missing_argument_error(std::string_view key, std::string_view command) {
    // The reason reuses the missing-field wording with the argument's key, so a missing `alert`
    // ends with: missing field `alert`.
    return argument_error(key, command, missing_field(key).message);
}

}  // namespace talvane
