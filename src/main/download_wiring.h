#pragma once
// The downloads of the program's window wired to the user's download folder and the desktop
// notifications (downloads/page_downloads.h says what happens to them).

#include "bridge/shell_types.h"

namespace talvane::app {

// Event-loop thread; the hooks share one PageDownloads for the life of the window.
shell::DownloadHooks user_download_hooks();

}  // namespace talvane::app
