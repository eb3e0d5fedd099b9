#include "capture/capture_packets.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_texts.h"

namespace talvane::capture {
namespace {

std::string after_tag(const std::vector<std::uint8_t>& packet) { return std::string(packet.begin() + 1, packet.end()); }

TEST(StatusPacket, the_error_status_is_98_bytes_of_compact_json_with_kind_first) {
    const auto packet = make_status_packet(text::STATUS_ERROR, text::CAPTURE_FAILED);
    ASSERT_EQ(packet.size(), 98u);
    EXPECT_EQ(packet[0], PACKET_STATUS);
    EXPECT_EQ(after_tag(packet),
              R"({"kind":"error","message":"Windows could not capture this source. Try another screen or window."})");
}

TEST(StatusPacket, the_stop_status_is_53_bytes) {
    const auto packet = make_status_packet(text::STATUS_ENDED, text::SHARING_STOPPED);
    ASSERT_EQ(packet.size(), 53u);
    EXPECT_EQ(packet[0], 3);
    EXPECT_EQ(after_tag(packet), R"({"kind":"ended","message":"Screen sharing stopped."})");
}

TEST(StatusPacket, escapes_its_strings_as_standard_json) {
    EXPECT_EQ(after_tag(make_status_packet("a\"b", "line\nbreak \xC2\xB7")),
              "{\"kind\":\"a\\\"b\",\"message\":\"line\\nbreak \xC2\xB7\"}");
}

TEST(AudioPacket, has_one_tag_byte_and_eight_bytes_a_stereo_frame) {
    struct Case {
        std::size_t frames;
        std::optional<std::size_t> length;
    };
    const Case cases[] = {{0, std::nullopt}, {1, 9}, {480, 3841}, {48'000, 384'001}, {48'001, std::nullopt}};
    for (const Case& c : cases) {
        const std::vector<float> samples(c.frames * 2, 0.25f);
        const auto packet = make_audio_packet(samples);
        ASSERT_EQ(packet.has_value(), c.length.has_value()) << c.frames;
        if (packet) {
            EXPECT_EQ(packet->size(), *c.length);
            EXPECT_EQ((*packet)[0], PACKET_AUDIO);
        }
    }
}

TEST(AudioPacket, refuses_half_a_frame) {
    const std::vector<float> samples(3, 0.0f);
    EXPECT_FALSE(make_audio_packet(samples));
}

TEST(AudioPacket, writes_left_then_right_as_little_endian_floats) {
    const std::vector<float> samples{1.0f, -2.0f};
    const auto packet = make_audio_packet(samples);
    ASSERT_TRUE(packet);
    EXPECT_EQ(*packet, (std::vector<std::uint8_t>{2, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}));
}

}  // namespace
}  // namespace talvane::capture
