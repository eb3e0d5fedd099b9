#include "capture/pulse/process_tree.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace talvane::capture::pulse {

std::optional<std::uint32_t> parent_from_stat(std::string_view stat_text) {
    // "pid (comm) state ppid …": comm may hold spaces and parentheses, so the fields after it
    // start behind the last ')'.
    const std::size_t close = stat_text.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = stat_text.substr(close + 1);
    auto skip_space = [&rest] {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    };
    skip_space();
    if (rest.empty()) {
        return std::nullopt;
    }
    rest.remove_prefix(1);  // the state letter
    skip_space();
    std::uint32_t parent = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
    if (error != std::errc() || end == rest.data()) {
        return std::nullopt;
    }
    return parent;
}

bool is_in_process_tree(std::uint32_t pid, std::uint32_t root) {
    // Bounded, so that a /proc that answers nonsense cannot keep us walking.
    constexpr int kMaxDepth = 256;
    for (int depth = 0; depth < kMaxDepth && pid != 0; ++depth) {
        if (pid == root) {
            return true;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        if (!stat) {
            return false;
        }
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::optional<std::uint32_t> parent = parent_from_stat(text);
        if (!parent || *parent == pid) {
            return false;
        }
        pid = *parent;
    }
    return false;
}

}  // namespace talvane::capture::pulse
