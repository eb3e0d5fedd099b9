// The command channel's request logic without a web view: which requests are calls of the page
// interface, their origin, key and document, the access check on what they carry, the answers,
// and the scripts that carry channel messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_request.h"
#include "context/app_context.h"
#include "context/page_scripts.h"
#include "context/sites.h"

namespace talvane {
namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

std::string call_uri(std::string_view encoded_key) {
    return std::string(kCommandEndpoint) + std::string(encoded_key) + "?document=" + std::string(kToken);
}

struct RefusedCase {
    std::string name;
    std::string method;
    std::string uri;
    std::optional<std::string> origin;
};

TEST(CommandRequest, refuses_every_request_that_is_not_a_call_of_the_page_interface) {
    const std::string key = "plugin%3Awindow%7Cis_maximized";
    const std::vector<RefusedCase> cases = {
        {"a GET", "GET", call_uri(key), "talvane://localhost"},
        {"no Origin", "POST", call_uri(key), std::nullopt},
        {"an opaque Origin", "POST", call_uri(key), "null"},
        {"an empty Origin", "POST", call_uri(key), ""},
        {"no document", "POST", std::string(kCommandEndpoint) + key, "talvane://localhost"},
        {"a short document", "POST", std::string(kCommandEndpoint) + key + "?document=0123", "talvane://localhost"},
        {"an upper-case document", "POST",
         std::string(kCommandEndpoint) + key + "?document=0123456789ABCDEF0123456789ABCDEF", "talvane://localhost"},
        {"a document that would break out of a script", "POST",
         std::string(kCommandEndpoint) + key + "?document=%22)%3Balert(1)%3B(%2200000000000", "talvane://localhost"},
        {"another host", "POST", "talvane-ipc://elsewhere/" + key + "?document=" + std::string(kToken),
         "talvane://localhost"},
        {"another scheme", "POST", "talvane://localhost/" + key + "?document=" + std::string(kToken),
         "talvane://localhost"},
        {"a broken escape", "POST", call_uri("plugin%3"), "talvane://localhost"},
        {"a non-hex escape", "POST", call_uri("plugin%zzwindow"), "talvane://localhost"},
        {"no key", "POST", call_uri(""), "talvane://localhost"},
    };
    for (const RefusedCase& c : cases) {
        std::optional<std::string_view> origin;
        if (c.origin) origin = *c.origin;
        Result<CommandEnvelope> read = read_command_request(IncomingRequest{c.method, c.uri, origin});
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error(), kForeignCallRefusal) << c.name;
    }
}

TEST(CommandRequest, reads_only_bodies_typed_with_the_body_key_of_the_run) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::optional<std::string> content_type;
        bool read;
    };
    const std::vector<Case> cases = {
        {"text/plain;charset=UTF-8;key=" + key, true},  // a string body, as the page interface sends
        {"text/plain;charset=utf-8;key=" + key, false},  // a Blob typed so: the browser lower-cases it
        {"text/plain;charset=UTF-8", false},             // any body, typed by hand
        {"text/plain;charset=UTF-8;key=0123456789abcdef0123456789abcdee", false},
        {"text/plain;charset=UTF-8;key=" + key + " ", false},
        {"text/plain;charset=UTF-8;key=" + key + ";key=" + key, false},
        {"text/plain;key=" + key, false},
        {std::nullopt, false},  // bytes, a Blob without a type, no body
        {"", false},
        {"application/json", false},
        {"multipart/form-data; boundary=----x", false},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> type;
        if (c.content_type) type = *c.content_type;
        EXPECT_EQ(is_page_interface_body(type, key), c.read) << c.content_type.value_or("(none)");
    }
}

