#pragma once
// The user's download folder on Linux: the XDG download directory, or ~/Downloads where none is
// set (made when missing). New files are made with O_CREAT | O_EXCL | O_NOFOLLOW, so that no
// existing file, link or folder is ever opened, let alone replaced.

#include <string>

#include "downloads/page_downloads.h"

namespace talvane::downloads::linux_os {

class UserDownloadFolder final : public DownloadFolder {
public:
    // The folder as GLib reads the user's settings; event-loop thread.
    static std::string locate();
    explicit UserDownloadFolder(std::string folder) : m_folder(std::move(folder)) {}

    Created create_new_file(const std::string& name) override;
    std::string path_of(const std::string& name) const override;
    void remove_if_empty(const std::string& path) override;

private:
    std::string m_folder;
};

}  // namespace talvane::downloads::linux_os
