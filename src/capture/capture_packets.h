#pragma once
// The packets a capture session sends on the page's channel: one message each, the first byte a
// tag. 1: one JPEG file; 2: interleaved little-endian float32 stereo samples at 48,000 Hz; 3: a
// status, the compact JSON text of {"kind":…,"message":…}. Pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/page_command.h"

namespace talvane::capture {

inline constexpr std::uint8_t PACKET_VIDEO = 1;
inline constexpr std::uint8_t PACKET_AUDIO = 2;
inline constexpr std::uint8_t PACKET_STATUS = 3;

// One second of sound at 48,000 frames a second.
inline constexpr std::size_t MAX_AUDIO_PACKET_FRAMES = 48'000;

// `CaptureStatus` as a packet: the tag, then {"kind":kind,"message":message} with `kind` first
// and nothing between the tokens.
std::vector<std::uint8_t> make_status_packet(std::string_view kind, std::string_view message);

// Sends one status on `channel`. A send that fails is ignored: the page has gone, and nobody else
// would read the status.
void send_capture_status(PageChannel& channel, std::string_view kind, std::string_view message);

// An audio packet of the stereo frames in `interleaved` (left, right, left, …). Nothing when it
// holds no whole frame, an odd number of samples, or more than MAX_AUDIO_PACKET_FRAMES frames.
std::optional<std::vector<std::uint8_t>> make_audio_packet(std::span<const float> interleaved);

}  // namespace talvane::capture
