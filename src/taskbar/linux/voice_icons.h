#pragma once
// The five voice-button icon files (six PNG frames each), rendered from assets/taskbar/ at build
// time and embedded, and the frame the quicklist draws. Any thread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "taskbar/linux/quicklist_items.h"

namespace talvane::taskbar::linux_os {

namespace embedded {
std::span<const std::uint8_t> leave_icon_file() noexcept;
std::span<const std::uint8_t> mic_icon_file() noexcept;
std::span<const std::uint8_t> mic_off_icon_file() noexcept;
std::span<const std::uint8_t> headphones_icon_file() noexcept;
std::span<const std::uint8_t> deafen_icon_file() noexcept;
}  // namespace embedded

// The icon file of each VoiceIcon, in voice_icon_index order.
std::span<const std::uint8_t> voice_icon_file(VoiceIcon icon) noexcept;

using IconPngs = std::array<std::vector<std::uint8_t>, VOICE_ICON_COUNT>;

// The PNG bytes of the kQuicklistIconSize frame of every icon file, in voice_icon_index order.
// Fails when a file cannot be read or has no such PNG frame.
Result<IconPngs> quicklist_icon_pngs();

}  // namespace talvane::taskbar::linux_os