TEST(CommandRequest, no_body_is_read_without_a_well_formed_key) {
    for (const std::string key : {"", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef", "@TALVANE_BODY_KEY@"}) {
        EXPECT_FALSE(is_page_interface_body(page_interface_body_type(key), key)) << key;
    }
}

TEST(CommandRequest, the_body_key_replaces_every_placeholder_and_nothing_else) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string script;
        std::string keyed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"no key here", "no key here"},
        {"'@TALVANE_BODY_KEY@'", "'" + key + "'"},
        {"a@TALVANE_BODY_KEY@b@TALVANE_BODY_KEY@", "a" + key + "b" + key},
        {"@TALVANE_BODY_KEY", "@TALVANE_BODY_KEY"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with_body_key(c.script, key), c.keyed) << c.script;
    }
}

struct KeyCase {
    std::string encoded;
    std::string key;
};

TEST(CommandRequest, decodes_the_command_key_exactly_as_the_page_encoded_it) {
    const std::vector<KeyCase> cases = {
        {"plugin%3Awindow%7Cis_maximized", "plugin:window|is_maximized"},
        {"plugin:window|minimize", "plugin:window|minimize"},
        {"capture_heartbeat", "capture_heartbeat"},
        {"Capture_Heartbeat", "Capture_Heartbeat"},
        {"plugin%3A__talvane%7Cfetch_channel", "plugin:__talvane|fetch_channel"},
        {"with%20space%2Fand%25", "with space/and%"},
    };
    for (const KeyCase& c : cases) {
        Result<CommandEnvelope> read =
            read_command_request(IncomingRequest{"POST", call_uri(c.encoded), std::string_view("talvane://localhost")});
        ASSERT_TRUE(read.ok()) << c.encoded;
        EXPECT_EQ(read->command_key, c.key);
        EXPECT_EQ(read->document, kToken);
        EXPECT_EQ(read->origin_text, "talvane://localhost");
    }
}

TEST(CommandRequest, reads_the_document_among_other_query_parameters) {
    const std::string uri = std::string(kCommandEndpoint) + "capture_heartbeat?x=1&document=" + std::string(kToken) + "&y";
    Result<CommandEnvelope> read = read_command_request(IncomingRequest{"POST", uri, std::string_view("talvane://localhost")});
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->document, kToken);
}

struct OriginCase {
    std::string header;
    bool parses;
    bool local;
};

TEST(CommandRequest, classifies_the_origin_header_as_local_or_remote) {
    const std::string site_a = "https://" + std::string(context::kSiteAHost);
    const std::vector<OriginCase> cases = {
        {"talvane://localhost", true, true},
        {"talvane://localhost/", true, true},
        {"talvane://localhost:8080", true, false},
        {"talvane://elsewhere", true, false},
        {"talvane-ipc://localhost", true, false},
        {"http://talvane-ipc.localhost", true, false},
        {site_a, true, false},
        {"https://example.com", true, false},
        {"null", false, false},
        {"", false, false},
        {"localhost", false, false},
    };
    for (const OriginCase& c : cases) {
        std::optional<context::CallOrigin> origin = classify_call_origin(c.header);
        ASSERT_EQ(origin.has_value(), c.parses) << c.header;
        if (origin) {
            EXPECT_EQ(origin->is_local(), c.local) << c.header;
            if (!c.local) {
                ASSERT_NE(origin->remote_page(), nullptr);
            }
        }
    }
}

struct AccessCase {
    std::string key;
    std::string window;
    std::string origin;
    std::optional<std::string> refusal;  // nullopt: allowed
};

