#pragma once
// Whether the web views' pages are drawn by a graphics processor or by the CPU alone, from what the
// machine shows of its graphics devices. No toolkit header; any thread.

#include <string>
#include <vector>

namespace talvane::shell {

// What the start-up probe saw of the machine's graphics (render_node_probe.h reads them).
struct GraphicsFacts {
    // The kernel driver of each DRM render node (/dev/dri/renderD*): "i915", "amdgpu", "vgem"...
    // An empty name for a node whose driver could not be read.
    std::vector<std::string> render_node_drivers;
    // Mesa's LIBGL_ALWAYS_SOFTWARE, empty when unset.
    std::string libgl_always_software;
};

enum class Rendering { graphics_processor, software };

// Software when no render node has a driver that draws (Mesa's GL then runs on llvmpipe or
// softpipe), or when Mesa is told to draw in software. A node of unknown driver counts as a
// graphics processor: the engine keeps its default wherever a real one may be present.
Rendering rendering_for(const GraphicsFacts& facts);

}  // namespace talvane::shell
