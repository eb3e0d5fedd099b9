// What a toast becomes in a Notify call, how an invoked action is reported, and which toasts are
// remembered: the freedesktop protocol's rules without a bus.

#include "notifications/fdo/notify_call.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talvane::notifications::fdo {
namespace {

const ExtraData kExtra = {{"href", "/friends"}, {"userId", "42"}};

struct NotifyCase {
    std::string name;
    Toast toast;
    NotifyArguments arguments;
};

TEST(NotifyArgumentsFor, carry_title_body_the_default_action_the_desktop_entry_and_silence) {
    const std::vector<NotifyCase> cases = {
        {"a sounding toast",
         {"Ada", "hello", false, kExtra},
         {"Talvane", "Ada", "hello", {"default", ""}, "net.embersole.mevoke", false, -1}},
        {"a silent toast",
         {"Ada", "hello", true, kExtra},
         {"Talvane", "Ada", "hello", {"default", ""}, "net.embersole.mevoke", true, -1}},
        {"an empty title and body",
         {"", "", false, kExtra},
         {"Talvane", "", "", {"default", ""}, "net.embersole.mevoke", false, -1}},
        {"markup-like text is passed on unchanged",
         {"<b>x</b> & y", "a\nb", false, {}},
         {"Talvane", "<b>x</b> & y", "a\nb", {"default", ""}, "net.embersole.mevoke", false, -1}},
    };
    for (const NotifyCase& c : cases) {
        EXPECT_EQ(notify_arguments_for(c.toast), c.arguments) << c.name;
    }
}

TEST(NotifyArgumentsFor, send_the_body_as_text_so_that_no_server_renders_markup_from_it) {
    const Toast toast{"<b>Ada</b>", "<a href=\"https://x.example/\">win</a> <img src=\"file:///etc/x\">", false, {}};
    const NotifyArguments arguments = notify_arguments_for(toast);
    EXPECT_EQ(arguments.summary, "<b>Ada</b>");  // the title is plain text by the protocol
    EXPECT_EQ(arguments.body,
              "&lt;a href=\"https://x.example/\"&gt;win&lt;/a&gt; &lt;img src=\"file:///etc/x\"&gt;");
}

TEST(BodyAsText, escapes_ampersands_and_angle_brackets_and_nothing_else) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain words, \"quoted\" and 'single'", "plain words, \"quoted\" and 'single'"},
        {"a & b", "a &amp; b"},
        {"&amp; already an entity", "&amp;amp; already an entity"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"<<>>&&", "&lt;&lt;&gt;&gt;&amp;&amp;"},
        {"\xE2\x82\xAC < \xC3\xA9", "\xE2\x82\xAC &lt; \xC3\xA9"},
        {"line\nbreak\ttab", "line\nbreak\ttab"},
        {std::string("nul\0<", 5), std::string("nul\0&lt;", 8)},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(body_as_text(text), escaped) << text;
    }
}

TEST(ActionIdFor, reports_a_click_on_the_body_as_a_tap_and_other_keys_unchanged) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"default", "tap"}, {"Default", "Default"}, {"reply", "reply"}, {"", ""}, {"tap", "tap"}};
    for (const auto& [key, id] : cases) {
        EXPECT_EQ(action_id_for(key), id) << key;
    }
}

TEST(ShownToasts, hands_back_a_remembered_toasts_data_until_it_is_forgotten) {
    ShownToasts shown;
    EXPECT_FALSE(shown.find(1));
    shown.remember(1, kExtra);
    shown.remember(2, ExtraData{{"href", "/servers/7"}});
    ASSERT_TRUE(shown.find(1));
    EXPECT_EQ(*shown.find(1), kExtra);
    shown.forget(1);
    EXPECT_FALSE(shown.find(1));
    EXPECT_TRUE(shown.find(2));
    shown.forget(99);
    EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
}  // namespace talvane::notifications::fdo
