// What a toast becomes in a Notify call, how an invoked action is reported, and which toasts are
// remembered: the freedesktop protocol's rules without a bus.

#include "notifications/fdo/notify_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvane::notifications::fdo {
namespace {

// Shared extra data. None of it appears in the Notify arguments, so cases with it and without it
// expect the same arguments.
const ExtraData kExtra = {{"href", "/friends"}, {"userId", "42"}};

struct NotifyCase {
    std::string name;
    Toast toast;
    NotifyArguments arguments;
};

// The arguments of a toast whose icon is named in the theme and whose default action is unlabelled.
NotifyArguments named_icon_arguments(std::string summary, std::string body, bool silent) {
    return NotifyArguments{.app_name = "Talvane",
                           .app_icon = "net.embersole.mevoke",
                           .summary = std::move(summary),
                           .body = std::move(body),
                           .actions = {"default", ""},
                           .desktop_entry = "net.embersole.mevoke",
                           .image_data = std::nullopt,
                           .suppress_sound = silent,
                           .expire_timeout = -1};
}

TEST(NotifyArgumentsFor, carry_title_body_the_default_action_the_desktop_entry_and_silence) {
    const std::vector<NotifyCase> cases = {
        {"a sounding toast", {"Ada", "hello", false, kExtra}, named_icon_arguments("Ada", "hello", false)},
        {"a silent toast", {"Ada", "hello", true, kExtra}, named_icon_arguments("Ada", "hello", true)},
        {"an empty title and body", {"", "", false, kExtra}, named_icon_arguments("", "", false)},
        {"markup-like text is passed on unchanged",
         {"<b>x</b> & y", "a\nb", false, {}},
         named_icon_arguments("<b>x</b> & y", "a\nb", false)},
    };
    for (const NotifyCase& c : cases) {
        // The whole NotifyArguments is compared, so a change to any field fails each case.
        EXPECT_EQ(notify_arguments_for(c.toast, ApplicationIcon::in_icon_theme, DefaultActionLabel::none), c.arguments)
            << c.name;
    }
}

TEST(NotifyArgumentsFor, name_the_icon_from_the_theme_or_send_the_embedded_pixels_and_always_the_desktop_entry) {
    const Toast toast{"Ada", "hello", false, kExtra};
    const NotifyArguments named = notify_arguments_for(toast, ApplicationIcon::in_icon_theme, DefaultActionLabel::none);
    EXPECT_EQ(named.app_icon, "net.embersole.mevoke");
    EXPECT_FALSE(named.image_data);
    EXPECT_EQ(named.desktop_entry, "net.embersole.mevoke");

    // With the embedded icon, app_icon is empty and the pixels come from
    // embedded_application_image. The desktop entry is sent either way.
    const NotifyArguments embedded = notify_arguments_for(toast, ApplicationIcon::embedded, DefaultActionLabel::none);
    EXPECT_EQ(embedded.app_icon, "");
    ASSERT_TRUE(embedded.image_data);
    EXPECT_EQ(embedded.image_data, embedded_application_image());
    EXPECT_EQ(embedded.desktop_entry, "net.embersole.mevoke");
}

TEST(NotifyArgumentsFor, label_the_default_action_only_when_the_server_needs_a_visible_button) {
    const Toast toast{"Ada", "hello", false, kExtra};
    EXPECT_EQ(notify_arguments_for(toast, ApplicationIcon::embedded, DefaultActionLabel::none).actions,
              (std::vector<std::string>{"default", ""}));
    // Only the visible label turns the empty action label into "Open"; the action key stays
    // "default" in both cases.
    EXPECT_EQ(notify_arguments_for(toast, ApplicationIcon::embedded, DefaultActionLabel::visible).actions,
              (std::vector<std::string>{"default", "Open"}));
}

TEST(DefaultActionLabelFor, is_visible_only_on_xfce4_notifyd_releases_that_draw_no_button_of_their_own) {
    struct Case {
        std::string name;
        std::string version;
        DefaultActionLabel label;
    };
    // In these cases the name is matched with case significant, and versions are ordered by number
    // rather than text (0.10.0 sorts after 0.8.2). Text after the third number is ignored. A
    // version that is empty, has only two parts, is not numeric, or is too large to read counts as
    // needing the label.
    const std::vector<Case> cases = {
        {"Xfce Notify Daemon", "0.7.3", DefaultActionLabel::visible},  // Debian 12
        {"Xfce Notify Daemon", "0.6.2", DefaultActionLabel::visible},
        {"Xfce Notify Daemon", "0.8.1", DefaultActionLabel::visible},
        {"Xfce Notify Daemon", "0.8.2", DefaultActionLabel::none},
        {"Xfce Notify Daemon", "0.9.7git-1a2b3c", DefaultActionLabel::none},
        {"Xfce Notify Daemon", "1.0.0", DefaultActionLabel::none},
        {"Xfce Notify Daemon", "0.10.0", DefaultActionLabel::none},
        {"Xfce Notify Daemon", "", DefaultActionLabel::visible},
        {"Xfce Notify Daemon", "0.8", DefaultActionLabel::visible},
        {"Xfce Notify Daemon", "git", DefaultActionLabel::visible},
        {"Xfce Notify Daemon", "99999999999999999999999.0.0", DefaultActionLabel::visible},
        {"dunst", "1.9.0 (2022-06-27)", DefaultActionLabel::none},
        {"Notification Daemon", "3.20.0", DefaultActionLabel::none},
        {"gnome-shell", "43.9", DefaultActionLabel::none},
        {"xfce notify daemon", "0.7.3", DefaultActionLabel::none},
        {"", "", DefaultActionLabel::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(default_action_label_for(ServerInformation{c.name, c.version}), c.label) << c.name << " " << c.version;
    }
}

TEST(EmbeddedApplicationImage, is_the_embedded_icon_at_48_pixels_as_straight_rgba_rows) {
    const std::optional<ImageData>& image = embedded_application_image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 48);
    EXPECT_EQ(image->height, 48);
    // A rowstride of 48 * 4 means the rows are packed with no padding between them.
    EXPECT_EQ(image->rowstride, 48 * 4);
    EXPECT_TRUE(image->has_alpha);
    EXPECT_EQ(image->bits_per_sample, 8);
    EXPECT_EQ(image->channels, 4);
    // 48 × 48 pixels × 4 bytes gives 9216 bytes.
    ASSERT_EQ(image->data.size(), 48u * 48u * 4u);
    // The forehead is the icon's purple, opaque; the corner lies outside its rounded
    // square, transparent.
    const auto pixel = [&](int x, int y) {
        // Byte offset of a pixel. For example, pixel(24, 20) starts at 20 * 192 + 24 * 4 = 3936,
        // and its four bytes are read in channel order.
        const auto* p = &image->data[static_cast<std::size_t>(y * image->rowstride + x * 4)];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(24, 20), (std::vector<int>{0x75, 0x63, 0xD3, 0xFF}));
    // Index 3 is the alpha channel.
    EXPECT_EQ(pixel(0, 0)[3], 0);
}

TEST(NotifyArgumentsFor, send_the_body_as_text_so_that_no_server_renders_markup_from_it) {
    const Toast toast{"<b>Ada</b>", "<a href=\"https://x.example/\">win</a> <img src=\"file:///etc/x\">", false, {}};
    const NotifyArguments arguments = notify_arguments_for(toast, ApplicationIcon::embedded, DefaultActionLabel::none);
    EXPECT_EQ(arguments.summary, "<b>Ada</b>");  // the title is plain text by the protocol
    // Only the body is escaped. Tags and an image reference arrive as literal text, so a server
    // that renders body markup shows them rather than following them.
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
    // Forgetting an id that was never remembered does nothing, so only id 2 remains.
    shown.forget(99);
    EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
}  // namespace talvane::notifications::fdo
