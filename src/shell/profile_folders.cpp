#include "shell/profile_folders.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "glib/glib_handles.h"
#include "shell/cookie_store.h"

namespace talvane::shell::detail {
namespace {

constexpr std::string_view kDataUnwritablePrefix =
    "Talvane cannot write its data folder, so the sign-in and site data will not be kept: ";
constexpr std::string_view kCacheUnwritablePrefix =
    "Talvane cannot write its cache folder, so cached pages and files will not be kept: ";
constexpr std::string_view kNotPrivatePrefix =
    "Talvane cannot keep its profile from other users, who may read the sign-in: ";
constexpr std::string_view kStoreMovedPrefix =
    "Talvane moved its damaged cookie store aside, so the sign-in must be given again: ";
constexpr std::string_view kStoreStaysPrefix =
    "Talvane cannot move its damaged cookie store aside, so the sign-in will not be kept: ";

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

void write_line(std::string_view prefix, const std::string& detail) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(), detail.c_str());
    std::fflush(stderr);
}

std::string failure_of(const std::string& path) { return path + ": " + std::strerror(errno); }

// Empty when the folder takes a write, else why not.
std::string write_failure(const std::string& folder) {
    glib::GCharPtr scratch(g_build_filename(folder.c_str(), ".write-check-XXXXXX", nullptr));
    const int fd = g_mkstemp(scratch.get());
    if (fd < 0) {
        return failure_of(folder);
    }
    std::string failure;
    // A full disk still lets an empty file be made; a byte that reaches the disk does not.
    if (::write(fd, "\n", 1) != 1 || ::fsync(fd) != 0) {
        failure = failure_of(folder);
    }
    ::close(fd);
    g_unlink(scratch.get());
    return failure;
}

// Empty when the folder is the user's alone now, else why not. A folder made long ago, or by
// another program, may let everyone in (0755).
std::string make_folder_private(const std::string& folder) {
    struct stat status{};
    if (::stat(folder.c_str(), &status) != 0) {
        return failure_of(folder);
    }
    if ((status.st_mode & 07777) != kPrivateFolderMode && ::chmod(folder.c_str(), kPrivateFolderMode) != 0) {
        return failure_of(folder);
    }
    return {};
}

// Empty when the file is the user's alone now (or is not there, or is no regular file to
// change), else why not. `create` makes an empty one when there is none. Opened non-blocking: the
// file is never read, and a FIFO in its place never holds start-up.
std::string make_file_private(const std::string& path, bool create) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, kPrivateFileMode);
    if (fd < 0) {
        return errno == ENOENT && !create ? std::string() : failure_of(path);
    }
    std::string failure;
    struct stat status{};
    if (::fstat(fd, &status) != 0) {
        failure = failure_of(path);
    } else if (S_ISREG(status.st_mode) && (status.st_mode & 07777) != kPrivateFileMode &&
               ::fchmod(fd, kPrivateFileMode) != 0) {
        failure = failure_of(path);
    }
    ::close(fd);
    return failure;
}

std::string moved_aside_detail(const std::string& store, const CookieStoreVerdict& verdict, const MovedAside& moved) {
    std::string detail = store + " (" + verdict.reason + ") is now " + moved.to;
    for (const std::string& companion : moved.companions) {
        detail += ", with " + companion;
    }
    for (const std::string& left : moved.left_behind) {
        detail += "; left behind " + left;
    }
    return detail;
}

void prepare_cookie_store(const std::string& data_folder) {
    const std::string store_name(kCookieStoreName);
    const std::string store(glib::GCharPtr(g_build_filename(data_folder.c_str(), store_name.c_str(), nullptr)).get());
    const CookieStoreVerdict verdict = check_cookie_store(store);
    if (verdict.state == CookieStoreState::damaged) {
        Result<MovedAside> moved = move_cookie_store_aside(store, std::time(nullptr));
        if (!moved) {
            write_line(kStoreStaysPrefix, verdict.reason + "; " + moved.error());
            return;
        }
        write_line(kStoreMovedPrefix, moved_aside_detail(store, verdict, *moved));
    }
    std::string failure = make_file_private(store, true);
    for (const char* suffix : kCookieStoreCompanionSuffixes) {
        if (failure.empty()) {
            failure = make_file_private(store + suffix, false);
        }
    }
    if (!failure.empty()) {
        write_line(kNotPrivatePrefix, failure);
    }
}

// One line at most for the folder: that it cannot be written says more than that it cannot be
// made private.
bool prepare_folder(const std::string& folder, std::string_view unwritable_prefix) {
    if (g_mkdir_with_parents(folder.c_str(), kPrivateFolderMode) != 0) {
        write_line(unwritable_prefix, failure_of(folder));
        return false;
    }
    const std::string not_private = make_folder_private(folder);
    if (const std::string failure = write_failure(folder); !failure.empty()) {
        write_line(unwritable_prefix, failure);
        return false;
    }
    if (!not_private.empty()) {
        write_line(kNotPrivatePrefix, not_private);
    }
    return true;
}

}  // namespace

void prepare_profile(const ProfileFolders& folders) {
    if (prepare_folder(folders.data, kDataUnwritablePrefix)) {
        prepare_cookie_store(folders.data);
    }
    (void)prepare_folder(folders.cache, kCacheUnwritablePrefix);
}

}  // namespace talvane::shell::detail
