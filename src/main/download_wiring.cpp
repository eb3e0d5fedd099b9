#include "main/download_wiring.h"

#include <memory>
#include <utility>

#include "downloads/linux/user_download_folder.h"
#include "downloads/page_downloads.h"
#include "notifications/fdo/process_toast_facility.h"

namespace talvane::app {
namespace {

// A notice is a plain toast: no link, so a click on it routes nowhere.
class ToastDownloadNotices final : public downloads::DownloadNotices {
public:
    void show(const std::string& title, const std::string& body) override {
        // The download itself succeeded; a notice the server could not show changes nothing.
        notifications::fdo::process_toast_facility().show(notifications::Toast{title, body, false, {}},
                                                          [](Status) {});
    }
};

}  // namespace

bridge::DownloadHooks user_download_hooks(std::function<bool(const std::string& url, bool user_gesture)> may_start) {
    auto page_downloads = std::make_shared<downloads::PageDownloads>(
        std::make_shared<downloads::linux_os::UserDownloadFolder>(downloads::linux_os::UserDownloadFolder::locate()),
        std::make_shared<ToastDownloadNotices>());
    bridge::DownloadHooks hooks;
    hooks.may_start = std::move(may_start);
    hooks.destination_for = [page_downloads](const std::string& suggested_name) {
        return page_downloads->destination_for(suggested_name);
    };
    hooks.finished = [page_downloads](const std::string& path) { page_downloads->finished(path); };
    hooks.failed = [page_downloads](const std::string& path) { page_downloads->failed(path); };
    return hooks;
}

}  // namespace talvane::app
