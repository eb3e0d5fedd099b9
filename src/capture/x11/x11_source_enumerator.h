#pragma once
// The screens and windows of the X11 desktop for the source registry. Each call opens its own
// connection to $DISPLAY and closes it before it returns, so the enumerator holds nothing
// between calls and may live for the process. The registry calls it one call at a time.

#include "capture/capture_platform.h"

namespace talvane::capture::x11 {

class X11SourceEnumerator final : public SourceEnumerator {
public:
    Result<std::vector<ScreenFacts>> list_screens() override;
    Result<std::vector<WindowFacts>> list_windows() override;
    std::optional<std::string> read_screen_identity(std::uint64_t handle) override;
    std::optional<WindowFacts> read_window(std::uint64_t handle) override;
};

}  // namespace talvane::capture::x11
