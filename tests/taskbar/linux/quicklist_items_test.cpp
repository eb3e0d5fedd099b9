// The quicklist's menu items for the voice buttons: one item a button, id and label from the
// button, shown unless the button is hidden.

#include "taskbar/linux/quicklist_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "taskbar/voice_buttons.h"

namespace talvane::taskbar::linux_os {
namespace {

// One case: a voice-state byte and the quicklist items expected from the buttons built for it.
struct ItemsCase {
    std::string name;
    std::uint8_t state;
    QuicklistItems items;
};

TEST(QuicklistItems, carry_each_buttons_id_tooltip_icon_and_visibility) {
    // The bits as the cases use them: 1 connected, 2 muted, 4 deafened. For example, 3 turns the
    // mic item into "Unmute microphone" with mic_muted. Visibility follows bit 1 alone, so 6
    // carries the muted and deafened labels yet every item is false.
    const std::vector<ItemsCase> cases = {
        {"not connected",
         0,
         {{{10, "Leave voice", VoiceIcon::leave, false},
           {11, "Mute microphone", VoiceIcon::mic, false},
           {12, "Deafen", VoiceIcon::headphones, false}}}},
        {"connected",
         1,
         {{{10, "Leave voice", VoiceIcon::leave, true},
           {11, "Mute microphone", VoiceIcon::mic, true},
           {12, "Deafen", VoiceIcon::headphones, true}}}},
        {"connected and muted",
         3,
         {{{10, "Leave voice", VoiceIcon::leave, true},
           {11, "Unmute microphone", VoiceIcon::mic_muted, true},
           {12, "Deafen", VoiceIcon::headphones, true}}}},
        {"connected, muted and deafened",
         7,
         {{{10, "Leave voice", VoiceIcon::leave, true},
           {11, "Unmute microphone", VoiceIcon::mic_muted, true},
           {12, "Undeafen", VoiceIcon::deafened, true}}}},
        {"muted and deafened but not connected",
         6,
         {{{10, "Leave voice", VoiceIcon::leave, false},
           {11, "Unmute microphone", VoiceIcon::mic_muted, false},
           {12, "Undeafen", VoiceIcon::deafened, false}}}},
    };
    for (const ItemsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through build_voice_buttons, so each case checks the whole path from state byte to
        // quicklist items, not quicklist_items alone.
        EXPECT_EQ(quicklist_items(build_voice_buttons(c.state)), c.items);
    }
}

TEST(VoiceIconIndex, gives_each_of_the_five_icons_its_own_place) {
    // Places 0 to 4 in enum order. The icons test uses this index to pick a PNG out of
    // quicklist_icon_pngs, so no two icons may share a place.
    const std::vector<std::pair<VoiceIcon, std::size_t>> cases = {
        {VoiceIcon::leave, 0}, {VoiceIcon::mic, 1}, {VoiceIcon::mic_muted, 2},
        {VoiceIcon::headphones, 3}, {VoiceIcon::deafened, 4}};
    for (const auto& [icon, index] : cases) {
        EXPECT_EQ(voice_icon_index(icon), index);
    }
}

TEST(LauncherAppUri, names_the_installed_desktop_file) {
    EXPECT_EQ(std::string(kLauncherAppUri), "application://" + std::string(kDesktopFileId));
}

}  // namespace
}  // namespace talvane::taskbar::linux_os
