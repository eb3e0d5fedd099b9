#pragma once
// The application icon file (icon.ico, six PNG frames), rendered from icons/app-icon.svg and
// embedded into the program at build time. Read-only, any thread.

#include <cstdint>
#include <span>

namespace talvane::context::embedded {

std::span<const std::uint8_t> app_icon_file() noexcept;

}  // namespace talvane::context::embedded
