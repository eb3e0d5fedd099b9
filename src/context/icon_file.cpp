#include "context/icon_file.h"

#include <cstddef>

namespace talvane::context {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kIconType = 1;

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

Result<std::vector<IconFrame>> parse_icon_file(std::span<const std::uint8_t> file) {
    if (file.size() < kHeaderSize || read_u16(file, 0) != 0 || read_u16(file, 2) != kIconType) {
        return make_error("not an icon file");
    }
    const std::size_t count = read_u16(file, 4);
    if (count == 0) {
        return make_error("icon file without frames");
    }
    if (file.size() < kHeaderSize + count * kEntrySize) {
        return make_error("truncated icon directory");
    }
    std::vector<IconFrame> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kHeaderSize + i * kEntrySize;
        const std::uint32_t size = read_u32(file, entry + 8);
        const std::uint32_t offset = read_u32(file, entry + 12);
        if (size == 0 || offset > file.size() || size > file.size() - offset) {
            return make_error("icon frame outside the file");
        }
        // A size byte of 0 stands for 256 pixels.
        const std::uint32_t width = file[entry] == 0 ? 256u : file[entry];
        const std::uint32_t height = file[entry + 1] == 0 ? 256u : file[entry + 1];
        frames.push_back({width, height, file.subspan(offset, size)});
    }
    return frames;
}

}  // namespace talvane::context
