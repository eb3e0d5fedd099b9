// libFuzzer target: a command call's whole request body through the argument reading the command
// channel does (parse_argument_object), then every argument reader on every value the object holds
// (scripts/fuzz-json-args).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/json_args.h"

namespace {

// The argument keys the page's commands take, and a key no command takes.
constexpr std::string_view kKeys[] = {"sessionId", "frame", "url", "controls", "alert", "sourceId",
                                      "quality", "audio", "onFrame", "onProgress", "nothing"};

// Every reader on one value; the readers must refuse anything they do not take, never crash.
void read_with_every_reader(const talvane::JsonValue& value) {
    static_cast<void>(talvane::read_text(value));
    static_cast<void>(talvane::read_boolean(value));
    static_cast<void>(talvane::read_voice_controls(value));
    static_cast<void>(talvane::read_alert(value));
    static_cast<void>(talvane::read_channel(value));
}

void read_tree(const talvane::JsonValue& value) {
    read_with_every_reader(value);
    for (const talvane::JsonValue& item : value.items()) {
        read_tree(item);
    }
    for (const talvane::JsonMember& member : value.members()) {
        read_tree(member.value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto arguments = talvane::parse_argument_object(body);
    if (!arguments) {
        return 0;
    }
    for (std::string_view key : kKeys) {
        if (const talvane::JsonValue* value = arguments->find(key)) {
            read_tree(*value);
        }
        static_cast<void>(talvane::take_argument(*arguments, "fuzz", key, &talvane::read_alert));
    }
    return 0;
}
