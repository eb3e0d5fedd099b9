#include "main/webview_input_privacy.h"

namespace talvane::app {

void apply_webview_input_privacy(shell::WebViewWindow&, const std::string&, shell::NativeWebView&) {}

}  // namespace talvane::app
