#include "shell/profile_folders.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "glib/glib_handles.h"

namespace talvane::shell::detail {
namespace {

constexpr std::string_view kUnwritablePrefix = "Talvane cannot write its profile, so nothing will be kept: ";

// Empty when the folder takes a write, else why not.
std::string write_failure(const std::string& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        return folder + ": " + std::strerror(errno);
    }
    glib::GCharPtr scratch(g_build_filename(folder.c_str(), ".write-check-XXXXXX", nullptr));
    const int fd = g_mkstemp(scratch.get());
    if (fd < 0) {
        return folder + ": " + std::strerror(errno);
    }
    std::string failure;
    // A full disk still lets an empty file be made; a byte that reaches the disk does not.
    if (::write(fd, "\n", 1) != 1 || ::fsync(fd) != 0) {
        failure = folder + ": " + std::strerror(errno);
    }
    ::close(fd);
    g_unlink(scratch.get());
    return failure;
}

}  // namespace

void report_unwritable_profile(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (const std::string failure = write_failure(folder); !failure.empty()) {
            std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kUnwritablePrefix.size()), kUnwritablePrefix.data(),
                         failure.c_str());
            std::fflush(stderr);
            return;
        }
    }
}

}  // namespace talvane::shell::detail
