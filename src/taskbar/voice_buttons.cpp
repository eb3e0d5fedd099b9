#include "taskbar/voice_buttons.h"

#include "taskbar/voice_state.h"

namespace talvane::taskbar {

VoiceButtons build_voice_buttons(std::uint8_t state) {
    const bool muted = (state & VOICE_MUTED) != 0;
    const bool deafened = (state & VOICE_DEAFENED) != 0;
    const VoiceButtonVisibility visibility =
        (state & VOICE_CONNECTED) != 0 ? VoiceButtonVisibility::shown : VoiceButtonVisibility::hidden;
    return {{
        {VOICE_BUTTON_FIRST_ID + 0, kLeaveTooltip, VoiceIcon::leave, visibility},
        {VOICE_BUTTON_FIRST_ID + 1, muted ? kUnmuteTooltip : kMuteTooltip, muted ? VoiceIcon::mic_muted : VoiceIcon::mic,
         visibility},
        {VOICE_BUTTON_FIRST_ID + 2, deafened ? kUndeafenTooltip : kDeafenTooltip,
         deafened ? VoiceIcon::deafened : VoiceIcon::headphones, visibility},
    }};
}

std::optional<std::string_view> voice_action_for(std::uint32_t id) {
    if (id < VOICE_BUTTON_FIRST_ID || id - VOICE_BUTTON_FIRST_ID >= VOICE_ACTIONS.size()) {
        return std::nullopt;
    }
    return VOICE_ACTIONS[id - VOICE_BUTTON_FIRST_ID];
}

}  // namespace talvane::taskbar
