/*
 * Checks the command channel's argument reading in three layers: parse_argument_object turns a
 * request body into an ArgumentObject, each reader turns one value into a typed result, and
 * take_argument looks a key up and frames a reader's refusal with the key and the command name.
 * Most cases compare the exact refusal text, so a change in wording, or in which fault is reported
 * first, fails them. Reader tests put their value under the key "v" of a parsed object and read it
 * from there.
 */
#include "bridge/json_args.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace talvane {
namespace {

// Parses `value_text` as the value of one argument, the way it arrives inside the request body.
ArgumentObject arguments_with(std::string_view value_text) {
    // The wrapping object counts as the first nesting level, so a value given here may itself use
    // at most two more levels before parsing refuses it.
    Result<ArgumentObject> parsed = parse_argument_object(R"({"v":)" + std::string(value_text) + "}");
    EXPECT_TRUE(parsed.ok()) << value_text << ": " << parsed.error();
    return std::move(parsed).value();
}

// The "<accepted>" marker lets accepted and refused cases be checked with one string comparison.
template <typename T>
std::string reason_of(const Result<T>& result) {
    return result.ok() ? "<accepted>" : result.error();
}

// accepted lists the flags in record order connected, muted, deafened, the same order the array
// form uses by position.
struct VoiceCase {
    std::string_view input;
    std::string_view refusal;  // empty: accepted as `accepted`
    VoiceControls accepted{};
};

// The cases fix the reader's order of checks. A duplicate key is reported before its value is
// examined ("muted":1 given second still yields "duplicate field"). Missing fields are reported by
// record order, not written order. Keys are taken as written, so the first fault met decides the
// reason.
TEST(VoiceControlsReader, takes_the_object_and_array_forms_and_refuses_everything_else_in_the_readers_wording) {
    const VoiceCase cases[] = {
        {R"({"connected":true,"muted":false,"deafened":true})", "", {true, false, true}},
        {R"({"deafened":false,"connected":true,"muted":true})", "", {true, true, false}},
        {"[true,true,false]", "", {true, true, false}},
        // neither an object nor an array
        {"null", "invalid type: unit value, expected struct VoiceControls"},
        {"1", "invalid type: integer `1`, expected struct VoiceControls"},
        {"-3", "invalid type: integer `-3`, expected struct VoiceControls"},
        {"2.5", "invalid type: floating point `2.5`, expected struct VoiceControls"},
        {"true", "invalid type: boolean `true`, expected struct VoiceControls"},
        {R"("muted")", R"(invalid type: string "muted", expected struct VoiceControls)"},
        // a key is missing: the first in the record's order
        {"{}", "missing field `connected`"},
        {R"({"connected":true,"muted":false})", "missing field `deafened`"},
        {R"({"deafened":true,"connected":true})", "missing field `muted`"},
        // any other key, wherever it stands
        {R"({"connected":true,"muted":false,"deafened":true,"volume":1})",
         "unknown field `volume`, expected one of `connected`, `muted`, `deafened`"},
        {R"({"Connected":true,"muted":false,"deafened":true})",
         "unknown field `Connected`, expected one of `connected`, `muted`, `deafened`"},
        {R"({"window":"main","connected":true,"muted":false,"deafened":true})",
         "unknown field `window`, expected one of `connected`, `muted`, `deafened`"},
        // a key given twice, whatever its second value
        {R"({"connected":true,"muted":true,"muted":false,"deafened":false})", "duplicate field `muted`"},
        {R"({"connected":true,"muted":true,"deafened":false,"muted":1})", "duplicate field `muted`"},
        // a value that is not a boolean
        {R"({"connected":true,"muted":1,"deafened":true})", "invalid type: integer `1`, expected a boolean"},
        {R"({"connected":true,"muted":"true","deafened":true})",
         R"(invalid type: string "true", expected a boolean)"},
        {R"({"connected":null,"muted":true,"deafened":true})", "invalid type: unit value, expected a boolean"},
        {R"({"connected":{"on":true},"muted":true,"deafened":true})", "invalid type: map, expected a boolean"},
        {R"({"connected":[true],"muted":true,"deafened":true})", "invalid type: sequence, expected a boolean"},
        {"[true,0,false]", "invalid type: integer `0`, expected a boolean"},
        // keys are read in the order written: the first fault met ends the reading
        {R"({"muted":1,"volume":true})", "invalid type: integer `1`, expected a boolean"},
        {R"({"volume":true,"muted":1})", "unknown field `volume`, expected one of `connected`, `muted`, `deafened`"},
        // arrays of the wrong length
        {"[]", "invalid length 0, expected struct VoiceControls with 3 elements"},
        {"[true]", "invalid length 1, expected struct VoiceControls with 3 elements"},
        {"[true,false]", "invalid length 2, expected struct VoiceControls with 3 elements"},
        {"[true,false,true,false]", "invalid length 4, expected fewer elements in array"},
        {"[true,false,true,1,2]", "invalid length 5, expected fewer elements in array"},
    };
    // Short arrays name the expected length ("with 3 elements") while long ones say "expected
    // fewer elements in array", so both sides of three are covered.
    for (const VoiceCase& c : cases) {
        ArgumentObject arguments = arguments_with(c.input);
        Result<VoiceControls> read = read_voice_controls(*arguments.find("v"));
        // An empty refusal marks a case that must be accepted and must equal accepted field by
        // field.
        if (c.refusal.empty()) {
            ASSERT_TRUE(read.ok()) << c.input << ": " << read.error();
            EXPECT_EQ(*read, c.accepted) << c.input;
        } else {
            EXPECT_EQ(reason_of(read), c.refusal) << c.input;
        }
    }
}

struct AlertCase {
    std::string_view input;
    std::string_view refusal;
};

TEST(AlertReader, takes_the_object_and_array_forms_and_refuses_everything_else_in_the_readers_wording) {
    constexpr std::string_view kUnknown =
        "unknown field `{}`, expected one of `title`, `body`, `href`, `userId`, `sound`";
    // Fills the "{}" placeholder with the key, e.g. "icon" gives "unknown field `icon`, expected
    // one of `title`, ...".
    auto unknown = [&](std::string_view key) {
        std::string text(kUnknown);
        return text.replace(text.find("{}"), 2, key);
    };
    // Built before the cases array and kept alive beside it, because AlertCase holds only
    // string_views into these strings.
    const std::string unknown_user_id = unknown("user_id");
    const std::string unknown_icon = unknown("icon");

    // The record order is title, body, href, userId, sound, which the array form follows by
    // position: in ["t","b","/friends","1","true"] the fifth element is sound, hence the boolean
    // refusal. userId is matched exactly, so "user_id" is an unknown field.
    const AlertCase cases[] = {
        // neither an object nor an array
        {"null", "invalid type: unit value, expected struct Alert"},
        {"7", "invalid type: integer `7`, expected struct Alert"},
        {R"("hello")", R"(invalid type: string "hello", expected struct Alert)"},
        {"false", "invalid type: boolean `false`, expected struct Alert"},
        // a key is missing: the first in the record's order
        {"{}", "missing field `title`"},
        {R"({"title":"t","body":"b","href":"/friends","sound":true})", "missing field `userId`"},
        {R"({"sound":true,"userId":"1","title":"t","body":"b"})", "missing field `href`"},
        // any other key
        {R"({"title":"t","body":"b","href":"/friends","user_id":"1","sound":true})", unknown_user_id},
        {R"({"title":"t","body":"b","href":"/friends","userId":"1","sound":true,"icon":"x"})", unknown_icon},
        // a key given twice
        {R"({"title":"t","title":"u","body":"b","href":"/friends","userId":"1","sound":true})",
         "duplicate field `title`"},
        {R"({"title":"t","body":"b","href":"/friends","userId":"1","sound":true,"sound":false})",
         "duplicate field `sound`"},
        // a text field that is not a string
        {R"({"title":1,"body":"b","href":"/friends","userId":"1","sound":true})",
         "invalid type: integer `1`, expected a string"},
        {R"({"title":"t","body":"b","href":"/friends","userId":42,"sound":true})",
         "invalid type: integer `42`, expected a string"},
        {R"({"title":"t","body":null,"href":"/friends","userId":"1","sound":true})",
         "invalid type: unit value, expected a string"},
        {R"({"title":"t","body":"b","href":["/friends"],"userId":"1","sound":true})",
         "invalid type: sequence, expected a string"},
        {R"({"title":{"text":"t"},"body":"b","href":"/friends","userId":"1","sound":true})",
         "invalid type: map, expected a string"},
        // sound that is not a boolean
        {R"({"title":"t","body":"b","href":"/friends","userId":"1","sound":"yes"})",
         R"(invalid type: string "yes", expected a boolean)"},
        {R"({"title":"t","body":"b","href":"/friends","userId":"1","sound":0})",
         "invalid type: integer `0`, expected a boolean"},
        {R"(["t","b","/friends","1","true"])", R"(invalid type: string "true", expected a boolean)"},
        {R"(["t","b","/friends",1,true])", "invalid type: integer `1`, expected a string"},
        // arrays of the wrong length
        {"[]", "invalid length 0, expected struct Alert with 5 elements"},
        {R"(["t"])", "invalid length 1, expected struct Alert with 5 elements"},
        {R"(["t","b","/friends","1"])", "invalid length 4, expected struct Alert with 5 elements"},
        {R"(["t","b","/friends","1",true,"extra"])", "invalid length 6, expected fewer elements in array"},
    };
    for (const AlertCase& c : cases) {
        ArgumentObject arguments = arguments_with(c.input);
        EXPECT_EQ(reason_of(read_alert(*arguments.find("v"))), c.refusal) << c.input;
    }
}

TEST(AlertReader, takes_every_field_as_written_without_judging_its_value) {
    const Alert expected{"", "Hi \xC3\xA9", "//not/checked/here", "abc", false};
    for (std::string_view input : {
             R"({"title":"","body":"Hi \u00e9","href":"//not/checked/here","userId":"abc","sound":false})",
             R"({"sound":false,"userId":"abc","href":"//not/checked/here","body":"Hi \u00e9","title":""})",
             R"(["","Hi \u00e9","//not/checked/here","abc",false])",
         }) {
        ArgumentObject arguments = arguments_with(input);
        Result<Alert> read = read_alert(*arguments.find("v"));
        ASSERT_TRUE(read.ok()) << input << ": " << read.error();
        EXPECT_EQ(*read, expected) << input;
    }
}

struct WordingCase {
    std::string_view input;
    std::string_view unexpected;
};

TEST(ReaderWording, describes_a_value_of_the_wrong_kind_as_the_pages_json_reader_does) {
    // 1e300 is written out in full, "1" followed by 300 zeros and ".0", never in exponent form.
    const std::string huge_float = "floating point `1" + std::string(300, '0') + ".0`";
    // Integers stay "integer" across the full unsigned and signed 64-bit ranges;
    // 18446744073709551616, one past the unsigned maximum, becomes a floating point value printed
    // 18446744073709552000.0. -0 and any number with a fraction or exponent are floating point,
    // whole values gain ".0", and containers are named only by kind.
    const WordingCase cases[] = {
        {"null", "unit value"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"0", "integer `0`"},
        {"1", "integer `1`"},
        {"-1", "integer `-1`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"-9223372036854775808", "integer `-9223372036854775808`"},
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {"-0", "floating point `-0.0`"},
        {"1.5", "floating point `1.5`"},
        {"1.0", "floating point `1.0`"},
        {"1e2", "floating point `100.0`"},
        {"0.1", "floating point `0.1`"},
        {"1e-7", "floating point `0.0000001`"},
        {"-2.25e1", "floating point `-22.5`"},
        {"1e300", huge_float},
        {"{}", "map"},
        {R"({"a":1})", "map"},
        {"[]", "sequence"},
        {"[1,2]", "sequence"},
    };
    for (const WordingCase& c : cases) {
        ArgumentObject arguments = arguments_with(c.input);
        EXPECT_EQ(reason_of(read_text(*arguments.find("v"))),
                  "invalid type: " + std::string(c.unexpected) + ", expected a string")
            << c.input;
    }
}

TEST(ReaderWording, quotes_a_string_of_the_wrong_kind_with_its_special_characters_escaped) {
    const WordingCase cases[] = {
        {R"("abc")", R"(string "abc")"},
        {R"("")", R"(string "")"},
        {R"("say \"hi\"")", R"(string "say \"hi\"")"},
        {R"("back\\slash")", R"(string "back\\slash")"},
        {R"("it's")", R"(string "it's")"},
        {R"("line\nbreak\ttab\rreturn")", R"(string "line\nbreak\ttab\rreturn")"},
        {R"("nul\u0000")", R"(string "nul\0")"},
        {R"("esc\u001b[0m")", R"(string "esc\u{1b}[0m")"},
        {R"("del\u007f")", R"(string "del\u{7f}")"},
        {R"("caf\u00e9")", "string \"caf\xC3\xA9\""},
        {R"("zero\u200bwidth")", R"(string "zero\u{200b}width")"},
        {R"("\ud83d\ude00")", "string \"\xF0\x9F\x98\x80\""},
    };
    for (const WordingCase& c : cases) {
        ArgumentObject arguments = arguments_with(c.input);
        EXPECT_EQ(reason_of(read_boolean(*arguments.find("v"))),
                  "invalid type: " + std::string(c.unexpected) + ", expected a boolean")
            << c.input;
    }
}

// No coercion between kinds: the string "true", 1, 0 and null are all refused as booleans, and
// nothing but a JSON string is text.
TEST(TextAndBooleanReaders, take_only_their_own_json_kind) {
    {
        ArgumentObject arguments = arguments_with(R"("0c1f")");
        Result<std::string> text = read_text(*arguments.find("v"));
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(*text, "0c1f");
    }
    for (bool expected : {true, false}) {
        ArgumentObject arguments = arguments_with(expected ? "true" : "false");
        Result<bool> flag = read_boolean(*arguments.find("v"));
        ASSERT_TRUE(flag.ok());
        EXPECT_EQ(*flag, expected);
    }
    for (std::string_view not_a_boolean : {R"("true")", "1", "0", "null", "[true]", R"({"frame":true})"}) {
        ArgumentObject arguments = arguments_with(not_a_boolean);
        EXPECT_FALSE(read_boolean(*arguments.find("v")).ok()) << not_a_boolean;
    }
    for (std::string_view not_a_text : {"1", "true", "null", R"(["a"])", R"({"a":"b"})"}) {
        ArgumentObject arguments = arguments_with(not_a_text);
        EXPECT_FALSE(read_text(*arguments.find("v")).ok()) << not_a_text;
    }
}

// Only an object with the single key __talvaneChannel holding a non-negative integer is a channel.
// An extra key or a different key refuses the whole map, while a wrong inner value is named by its
// own kind (string "7", integer -7, floating point 7.5).
TEST(ChannelReader, takes_only_the_channel_object_the_page_writes) {
    {
        ArgumentObject arguments = arguments_with(R"({"__talvaneChannel":4117})");
        Result<PageChannelId> channel = read_channel(*arguments.find("v"));
        ASSERT_TRUE(channel.ok()) << channel.error();
        EXPECT_EQ(channel->id, 4117u);
    }
    const WordingCase refusals[] = {
        {"7", "invalid type: integer `7`, expected a channel"},
        {"null", "invalid type: unit value, expected a channel"},
        {R"("__CHANNEL__:7")", R"(invalid type: string "__CHANNEL__:7", expected a channel)"},
        {"[7]", "invalid type: sequence, expected a channel"},
        {"{}", "invalid type: map, expected a channel"},
        {R"({"id":7})", "invalid type: map, expected a channel"},
        {R"({"__talvaneChannel":7,"extra":1})", "invalid type: map, expected a channel"},
        {R"({"__talvaneChannel":"7"})", R"(invalid type: string "7", expected a channel)"},
        {R"({"__talvaneChannel":-7})", "invalid type: integer `-7`, expected a channel"},
        {R"({"__talvaneChannel":7.5})", "invalid type: floating point `7.5`, expected a channel"},
    };
    // These refusals are whole reasons, so unexpected is compared directly rather than wrapped as
    // in the wording tests.
    for (const WordingCase& c : refusals) {
        ArgumentObject arguments = arguments_with(c.input);
        EXPECT_EQ(reason_of(read_channel(*arguments.find("v"))), c.unexpected) << c.input;
    }
}

struct ArgumentCase {
    std::string_view body;
    std::string_view refusal;  // empty: taken
};

// take_argument prefixes the reader's reason with "invalid args `<key>` for command `<command>`:
// ". An absent key reads as "missing field", and key lookup is case-sensitive, so "Frame" does not
// supply frame.
TEST(TakeArgument, frames_a_missing_or_refused_argument_with_its_key_and_command) {
    const ArgumentCase cases[] = {
        {R"({"sessionId":"x","frame":true})", ""},
        {R"({"sessionId":"x"})", "invalid args `frame` for command `capture_heartbeat`: missing field `frame`"},
        {R"({"frame":"true"})",
         R"(invalid args `frame` for command `capture_heartbeat`: invalid type: string "true", expected a boolean)"},
        {R"({"frame":null})",
         "invalid args `frame` for command `capture_heartbeat`: invalid type: unit value, expected a boolean"},
        {R"({"Frame":true})", "invalid args `frame` for command `capture_heartbeat`: missing field `frame`"},
    };
    for (const ArgumentCase& c : cases) {
        Result<ArgumentObject> arguments = parse_argument_object(c.body);
        ASSERT_TRUE(arguments.ok()) << c.body;
        Result<bool> frame = take_argument(*arguments, "capture_heartbeat", "frame", &read_boolean);
        EXPECT_EQ(reason_of(frame), c.refusal.empty() ? "<accepted>" : c.refusal) << c.body;
    }
}

// Top-level keys the command does not read are ignored whatever they hold, and a repeated
// top-level key is not an error: the later value wins, here "b". Inside a record the same
// repetition is refused.
TEST(TakeArgument, ignores_extra_keys_and_lets_the_last_of_a_repeated_top_level_key_count) {
    Result<ArgumentObject> arguments = parse_argument_object(
        R"({"window":"other","app":1,"pending":{},"sessionId":"a","unused":[1,{"x":null}],"sessionId":"b"})");
    ASSERT_TRUE(arguments.ok());
    Result<std::string> session_id = take_argument(*arguments, "stop_native_capture", "sessionId", &read_text);
    ASSERT_TRUE(session_id.ok()) << session_id.error();
    EXPECT_EQ(*session_id, "b");
}

// Three refusals are told apart: text that is not valid JSON (empty, truncated, a second value
// after the first, a trailing comma, a lone surrogate escape, a string byte that is not valid
// UTF-8, a number beyond double range, a comment), valid JSON that is not an object, and an object
// nested beyond three levels. Whitespace around the object is accepted.
TEST(ParseArgumentObject, refuses_a_body_that_is_not_one_json_object) {
    const ArgumentCase cases[] = {
        {"", "the command arguments are not valid JSON"},
        {"{", "the command arguments are not valid JSON"},
        {R"({"a":1} {"b":2})", "the command arguments are not valid JSON"},
        {R"({"a":1,})", "the command arguments are not valid JSON"},
        {R"({"a":"\ud800"})", "the command arguments are not valid JSON"},
        {"{\"a\":\"\xFF\"}", "the command arguments are not valid JSON"},
        {R"({"a":1e400})", "the command arguments are not valid JSON"},
        {R"({/* note */"a":1})", "the command arguments are not valid JSON"},
        {"null", "the command arguments are not a JSON object"},
        {"[]", "the command arguments are not a JSON object"},
        {R"("{}")", "the command arguments are not a JSON object"},
        {"3", "the command arguments are not a JSON object"},
        {" {} ", ""},
        {R"({"a":{"b":[1,2,null]}})", ""},
        {R"({"a":{"b":[1,2,{"c":null}]}})", "the command arguments are nested too deeply"},
    };
    for (const ArgumentCase& c : cases) {
        Result<ArgumentObject> parsed = parse_argument_object(c.body);
        EXPECT_EQ(reason_of(parsed), c.refusal.empty() ? "<accepted>" : c.refusal) << c.body;
    }
}

TEST(ParseArgumentObject, takes_the_three_levels_the_readers_look_at_and_refuses_more) {
    // nested(3) gives {"a":[[]]}: the object, then two arrays, three levels in all.
    auto nested = [](std::size_t levels) {
        // The object itself is the first level.
        return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(parse_argument_object(nested(3)).ok());
    EXPECT_EQ(reason_of(parse_argument_object(nested(4))), "the command arguments are nested too deeply");
    // Far deeper input gets the same refusal as one level too many.
    EXPECT_EQ(reason_of(parse_argument_object(nested(10000))), "the command arguments are nested too deeply");
    // A record's field holding a container is still named by its kind.
    Result<ArgumentObject> parsed = parse_argument_object(R"({"controls": {"connected": [], "muted": {}}})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(take_argument(*parsed, "set_voice_controls", "controls", &read_voice_controls).error(),
              "invalid args `controls` for command `set_voice_controls`: invalid type: sequence, expected a boolean");
}

}  // namespace
}  // namespace talvane
