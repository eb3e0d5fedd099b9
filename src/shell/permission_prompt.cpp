#include "shell/permission_prompt.h"

#include "glib/event_loop_affinity.h"
#include "glib/glib_handles.h"

namespace talvane::shell::detail {
namespace {

// Owned by the dialog's response handler and freed by its destroy-notify: the held request, and
// whether it has been decided.
struct HeldRequest {
    glib::GObjectPtr<WebKitPermissionRequest> request;
    bool decided = false;
};

void release_held_request(gpointer data, GClosure*) {
    auto* held = static_cast<HeldRequest*>(data);
    if (!held->decided) {
        webkit_permission_request_deny(held->request.get());
    }
    delete held;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* held = static_cast<HeldRequest*>(data);
    if (!held->decided) {
        held->decided = true;
        if (response == GTK_RESPONSE_ACCEPT) {
            webkit_permission_request_allow(held->request.get());
        } else {
            webkit_permission_request_deny(held->request.get());
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

std::string permission_prompt_subject(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        if (audio && video) return "your microphone and camera";
        if (video) return "your camera";
        if (audio) return "your microphone";
        return {};
    }
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return "desktop notifications";
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return "your clipboard";
    return {};
}

void ask_for_permission(GtkWindow* parent, WebKitPermissionRequest* request, const std::string& site) {
    glib::assert_on_event_loop();
    const std::string subject = permission_prompt_subject(request);
    if (subject.empty()) {
        webkit_permission_request_deny(request);
        return;
    }
    auto* held = new HeldRequest{glib::GObjectPtr<WebKitPermissionRequest>::share(request)};
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s wants to use %s.", site.c_str(),
                                               subject.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kPermissionPromptTitle);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    // The dialog owns the held request from here: freed, and denied if still open, when the
    // handler goes with the dialog.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), held, release_held_request, GConnectFlags(0));
    gtk_widget_show(dialog);
}

}  // namespace talvane::shell::detail
