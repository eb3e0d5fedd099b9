#include "taskbar/linux/quicklist_items.h"

namespace talvane::taskbar::linux_os {

QuicklistItems quicklist_items(const VoiceButtons& buttons) {
    QuicklistItems items;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const VoiceButton& button = buttons[i];
        items[i] = QuicklistItem{static_cast<std::int32_t>(button.id), button.tooltip, button.icon,
                                 button.visibility != VoiceButtonVisibility::hidden};
    }
    return items;
}

bool is_quicklist_read(std::string_view path, std::string_view interface, std::string_view member) {
    if (path != kQuicklistPath || (!interface.empty() && interface != kMenuInterface)) {
        return false;
    }
    return member == "GetLayout" || member == "AboutToShow" || member == "AboutToShowGroup";
}

std::size_t voice_icon_index(VoiceIcon icon) {
    switch (icon) {
        case VoiceIcon::leave: return 0;
        case VoiceIcon::mic: return 1;
        case VoiceIcon::mic_muted: return 2;
        case VoiceIcon::headphones: return 3;
        case VoiceIcon::deafened: return 4;
    }
    __builtin_unreachable();
}

}  // namespace talvane::taskbar::linux_os
