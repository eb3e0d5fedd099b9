// When the web views give up the engine's GL compositing: only where no graphics processor draws.

#include "shell/graphics_rendering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvane::shell {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> render_node_drivers;
    std::string libgl_always_software;
    Rendering expected;
};

constexpr Rendering kGpu = Rendering::graphics_processor;
constexpr Rendering kSoftware = Rendering::software;

const Case kCases[] = {
    {"no render node at all (a virtual X server, a container)", {}, "", kSoftware},
    {"an Intel graphics processor", {"i915"}, "", kGpu},
    {"an AMD one", {"amdgpu"}, "", kGpu},
    {"NVIDIA's driver", {"nvidia"}, "", kGpu},
    {"a virtual machine's 3D device", {"virtio_gpu"}, "", kGpu},
    {"a driver this program does not know", {"newgpu"}, "", kGpu},
    {"a node whose driver could not be read", {""}, "", kGpu},
    {"only virtual GEM buffers", {"vgem"}, "", kSoftware},
    {"only display adapters without a graphics processor", {"evdi", "udl", "vkms", "simpledrm"}, "", kSoftware},
    {"a USB display next to a graphics processor", {"evdi", "amdgpu"}, "", kGpu},
    {"Mesa told to draw in software", {"i915"}, "1", kSoftware},
    {"the same in words", {"i915"}, "true", kSoftware},
    {"in capitals", {"i915"}, "YES", kSoftware},
    {"Mesa's short yes", {"i915"}, "y", kSoftware},
    {"the switch off", {"i915"}, "0", kGpu},
    {"the switch off in words", {"i915"}, "false", kGpu},
    {"a value Mesa does not read as true", {"i915"}, "on", kGpu},
    {"the switch on without a render node", {}, "1", kSoftware},
};

TEST(GraphicsRendering, is_software_only_where_no_graphics_processor_draws) {
    for (const Case& c : kCases) {
        GraphicsFacts facts;
        facts.render_node_drivers = c.render_node_drivers;
        facts.libgl_always_software = c.libgl_always_software;
        EXPECT_EQ(rendering_for(facts), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace talvane::shell
