#include "shell/temporary_index_page.h"

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "shell/glib_handles.h"
#include "shell/local_origin.h"

namespace talvane::shell::detail {
namespace {

// The page records the window-hidden event in its title, which the window carries, so the event
// can be seen from outside the process without any hook of its own.
constexpr std::string_view kIndexHtml = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Talvane</title>
<style>
  html, body { margin: 0; height: 100%; background: #222329; color: #e8e6f3;
               font: 15px/1.4 sans-serif; }
  body { display: flex; flex-direction: column; align-items: center; justify-content: center; }
  .logo { width: 96px; height: 96px; border-radius: 24px; background: #7563D3; }
  h1 { font-weight: 600; margin: 24px 0 4px; }
  p { margin: 0; color: #a9a6bd; }
</style>
</head>
<body>
<div class="logo"></div>
<h1>Talvane</h1>
<p>Starting&hellip;</p>
<script>
  let hidden = 0;
  window.addEventListener('mevoke:window-hidden', () => {
    hidden += 1;
    document.title = 'Talvane (mevoke:window-hidden ' + hidden + ')';
  });
</script>
</body>
</html>
)html";

void serve(WebKitURISchemeRequest* request, gpointer) {
    const gchar* host = webkit_uri_scheme_request_get_uri(request);
    const std::string expected = std::string(kLocalScheme) + "://" + std::string(kLocalHost) + "/index.html";
    if (host == nullptr || expected != host) {
        auto error = GErrorPtr(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto bytes = RefPtr<GBytes, g_bytes_ref, g_bytes_unref>::adopt(
        g_bytes_new_static(kIndexHtml.data(), kIndexHtml.size()));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(kIndexHtml.size()), "text/html");
}

}  // namespace

void install_temporary_index_page(WebKitWebContext* context) {
    const std::string scheme(kLocalScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace talvane::shell::detail
