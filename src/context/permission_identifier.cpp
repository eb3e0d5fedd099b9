#include "context/permission_identifier.h"

#include <algorithm>

namespace talvane::context {
namespace {

bool is_component_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_valid_component(std::string_view component) {
    return !component.empty() && component.front() != '-' && component.back() != '-' &&
           std::all_of(component.begin(), component.end(), is_component_char);
}

}  // namespace

Result<PermissionIdentifier> parse_permission_identifier(std::string_view text) {
    std::string_view rest = text;
    for (;;) {
        const auto colon = rest.find(':');
        if (!is_valid_component(rest.substr(0, colon))) {
            return make_error("Invalid permission identifier '" + std::string(text) + "'");
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    const auto last_colon = text.rfind(':');
    PermissionIdentifier identifier;
    identifier.text = std::string(text);
    if (last_colon == std::string_view::npos) {
        identifier.name = std::string(text);
    } else {
        identifier.manifest = std::string(text.substr(0, last_colon));
        identifier.name = std::string(text.substr(last_colon + 1));
    }
    return identifier;
}

}  // namespace talvane::context
