#include "taskbar/linux/voice_icons.h"

#include <algorithm>
#include <string>

#include "context/icon_file.h"

namespace talvane::taskbar::linux_os {

namespace {
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<VoiceIcon, VOICE_ICON_COUNT> kIcons = {VoiceIcon::leave, VoiceIcon::mic, VoiceIcon::mic_muted,
                                                           VoiceIcon::headphones, VoiceIcon::deafened};
}  // namespace

std::span<const std::uint8_t> voice_icon_file(VoiceIcon icon) noexcept {
    switch (icon) {
        case VoiceIcon::leave: return embedded::leave_icon_file();
        case VoiceIcon::mic: return embedded::mic_icon_file();
        case VoiceIcon::mic_muted: return embedded::mic_off_icon_file();
        case VoiceIcon::headphones: return embedded::headphones_icon_file();
        case VoiceIcon::deafened: return embedded::deafen_icon_file();
    }
    __builtin_unreachable();
}

Result<IconPngs> quicklist_icon_pngs() {
    IconPngs pngs;
    for (VoiceIcon icon : kIcons) {
        const std::size_t index = voice_icon_index(icon);
        Result<std::vector<context::IconFrame>> frames = context::parse_icon_file(voice_icon_file(icon));
        if (!frames) {
            return make_error("voice icon " + std::to_string(index) + ": " + frames.error());
        }
        const auto frame = std::find_if(frames->begin(), frames->end(), [](const context::IconFrame& f) {
            return f.width == kQuicklistIconSize && f.height == kQuicklistIconSize &&
                   f.image.size() >= kPngSignature.size() &&
                   std::equal(kPngSignature.begin(), kPngSignature.end(), f.image.begin());
        });
        if (frame == frames->end()) {
            return make_error("voice icon " + std::to_string(index) + " has no 16-pixel PNG frame");
        }
        pngs[index].assign(frame->image.begin(), frame->image.end());
    }
    return pngs;
}

}  // namespace talvane::taskbar::linux_os
