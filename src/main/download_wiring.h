#pragma once
// The downloads of the program's window wired to the user's download folder and the desktop
// notifications (downloads/page_downloads.h says what happens to them).

#include <functional>
#include <string>

#include "bridge/shell_types.h"

namespace talvane::app {

// Event-loop thread; the hooks share one PageDownloads for the life of the window. `may_start`
// decides whether a download may go on at all; without one, none may.
bridge::DownloadHooks user_download_hooks(std::function<bool(const std::string& url, bool user_gesture)> may_start);

}  // namespace talvane::app
