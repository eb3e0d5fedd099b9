#pragma once
// Whether a process descends from another, read from /proc. Linux only; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvane::capture::pulse {

// The parent process id in the text of /proc/<pid>/stat; nothing when the text is not one.
std::optional<std::uint32_t> parent_from_stat(std::string_view stat_text);

// True when `pid` is `root` or one of its descendants, walking parents in /proc. A process that
// is gone or unreadable counts as outside.
bool is_in_process_tree(std::uint32_t pid, std::uint32_t root);

}  // namespace talvane::capture::pulse
