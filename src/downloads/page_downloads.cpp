#include "downloads/page_downloads.h"

#include <utility>

#include "downloads/download_name.h"

namespace talvane::downloads {

PageDownloads::PageDownloads(std::shared_ptr<DownloadFolder> folder, std::shared_ptr<DownloadNotices> notices)
    : m_folder(std::move(folder)), m_notices(std::move(notices)) {}

std::optional<std::string> PageDownloads::destination_for(std::string_view suggested_name) {
    const std::string name = safe_download_name(suggested_name);
    for (unsigned number = 0; number < kMaxNumberedNames; ++number) {
        const std::string candidate = numbered_download_name(name, number);
        switch (m_folder->create_new_file(candidate)) {
            case DownloadFolder::Created::created: return m_folder->path_of(candidate);
            case DownloadFolder::Created::exists: continue;
            case DownloadFolder::Created::failed: return std::nullopt;
        }
    }
    return std::nullopt;
}

void PageDownloads::finished(const std::string& path) { m_notices->show(std::string(kDownloadSavedTitle), path); }

void PageDownloads::failed(const std::string& path) { m_folder->remove_if_empty(path); }

}  // namespace talvane::downloads
