#pragma once
// Host names of the two official sites, fixed at build time. Everything that names a site (trust
// checks, page security policy, capability patterns, update endpoints) derives from these two.

#include <string_view>

#include "context/build_settings.h"

namespace talvane::context {

inline constexpr std::string_view kSiteAHost = build::kSiteAHost;
inline constexpr std::string_view kSiteBHost = build::kSiteBHost;

}  // namespace talvane::context
