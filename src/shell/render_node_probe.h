#pragma once
// Reads the machine's graphics facts for rendering_for(): the DRM render nodes and their kernel
// drivers, and Mesa's software switch. Costs a folder listing and a link read per node, no
// graphics library. Any thread.

#include <string>

#include "shell/graphics_rendering.h"

namespace talvane::shell {

// Where the kernel shows its DRM devices; other folders for tests.
struct GraphicsFolders {
    std::string devices = "/dev/dri";               // renderD128, renderD129...
    std::string device_classes = "/sys/class/drm";  // renderD128/device/driver -> .../drivers/i915
};

// libgl_always_software is the variable's value, or null when unset.
GraphicsFacts probe_graphics(const GraphicsFolders& folders, const char* libgl_always_software);

// This machine's, read once per process: the answer cannot change while web views live.
Rendering machine_rendering();

}  // namespace talvane::shell
