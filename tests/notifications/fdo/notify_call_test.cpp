// What a toast becomes in a Notify call, how an invoked action is reported, and which toasts are
// remembered: the freedesktop protocol's rules without a bus.

#include "notifications/fdo/notify_call.h"

#include <gtest/gtest.h>

#include <string>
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
