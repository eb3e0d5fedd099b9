/*
 * Table tests for the tray item's pure helpers: turning host method calls into click events,
 * converting RGBA icon bytes into the alpha-first pixmap bytes the item serves, and naming the
 * item's bus name for a process. Each table row runs under SCOPED_TRACE with its method or name,
 * so a failing check names its row.
 */
#include "shell/tray/sni_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvane::shell::tray {
namespace {

// One host call and the button its released click should report; a row without a button expects no
// event at all.
struct HostCallCase {
    const char* method;
    std::optional<bridge::MouseButton> button;  // nothing: the call is not reported
};

TEST(HostCallMapping, turns_each_host_call_into_the_released_click_of_its_button) {
    const HostCallCase cases[] = {
        {"Activate", bridge::MouseButton::left},
        {"SecondaryActivate", bridge::MouseButton::middle},
        {"ContextMenu", bridge::MouseButton::right},
        {"Scroll", std::nullopt},
        {"activate", std::nullopt},
        {"", std::nullopt},
        {"ProvideXdgActivationToken", std::nullopt},
    };
    for (const HostCallCase& c : cases) {
        SCOPED_TRACE(c.method);
        // The same coordinates go into every row; the negative y checks that coordinates pass
        // through unchanged rather than being clamped.
        const std::optional<bridge::TrayIconEvent> event = icon_event_for_host_call(c.method, 12, -3, "Talvane");
        ASSERT_EQ(event.has_value(), c.button.has_value());
        if (!event) {
            continue;
        }
        EXPECT_EQ(event->kind, bridge::TrayIconEvent::Kind::click);
        EXPECT_EQ(event->button, *c.button);
        EXPECT_EQ(event->state, bridge::ButtonState::released);
        EXPECT_EQ(event->icon_id, "Talvane");
        EXPECT_EQ(event->x, 12);
        EXPECT_EQ(event->y, -3);
    }
}

struct PixmapCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> rgba;
    std::optional<std::vector<std::uint8_t>> argb;  // nothing: refused
};

// Worked example from the first row: RGBA ff 00 00 ff becomes ff ff 00 00, the alpha byte moved
// ahead of R, G and B. The two-row case checks that pixel order is kept across rows.
TEST(IconPixmapConversion, moves_alpha_first_and_keeps_rows_in_order_or_refuses_a_bad_size) {
    const PixmapCase cases[] = {
        {"one opaque red pixel", 1, 1, {0xff, 0x00, 0x00, 0xff}, std::vector<std::uint8_t>{0xff, 0xff, 0x00, 0x00}},
        {"two rows of one pixel", 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}},
        {"one row of two pixels", 2, 1, {10, 20, 30, 0, 40, 50, 60, 128},
         std::vector<std::uint8_t>{0, 10, 20, 30, 128, 40, 50, 60}},
        {"too few bytes", 2, 2, {1, 2, 3, 4}, std::nullopt},
        {"too many bytes", 1, 1, {1, 2, 3, 4, 5}, std::nullopt},
        {"a partial pixel", 1, 1, {1, 2, 3}, std::nullopt},
        {"zero width", 0, 1, {}, std::nullopt},
        {"zero height", 1, 0, {}, std::nullopt},
        {"a side beyond int32", 0x80000000u, 1, {1, 2, 3, 4}, std::nullopt},
        {"a size whose byte count wraps", 0x40000000u, 4, {1, 2, 3, 4}, std::nullopt},
    };
    for (const PixmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto argb = argb32_network_order_from_rgba(c.width, c.height, c.rgba);
        ASSERT_EQ(argb.ok(), c.argb.has_value());
        if (argb) {
            EXPECT_EQ(argb.value(), *c.argb);
        } else {
            // A refusal must carry an error text, never an empty one.
            EXPECT_FALSE(argb.error().empty());
        }
    }
}

TEST(ItemBusName, names_the_first_item_of_the_process) {
    // 4242 stands for the process id; the trailing 1 marks the process's first item.
    EXPECT_EQ(status_notifier_item_bus_name(4242), "org.kde.StatusNotifierItem-4242-1");
}

}  // namespace
}  // namespace talvane::shell::tray
