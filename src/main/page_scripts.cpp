#include "main/page_scripts.h"

namespace talvane::app {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::string format_desktop_flags_script(std::string_view version, std::string_view platform) {
    std::string script(DESKTOP_FLAGS_SCRIPT);
    replace_all(script, "{version}", version);
    replace_all(script, "{platform}", platform);
    return script;
}

}  // namespace talvane::app
