#pragma once
// The native web view behind a WindowHandle, for platform code that configures WebKit directly
// (web-view settings, connection recovery). Valid only inside the routine it is handed to, on the
// event-loop thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace talvane::shell {

class NativeWebView {
public:
    NativeWebView(GtkWindow* window, WebKitWebView* view) : m_window(window), m_view(view) {}
    GtkWindow* window() const noexcept { return m_window; }
    WebKitWebView* view() const noexcept { return m_view; }

private:
    GtkWindow* m_window;
    WebKitWebView* m_view;
};

}  // namespace talvane::shell
