// The web-process side of frame_permissions.h: a WebKit web-process extension, loaded by every
// web process of the program's web context. As the page's window object is made for a frame,
// before any script of the frame's document runs, it reads the frame's origin and runs
// permission_announcer.js in a document of an official site, frame_guard.js in an embedded frame
// that frame_requests() withholds. Runs on the web process's main thread only.

#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <memory>
#include <string>

#include "policy/frame_guard_script.h"
#include "policy/frame_permissions.h"
#include "policy/permission_announcer_script.h"
#include "shell/web_extension_messages.h"

namespace {

using talvane::policy::FrameKind;
using talvane::policy::FrameRequests;

// Owners for what WebKit and JavaScriptCore hand out here (the shell's own owners are internal
// to it, and this module links nothing of it).
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;
struct Free {
    void operator()(gchar* text) const { g_free(text); }
};

// The frame's origin as its own document sees it; empty when it cannot be read. Asked before any
// script of the document has run, so nothing of the page stands between.
std::string origin_of(JSCContext* context) {
    const Owned<JSCValue> value(jsc_context_evaluate(context, "self.origin", -1));
    std::string origin;
    if (value && jsc_value_is_string(value.get())) {
        const std::unique_ptr<gchar, Free> text(jsc_value_to_string(value.get()));
        origin = text.get();
    }
    jsc_context_clear_exception(context);
    return origin;
}

void report_exception(JSCContext* context, const char* what) {
    if (JSCException* exception = jsc_context_get_exception(context)) {
        // Nothing to hand the failure to inside the web process; the line reaches the program's
        // standard error.
        std::fprintf(stderr, "%s: %s\n", what, jsc_exception_get_message(exception));
        std::fflush(stderr);
        jsc_context_clear_exception(context);
    }
}

void guard(JSCContext* context) {
    const std::string_view script = talvane::policy::generated::kFrameGuardScript;
    const Owned<JSCValue> result(jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size())));
    report_exception(context, "Could not guard an embedded frame");
}

// The extension, for the life of the web process.
WebKitWebExtension* g_extension = nullptr;

// Ids of announcements, unique in this process.
guint64 g_last_announcement = 0;

// What the announcer's functions of one document send through: the page it belongs to, looked up
// at each call (the page may be gone by then).
struct AnnouncingPage {
    guint64 page_id;
};

void free_announcing_page(gpointer page) { delete static_cast<AnnouncingPage*>(page); }

void send_to_view(const AnnouncingPage& announcing, const char* name, GVariant* parameters) {
    WebKitWebPage* page = g_extension != nullptr ? webkit_web_extension_get_page(g_extension, announcing.page_id) : nullptr;
    // The message takes the floating parameters; without a page they are sunk and dropped.
    WebKitUserMessage* message = webkit_user_message_new(name, parameters);
    if (page == nullptr) {
        g_object_ref_sink(message);
        g_object_unref(message);
        return;
    }
    // Sent at once, on the same connection as the page's permission requests, and so ahead of the
    // request the document makes next.
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// asked(kind): the announcement's id, as a JavaScript number.
double on_asked(const char* kind, gpointer data) {
    const guint64 id = ++g_last_announcement;
    send_to_view(*static_cast<AnnouncingPage*>(data), talvane::shell::kPermissionAskedMessage,
                 g_variant_new(talvane::shell::kPermissionAskedFormat, kind != nullptr ? kind : "", id));
    return static_cast<double>(id);
}

void on_settled(double id, gpointer data) {
    if (!(id >= 1 && id <= static_cast<double>(g_last_announcement))) {
        return;
    }
    send_to_view(*static_cast<AnnouncingPage*>(data), talvane::shell::kPermissionSettledMessage,
                 g_variant_new(talvane::shell::kPermissionSettledFormat, static_cast<guint64>(id)));
}

constexpr const char* kAnnouncerFailure = "Could not announce the permission requests of an official page";

void announce(JSCContext* context, WebKitWebPage* page) {
    const std::string_view script = talvane::policy::generated::kPermissionAnnouncerScript;
    const Owned<JSCValue> install(jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size())));
    if (!install || !jsc_value_is_function(install.get())) {
        report_exception(context, kAnnouncerFailure);
        return;
    }
    const guint64 page_id = webkit_web_page_get_id(page);
    const Owned<JSCValue> asked(jsc_value_new_function(context, nullptr, G_CALLBACK(on_asked), new AnnouncingPage{page_id},
                                                       free_announcing_page, G_TYPE_DOUBLE, 1, G_TYPE_STRING));
    const Owned<JSCValue> settled(jsc_value_new_function(context, nullptr, G_CALLBACK(on_settled),
                                                         new AnnouncingPage{page_id}, free_announcing_page, G_TYPE_NONE,
                                                         1, G_TYPE_DOUBLE));
    const Owned<JSCValue> result(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, asked.get(), JSC_TYPE_VALUE,
                                                         settled.get(), G_TYPE_NONE));
    report_exception(context, kAnnouncerFailure);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const FrameKind kind = webkit_frame_is_main_frame(frame) ? FrameKind::top_level : FrameKind::embedded;
    const Owned<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    if (!context) {
        return;
    }
    switch (talvane::policy::frame_requests(kind, origin_of(context.get()))) {
        case FrameRequests::announced: announce(context.get(), page); return;
        case FrameRequests::withheld: guard(context.get()); return;
        case FrameRequests::unannounced: return;
    }
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_extension = extension;
    // The page's own world: the one whose scripts can ask for permissions.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
    WebKitUserMessage* ready = webkit_user_message_new(talvane::shell::kFrameGuardReadyMessage, nullptr);
    webkit_web_extension_send_message_to_context(extension, ready, nullptr, nullptr, nullptr);
}
