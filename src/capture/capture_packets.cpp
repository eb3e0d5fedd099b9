#include "capture/capture_packets.h"

#include <bit>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace talvane::capture {

std::vector<std::uint8_t> make_status_packet(std::string_view kind, std::string_view message) {
    // ordered_json keeps `kind` before `message`; dump() without an indent writes no spaces.
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    status["kind"] = std::string(kind);
    status["message"] = std::string(message);
    const std::string text = status.dump();

    std::vector<std::uint8_t> packet;
    packet.reserve(1 + text.size());
    packet.push_back(PACKET_STATUS);
    packet.insert(packet.end(), text.begin(), text.end());
    return packet;
}

void send_capture_status(PageChannel& channel, std::string_view kind, std::string_view message) {
    (void)channel.send_bytes(make_status_packet(kind, message));
}

std::optional<std::vector<std::uint8_t>> make_audio_packet(std::span<const float> interleaved) {
    const std::size_t frames = interleaved.size() / 2;
    if (interleaved.size() % 2 != 0 || frames == 0 || frames > MAX_AUDIO_PACKET_FRAMES) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> packet(1 + interleaved.size() * sizeof(float));
    packet[0] = PACKET_AUDIO;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(packet.data() + 1, interleaved.data(), interleaved.size() * sizeof(float));
    } else {
        for (std::size_t i = 0; i < interleaved.size(); ++i) {
            const auto bits = std::bit_cast<std::uint32_t>(interleaved[i]);
            for (std::size_t b = 0; b < 4; ++b) {
                packet[1 + i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
            }
        }
    }
    return packet;
}

}  // namespace talvane::capture
