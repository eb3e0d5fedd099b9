#include "shell/graphics_rendering.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace talvane::shell {
namespace {

// DRM drivers with a render node but no GL driver in Mesa: virtual buffers, KMS-only and USB
// display adapters. Mesa draws for them with its software rasteriser.
constexpr std::array<std::string_view, 5> kDriversWithoutGraphicsProcessor = {"vgem", "vkms", "evdi", "udl",
                                                                              "simpledrm"};

// Mesa's reading of a boolean variable (env_var_as_boolean): "1", "true", "yes" and "y" in any case.
bool mesa_true(std::string value) {
    std::ranges::transform(value, value.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value == "1" || value == "true" || value == "yes" || value == "y";
}

bool draws(const std::string& driver) {
    return std::ranges::find(kDriversWithoutGraphicsProcessor, driver) == kDriversWithoutGraphicsProcessor.end();
}

}  // namespace

Rendering rendering_for(const GraphicsFacts& facts) {
    if (mesa_true(facts.libgl_always_software)) {
        return Rendering::software;
    }
    return std::ranges::any_of(facts.render_node_drivers, draws) ? Rendering::graphics_processor : Rendering::software;
}

}  // namespace talvane::shell
