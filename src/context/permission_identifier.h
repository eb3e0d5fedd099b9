#pragma once
// Permission identifiers as the shell names them in a capability: one or more components joined
// by ':'. The last component is the permission's name; the components before it name the manifest
// that defines it ("core:window:allow-minimize" is "allow-minimize" of "core:window"); an
// identifier of one component ("desktop-capture") is a permission of the program's own manifest.
//
// Valid: every component is non-empty and made of lowercase ASCII letters, digits and '-', and
// neither starts nor ends with '-'. Pure functions, any thread.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvane::context {

struct PermissionIdentifier {
    std::string text;      // the whole identifier, as written
    std::string manifest;  // components before the name; empty for the program's own manifest
    std::string name;      // the last component
};

Result<PermissionIdentifier> parse_permission_identifier(std::string_view text);

}  // namespace talvane::context
