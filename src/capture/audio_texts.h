#pragma once
// The status that source audio shows the page. The page's web app matches the texts, so they are
// byte for byte what it expects, including the one that names the platform the web app was first
// written against.

#include <string_view>

namespace talvane::capture::text {

inline constexpr std::string_view STATUS_AUDIO_ERROR = "audio-error";
inline constexpr std::string_view AUDIO_COULD_NOT_START = "Could not start source audio. You can share video without audio.";
inline constexpr std::string_view AUDIO_UNAVAILABLE =
    "Audio is unavailable for this source on this Windows version. You can share video without audio.";

}  // namespace talvane::capture::text
