#include "downloads/linux/user_download_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace talvane::downloads::linux_os {

std::string UserDownloadFolder::locate() {
    // GLib reports the home folder itself where the user's settings name no download folder;
    // downloads do not go loose into the home folder.
    const gchar* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const std::string home = g_get_home_dir();
    if (configured != nullptr && configured[0] != '\0' && home != configured) {
        return configured;
    }
    return home + "/Downloads";
}

DownloadFolder::Created UserDownloadFolder::create_new_file(const std::string& name) {
    // The folder is made on first use, for the user alone when it did not exist.
    if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Created::failed;
    }
    const int fd = ::open(path_of(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno == EEXIST ? Created::exists : Created::failed;
    }
    ::close(fd);
    return Created::created;
}

std::string UserDownloadFolder::path_of(const std::string& name) const { return m_folder + "/" + name; }

void UserDownloadFolder::remove_if_empty(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
        ::unlink(path.c_str());
    }
}

}  // namespace talvane::downloads::linux_os
