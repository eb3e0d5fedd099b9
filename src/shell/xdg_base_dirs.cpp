#include "shell/xdg_base_dirs.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace talvane::shell::detail {
namespace {

constexpr const char* kBaseDirVariables[] = {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"};

std::string escaped(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<IgnoredBaseDir> relative_base_dirs(const std::function<const char*(const char*)>& lookup) {
    std::vector<IgnoredBaseDir> ignored;
    for (const char* variable : kBaseDirVariables) {
        const char* value = lookup(variable);
        if (value != nullptr && value[0] != '\0' && value[0] != '/') {
            ignored.push_back(IgnoredBaseDir{variable, value});
        }
    }
    return ignored;
}

std::string ignored_base_dirs_line(const std::vector<IgnoredBaseDir>& ignored) {
    std::string line = "Ignoring ";
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        if (i > 0) {
            line += ", ";
        }
        line += ignored[i].variable + "=\"" + escaped(ignored[i].value) + "\"";
    }
    line += ignored.size() == 1 ? ": a base directory must be an absolute path, so the default one is used"
                                : ": base directories must be absolute paths, so the default ones are used";
    return line;
}

void ignore_relative_base_dirs() {
    const std::vector<IgnoredBaseDir> ignored = relative_base_dirs([](const char* name) { return std::getenv(name); });
    if (ignored.empty()) {
        return;
    }
    for (const IgnoredBaseDir& dir : ignored) {
        ::unsetenv(dir.variable.c_str());
    }
    std::fprintf(stderr, "%s\n", ignored_base_dirs_line(ignored).c_str());
    std::fflush(stderr);
}

}  // namespace talvane::shell::detail
