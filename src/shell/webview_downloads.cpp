#include "shell/webview_downloads.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "base/callback_boundary.h"

namespace talvane::shell::detail {
namespace {

std::string text_of(const gchar* text) { return text != nullptr ? text : ""; }

// One download that was allowed to start; owned by the download object (object data), so that
// it lives exactly as long as the signals that use it.
struct AllowedDownload {
    bridge::DownloadHooks hooks;
    std::optional<std::string> path;
    bool failed = false;
};

constexpr const char* kAllowedDownloadKey = "talvane-allowed-download";

void free_allowed_download(gpointer data) { delete static_cast<AllowedDownload*>(data); }

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data) {
    auto* allowed = static_cast<AllowedDownload*>(data);
    allowed->path = run_at_callback_boundary("download destination", std::optional<std::string>(), [&] {
        return allowed->hooks.destination_for ? allowed->hooks.destination_for(text_of(suggested_name))
                                              : std::nullopt;
    });
    if (!allowed->path) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // The file was made for this download and is empty: the engine may replace it, and only it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, allowed->path->c_str());
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data) { static_cast<AllowedDownload*>(data)->failed = true; }

// Also emitted after `failed`.
void on_download_finished(WebKitDownload*, gpointer data) {
    auto* allowed = static_cast<AllowedDownload*>(data);
    if (!allowed->path) {
        return;
    }
    run_at_callback_boundary("download end", [allowed] {
        const auto& hook = allowed->failed ? allowed->hooks.failed : allowed->hooks.finished;
        if (hook) {
            hook(*allowed->path);
        }
    });
}

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (headers == nullptr) {
        return false;
    }
    char* disposition = nullptr;
    GHashTable* parameters = nullptr;
    if (!soup_message_headers_get_content_disposition(headers, &disposition, &parameters)) {
        return false;
    }
    const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    if (parameters != nullptr) {
        g_hash_table_destroy(parameters);
    }
    return attachment;
}

}  // namespace

WebViewDownloads::WebViewDownloads(WebKitWebContext* context, WebKitWebView* view, NavigationGestures& gestures,
                                   bridge::DownloadHooks hooks)
    : m_view(view),
      m_hooks(std::move(hooks)),
      m_gestures(gestures),
      m_started(context, "download-started", G_CALLBACK(on_download_started), this) {}

bool WebViewDownloads::decide_response(WebKitPolicyDecision* decision) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!is_attachment(webkit_response_policy_decision_get_response(response_decision))) {
        return false;
    }
    webkit_policy_decision_download(decision);
    return true;
}

void WebViewDownloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<WebViewDownloads*>(data);
    if (webkit_download_get_web_view(download) != self->m_view) {
        return;  // another view's
    }
    const bool allowed = run_at_callback_boundary("download start", false, [&] {
        const std::string url = text_of(webkit_uri_request_get_uri(webkit_download_get_request(download)));
        const bool gesture = self->m_gestures.take(url, NavigationGestures::Clock::now());
        return self->m_hooks.may_start && self->m_hooks.may_start(url, gesture);
    });
    if (!allowed) {
        // Before any destination is chosen: nothing is written.
        webkit_download_cancel(download);
        return;
    }
    auto* state = new AllowedDownload{self->m_hooks, std::nullopt, false};
    g_object_set_data_full(G_OBJECT(download), kAllowedDownloadKey, state, free_allowed_download);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
}

}  // namespace talvane::shell::detail
