#include "shell/render_node_probe.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvane::shell {
namespace {

constexpr std::string_view kRenderNodePrefix = "renderD";

std::string driver_of(const std::filesystem::path& device_classes, const std::string& node) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(device_classes / node / "device" / "driver", error);
    return error ? std::string() : target.filename().string();
}

}  // namespace

GraphicsFacts probe_graphics(const GraphicsFolders& folders, const char* libgl_always_software) {
    GraphicsFacts facts;
    if (libgl_always_software != nullptr) {
        facts.libgl_always_software = libgl_always_software;
    }
    std::error_code error;
    std::vector<std::string> nodes;
    for (const auto& entry : std::filesystem::directory_iterator(folders.devices, error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(kRenderNodePrefix)) {
            nodes.push_back(std::move(name));
        }
    }
    std::ranges::sort(nodes);
    for (const std::string& node : nodes) {
        facts.render_node_drivers.push_back(driver_of(folders.device_classes, node));
    }
    return facts;
}

Rendering machine_rendering() {
    static const Rendering rendering = rendering_for(probe_graphics({}, std::getenv("LIBGL_ALWAYS_SOFTWARE")));
    return rendering;
}

}  // namespace talvane::shell