TEST(CommandRequest, the_access_check_on_what_a_request_carries) {
    Result<context::AppContext> built = context::build_app_context(context::AssetTable{});
    ASSERT_TRUE(built.ok());
    const context::CommandAuthority& authority = built->authority;
    const std::string site_a = "https://" + std::string(context::kSiteAHost);
    const std::string site_b = "https://" + std::string(context::kSiteBHost);
    const std::vector<AccessCase> cases = {
        {"plugin:window|is_maximized", "main", "talvane://localhost", std::nullopt},
        {"plugin:window|minimize", "main", site_a, std::nullopt},
        {"plugin:window|close", "main", site_b, std::nullopt},
        {"check_desktop_update", "main", "talvane://localhost", std::nullopt},
        {"capture_heartbeat", "main", site_a, std::nullopt},
        {"plugin:window|maximize", "main", "talvane://localhost", "Command plugin:window|maximize not allowed by ACL"},
        {"capture_heartbeet", "main", "talvane://localhost", "Command capture_heartbeet not allowed by ACL"},
        {"Capture_Heartbeat", "main", site_a, "Command Capture_Heartbeat not allowed by ACL"},
        {"plugin:notification|notify", "main", site_a, "Command plugin:notification|notify not allowed by ACL"},
        {"plugin:window|minimize", "other", site_a, "Command plugin:window|minimize not allowed by ACL"},
        {"plugin:window|minimize", "", "talvane://localhost", "Command plugin:window|minimize not allowed by ACL"},
        {"capture_heartbeat", "main", "https://example.com", "Command capture_heartbeat not allowed by ACL"},
        {"capture_heartbeat", "main", "talvane-ipc://localhost", "Command capture_heartbeat not allowed by ACL"},
    };
    for (const AccessCase& c : cases) {
        Result<CommandEnvelope> read = read_command_request(
            IncomingRequest{"POST", call_uri(c.key), std::string_view(c.origin)});
        ASSERT_TRUE(read.ok()) << c.key;
        const bool allowed =
            context::check_command_access(authority, read->command_key, c.window, c.window, read->origin).has_value();
        EXPECT_EQ(allowed, !c.refusal.has_value()) << c.key << " from " << c.window << " at " << c.origin;
        if (c.refusal) {
            EXPECT_EQ(context::command_refusal_text(read->command_key), *c.refusal);
        }
    }
}

struct RouteCase {
    std::string key;
    CallRoute route;
    std::optional<WindowCommand> window_command;
};

TEST(CommandRequest, routes_window_commands_to_the_window_and_the_rest_to_the_dispatcher) {
    const std::vector<RouteCase> cases = {
        {"plugin:window|minimize", CallRoute::window_command, WindowCommand::minimize},
        {"plugin:window|toggle_maximize", CallRoute::window_command, WindowCommand::toggle_maximize},
        {"plugin:window|close", CallRoute::window_command, WindowCommand::close},
        {"plugin:window|start_dragging", CallRoute::window_command, WindowCommand::start_dragging},
        {"plugin:window|is_maximized", CallRoute::window_command, WindowCommand::is_maximized},
        {"plugin:window|maximize", CallRoute::window_command, std::nullopt},
        {"plugin:window|Minimize", CallRoute::window_command, std::nullopt},
        {"plugin:__talvane|fetch_channel", CallRoute::unknown_shell_command, std::nullopt},
        {"plugin:notification|notify", CallRoute::unknown_shell_command, std::nullopt},
        {"capture_heartbeat", CallRoute::dispatcher, std::nullopt},
        {"window|minimize", CallRoute::dispatcher, std::nullopt},
    };
    for (const RouteCase& c : cases) {
        EXPECT_EQ(route_of(c.key), c.route) << c.key;
        EXPECT_EQ(window_command_of(c.key), c.window_command) << c.key;
    }
    EXPECT_EQ(command_not_found_text("plugin:__talvane|fetch_channel"), "Command plugin:__talvane|fetch_channel not found");
}

struct AnswerCase {
    std::string name;
    PageAnswer answer;
    unsigned status;
    std::string content_type;
    std::string body;
};

