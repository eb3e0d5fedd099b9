// The five embedded voice-button icon files: six PNG frames each, and the frame the quicklist draws.

#include "taskbar/linux/voice_icons.h"

#include <gtest/gtest.h>

#include <vector>

#include "context/icon_file.h"

namespace talvane::taskbar::linux_os {
namespace {

// Both tests walk this list, so an icon left out of it goes unchecked.
const std::vector<VoiceIcon> kIcons = {VoiceIcon::leave, VoiceIcon::mic, VoiceIcon::mic_muted, VoiceIcon::headphones,
                                       VoiceIcon::deafened};

// True only when the bytes hold more than the eight-byte PNG signature and begin with it. The size
// test comes first so std::equal never reads past a short span, and exactly eight bytes counts as
// false.
bool is_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() > sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

TEST(VoiceIconFiles, hold_six_png_frames_from_16_to_256_pixels) {
    for (VoiceIcon icon : kIcons) {
        SCOPED_TRACE(voice_icon_index(icon));
        // parse_icon_file splits the embedded icon file into frames. A parse error ends this test
        // with the error text.
        Result<std::vector<context::IconFrame>> frames = context::parse_icon_file(voice_icon_file(icon));
        ASSERT_TRUE(frames.ok()) << frames.error();
        std::vector<std::uint32_t> sizes;
        for (const context::IconFrame& frame : *frames) {
            EXPECT_EQ(frame.width, frame.height);
            EXPECT_TRUE(is_png(frame.image));
            sizes.push_back(frame.width);
        }
        // Order counts as well as sizes: the frames must come as 16, 24, 32, 48, 64 and then 256,
        // each square and each a PNG.
        EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
    }
}

TEST(QuicklistIconPngs, are_the_16_pixel_frames_and_differ_from_one_another) {
    Result<IconPngs> pngs = quicklist_icon_pngs();
    ASSERT_TRUE(pngs.ok()) << pngs.error();
    for (VoiceIcon icon : kIcons) {
        SCOPED_TRACE(voice_icon_index(icon));
        // Reading the array at voice_icon_index also checks that quicklist_icon_pngs stores each
        // icon in the slot that function gives it.
        const std::vector<std::uint8_t>& png = (*pngs)[voice_icon_index(icon)];
        ASSERT_TRUE(is_png(png));
        // The IHDR chunk's width and height, big-endian, at bytes 16 and 20.
        ASSERT_GE(png.size(), 24u);
        // Joins the four big-endian bytes into one number. A 16-pixel width reads 0, 0, 0, 16.
        EXPECT_EQ(png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19], 16);
        EXPECT_EQ(png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23], 16);
    }
    // Each pair is compared once, because j starts after i, which makes ten comparisons for five
    // PNGs. A failure names both indexes.
    for (std::size_t i = 0; i < pngs->size(); ++i) {
        for (std::size_t j = i + 1; j < pngs->size(); ++j) {
            EXPECT_NE((*pngs)[i], (*pngs)[j]) << i << " and " << j;
        }
    }
}

}  // namespace
}  // namespace talvane::taskbar::linux_os
