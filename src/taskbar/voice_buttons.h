#pragma once
// The button table of the taskbar voice toolbar: leave, microphone and headphones, built from a
// voice-state byte. Pure functions; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "taskbar/taskbar.h"

namespace talvane::taskbar {

// The button at index i has the command id VOICE_BUTTON_FIRST_ID + i.
inline constexpr std::uint32_t VOICE_BUTTON_FIRST_ID = 10;

// The word a click on each button sends to the page, by index. The microphone and headphones
// buttons send the same word in both states: the page decides what a click means.
inline constexpr std::array<std::string_view, VOICE_BUTTON_COUNT> VOICE_ACTIONS = {"leave", "mute", "deafen"};

inline constexpr std::string_view kLeaveTooltip = "Leave voice";
inline constexpr std::string_view kMuteTooltip = "Mute microphone";
inline constexpr std::string_view kUnmuteTooltip = "Unmute microphone";
inline constexpr std::string_view kDeafenTooltip = "Deafen";
inline constexpr std::string_view kUndeafenTooltip = "Undeafen";

// The three buttons for `state`: shown with dismiss-on-click while connected, all hidden
// otherwise; the microphone and headphones buttons swap tooltip and icon with their flag.
VoiceButtons build_voice_buttons(std::uint8_t state);

// The action word of a button id, or nothing for an id that is not one of the three.
std::optional<std::string_view> voice_action_for(std::uint32_t id);

}  // namespace talvane::taskbar
