#pragma once
// The XDG base directories that the profile (and GTK's, WebKit's and fontconfig's own folders)
// derive from. By the XDG Base Directory rules a relative path there is invalid and is ignored;
// GLib takes it as it stands, which would put the profile under whatever folder the program was
// started from. Internal to the shell.

#include <functional>
#include <string>
#include <vector>

namespace talvane::shell::detail {

struct IgnoredBaseDir {
    std::string variable;
    std::string value;
};

// The base-directory variables (XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME) that hold a
// relative path, in that order. `lookup` answers a variable's value, or null when it is unset; an
// empty value counts as unset, as the rules say.
std::vector<IgnoredBaseDir> relative_base_dirs(const std::function<const char*(const char*)>& lookup);

// The one line that names them, without its newline; values are shown with control characters,
// quotes and backslashes escaped, so the line stays one line.
std::string ignored_base_dirs_line(const std::vector<IgnoredBaseDir>& ignored);

// Takes each relative one out of the environment, so that GLib, every library and every child
// process falls back to its default folder, and writes the line on standard error when there was
// one. Main thread, before anything asks GLib for a user folder (GLib keeps its first answer) and
// before any other thread can read the environment.
void ignore_relative_base_dirs();

}  // namespace talvane::shell::detail
