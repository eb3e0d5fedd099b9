#pragma once
// What becomes of a download that a page in the window starts, once the window's policy has let
// it start (one a click of the user's: a page, or a hidden frame of another origin inside it,
// cannot plant files). Nothing downloaded replaces or removes a file: each download gets a new
// file, made empty for it before the engine writes, under the first free name in the download
// folder. Once it is saved, a desktop notification names the file, so that the user sees it and
// where it went.
// Event-loop thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvane::downloads {

inline constexpr std::string_view kDownloadSavedTitle = "Download complete";
// How many numbered names are tried before a download is given up.
inline constexpr unsigned kMaxNumberedNames = 1000;

// The user's download folder. The Linux adapter is linux/user_download_folder.h; tests use a fake.
class DownloadFolder {
public:
    enum class Created { created, exists, failed };
    virtual ~DownloadFolder() = default;
    // Makes the file `name` in the folder, new and empty; an existing file of that name, or
    // anything else in its place, is left alone and answered `exists`.
    [[nodiscard]] virtual Created create_new_file(const std::string& name) = 0;
    [[nodiscard]] virtual std::string path_of(const std::string& name) const = 0;
    // Removes the file at `path` while it is still empty: one made for a download that failed
    // before it wrote anything.
    virtual void remove_if_empty(const std::string& path) = 0;
};

// Tells the user a download was saved (a desktop notification).
class DownloadNotices {
public:
    virtual ~DownloadNotices() = default;
    virtual void show(const std::string& title, const std::string& body) = 0;
};

class PageDownloads {
public:
    PageDownloads(std::shared_ptr<DownloadFolder> folder, std::shared_ptr<DownloadNotices> notices);

    // The path of a new file made for the download, named after the suggestion; nullopt when none
    // can be made (the download is then cancelled and nothing is written).
    [[nodiscard]] std::optional<std::string> destination_for(std::string_view suggested_name);
    // The download at `path` is complete: the user is told where it is.
    void finished(const std::string& path);
    // The download at `path` failed or was cancelled: its file goes if nothing was written to it.
    void failed(const std::string& path);

private:
    std::shared_ptr<DownloadFolder> m_folder;
    std::shared_ptr<DownloadNotices> m_notices;
};

}  // namespace talvane::downloads