TEST(CommandRequest, maps_each_answer_to_a_status_a_type_and_a_body) {
    std::vector<AnswerCase> cases;
    cases.push_back({"no value", JsonAnswer{nullptr}, 200, "application/json", "null"});
    cases.push_back({"a boolean", JsonAnswer{false}, 200, "application/json", "false"});
    // Members go out in the order the body wrote them.
    cases.push_back({"a record", JsonAnswer{{{"version", "1.2.3"}, {"notes", nullptr}}}, 200, "application/json",
                     R"({"version":"1.2.3","notes":null})"});
    cases.push_back({"raw bytes", BytesAnswer{{0xff, 0xd8, 0x00, 0x01}}, 200, "application/octet-stream",
                     std::string("\xff\xd8\x00\x01", 4)});
    cases.push_back({"an error", ErrorAnswer{"Invalid capture session."}, 400, "application/json",
                     R"("Invalid capture session.")"});
    cases.push_back({"an error with quotes", ErrorAnswer{"missing field `frame` \"x\""}, 400, "application/json",
                     R"("missing field `frame` \"x\"")"});
    cases.push_back({"an error that is not UTF-8", ErrorAnswer{"bad \xff"}, 400, "application/json",
                     "\"bad \xef\xbf\xbd\""});
    for (AnswerCase& c : cases) {
        HttpAnswer answer = http_answer(std::move(c.answer));
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.content_type, c.content_type) << c.name;
        EXPECT_EQ(answer.body, c.body) << c.name;
    }
    HttpAnswer foreign = foreign_call_answer();
    EXPECT_EQ(foreign.status, 403u);
    EXPECT_EQ(foreign.body, "\"" + std::string(kForeignCallRefusal) + "\"");
}

struct Base64Case {
    std::string bytes;
    std::string text;
};

TEST(CommandRequest, encodes_base64_as_the_standard_does) {
    const std::vector<Base64Case> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\xfe", 3), "+//+"},
    };
    for (const Base64Case& c : cases) {
        std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(encode_base64(bytes), c.text) << c.text;
    }
}

TEST(CommandRequest, writes_one_delivery_call_per_channel_event) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    EXPECT_EQ(channel_bytes_script(kToken, 7, bytes),
              "__talvaneChannelMessage(\"0123456789abcdef0123456789abcdef\",7,\"b\",\"AQID\")");
    EXPECT_EQ(channel_json_script(kToken, 12, nlohmann::json{{"downloaded", 10}, {"total", nullptr}}),
              "__talvaneChannelMessage(\"0123456789abcdef0123456789abcdef\",12,\"j\","
              "\"{\\\"downloaded\\\":10,\\\"total\\\":null}\")");
    EXPECT_EQ(channel_json_script(kToken, 1, nlohmann::json("</script>\u2028")),
              "__talvaneChannelMessage(\"0123456789abcdef0123456789abcdef\",1,\"j\",\"\\\"</script>\u2028\\\"\")");
    EXPECT_EQ(channel_close_script(kToken, 18446744073709551615ull),
              "__talvaneChannelMessage(\"0123456789abcdef0123456789abcdef\",18446744073709551615,\"c\")");
}

struct TokenCase {
    std::string text;
    bool valid;
};

TEST(CommandRequest, takes_only_32_lower_case_hex_digits_as_a_document) {
    const std::vector<TokenCase> cases = {
        {std::string(kToken), true},
        {"ffffffffffffffffffffffffffffffff", true},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"0123456789abcdeg0123456789abcdef", false},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"\"+alert(1)+\"00000000000000000000", false},
        {"", false},
    };
    for (const TokenCase& c : cases) {
        EXPECT_EQ(is_document_token(c.text), c.valid) << c.text;
    }
}

TEST(CommandRequest, a_channel_reaches_only_the_document_generation_it_was_opened_in) {
    const ChannelAddress address{4, std::string(kToken), 1};
    EXPECT_TRUE(channel_reaches(address, 4));
    EXPECT_FALSE(channel_reaches(address, 5));
    EXPECT_FALSE(channel_reaches(address, 3));
}

TEST(CommandRequest, the_page_interface_speaks_the_same_protocol) {
    const std::string_view script = context::kShellPageInterface;
    EXPECT_NE(script.find(kCommandEndpoint), std::string_view::npos);
    EXPECT_NE(script.find("'?document='"), std::string_view::npos);
    EXPECT_NE(script.find(kChannelDeliveryFunction), std::string_view::npos);
    EXPECT_NE(script.find(kPageChannelKey), std::string_view::npos);
    for (std::string_view key : {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
                                 "plugin:window|start_dragging", "plugin:window|is_maximized"}) {
        EXPECT_NE(script.find(key), std::string_view::npos) << key;
    }
}

}  // namespace
}  // namespace talvane
