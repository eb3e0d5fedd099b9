#include "shell/local_origin_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>

#include "base/callback_boundary.h"
#include "context/local_origin.h"
#include "glib/event_loop_affinity.h"
#include "glib/glib_handles.h"
#include "shell/local_origin_files.h"

namespace talvane::shell::detail {
namespace {

constexpr const char* kContentTypeHeader = "Content-Type";
constexpr const char* kPolicyHeader = "Content-Security-Policy";

using GBytesPtr = glib::RefPtr<GBytes, g_bytes_ref, g_bytes_unref>;
using SoupHeadersPtr = glib::RefPtr<SoupMessageHeaders, soup_message_headers_ref, soup_message_headers_unref>;

// Owned by the web context: freed by its destroy-notify when the scheme handler goes.
struct LocalOrigin {
    context::AssetTable table;
    std::string policy;
};

void finish(WebKitURISchemeRequest* request, const LocalOriginAnswer& answer) {
    // The table's bytes live for the whole process, so the stream reads them in place.
    auto bytes = GBytesPtr::adopt(g_bytes_new_static(answer.body.data(), answer.body.size()));
    auto stream = glib::GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = glib::GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    // Once headers are given, WebKit takes the content type from them as well.
    auto headers = SoupHeadersPtr::adopt(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_replace(headers.get(), kContentTypeHeader, answer.content_type.c_str());
    if (answer.content_security_policy) {
        soup_message_headers_replace(headers.get(), kPolicyHeader, answer.content_security_policy->c_str());
    }
    // The response takes a reference of its own.
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_message_headers_ref(headers.get()));
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) noexcept {
    const bool answered = run_at_callback_boundary("local origin request", [&] {
        const auto& origin = *static_cast<const LocalOrigin*>(data);
        const gchar* uri = webkit_uri_scheme_request_get_uri(request);
        finish(request, answer_local_request(origin.table, origin.policy, uri != nullptr ? uri : ""));
    });
    if (!answered) {
        // Nothing may escape into WebKit; the load fails like a network error instead.
        glib::GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the local origin could not answer"));
        webkit_uri_scheme_request_finish_error(request, error.get());
    }
}

void free_local_origin(gpointer data) noexcept { delete static_cast<LocalOrigin*>(data); }

}  // namespace

void install_local_origin(WebKitWebContext* context, context::AssetTable table, std::string configured_policy) {
    glib::assert_on_event_loop();
    const std::string scheme(context::kLocalScheme);
    auto origin = std::make_unique<LocalOrigin>(LocalOrigin{std::move(table), std::move(configured_policy)});
    // The web context owns the record from here on and frees it through free_local_origin.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, origin.release(), free_local_origin);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace talvane::shell::detail
