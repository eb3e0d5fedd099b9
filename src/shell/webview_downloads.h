#pragma once
// The downloads of one window's web view, handled by the shell rather than left to WebKit's
// defaults (which save silently into the download folder and, when a file of the name exists,
// fail and remove that file). A download goes on only when the window's hooks allow it, into the
// new file the hooks make for it, and never overwrites anything else. Internal to the shell;
// event-loop thread.

#include <webkit2/webkit2.h>

#include "bridge/shell_types.h"
#include "glib/glib_handles.h"
#include "shell/navigation_gestures.h"

namespace talvane::shell::detail {

class WebViewDownloads {
public:
    // `gestures` is the window's, noted from every navigation action it decides, in any frame; it
    // outlives this.
    WebViewDownloads(WebKitWebContext* context, WebKitWebView* view, NavigationGestures& gestures,
                     bridge::DownloadHooks hooks);
    WebViewDownloads(const WebViewDownloads&) = delete;
    WebViewDownloads& operator=(const WebViewDownloads&) = delete;

    // A response of any frame: an attachment becomes a download (whose start is then judged);
    // answers false for anything else, which the caller decides.
    bool decide_response(WebKitPolicyDecision* decision);

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

    WebKitWebView* m_view;
    bridge::DownloadHooks m_hooks;
    NavigationGestures& m_gestures;
    glib::SignalConnection m_started;
};

}  // namespace talvane::shell::detail
