/*
 * Builds the desktop flags script by putting the version and the platform, each as a quoted and
 * escaped script string literal, in place of the two slots of DESKTOP_FLAGS_SCRIPT.
 */
#include "policy/page_scripts.h"

#include <cstdio>

namespace talvane::policy {
namespace {

inline constexpr std::string_view kVersionSlot = "{version}";
inline constexpr std::string_view kPlatformSlot = "{platform}";
// A missing version slot gives npos, which fails the comparison, so this proves that both slots
// are found and that the version comes first, which keeps the length subtraction in the splicing
// below from wrapping.
static_assert(DESKTOP_FLAGS_SCRIPT.find(kVersionSlot) < DESKTOP_FLAGS_SCRIPT.find(kPlatformSlot) &&
                  DESKTOP_FLAGS_SCRIPT.find(kPlatformSlot) != std::string_view::npos,
              "the flags script names the version, then the platform");

}  // namespace

std::string script_string_literal(std::string_view text) {
    std::string literal = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': literal += "\\\""; break;
            case '\\': literal += "\\\\"; break;
            case '\n': literal += "\\n"; break;
            case '\r': literal += "\\r"; break;
            case '\t': literal += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[7];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    literal += escaped;
                } else {
                    literal += c;
                }
        }
    }
    literal += '"';
    return literal;
}

std::string format_desktop_flags_script(std::string_view version, std::string_view platform) {
    // The two slots appear once each, version first; the values are put in whole, never searched.
    const std::size_t version_at = DESKTOP_FLAGS_SCRIPT.find(kVersionSlot);
    const std::size_t platform_at = DESKTOP_FLAGS_SCRIPT.find(kPlatformSlot);
    // With a template such as "v={version};p={platform}", version 1.2 and platform linux give
    // v="1.2";p="linux".
    std::string script(DESKTOP_FLAGS_SCRIPT.substr(0, version_at));
    script += script_string_literal(version);
    script += DESKTOP_FLAGS_SCRIPT.substr(version_at + kVersionSlot.size(),
                                          platform_at - version_at - kVersionSlot.size());
    script += script_string_literal(platform);
    script += DESKTOP_FLAGS_SCRIPT.substr(platform_at + kPlatformSlot.size());
    return script;
}

}  // namespace talvane::policy
