// The web-process side of frame_permissions.h: a WebKit web-process extension, loaded by every
// web process of the program's web context. As the page's window object is made for a frame,
// before any script of the frame's document runs, it reads the frame's origin and, for an embedded
// frame that frame_requests() withholds, runs frame_guard.js in that frame. Runs on the web
// process's main thread only.

#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <memory>
#include <string>

#include "policy/frame_guard_script.h"
#include "policy/frame_permissions.h"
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

void guard(JSCContext* context) {
    const std::string_view script = talvane::policy::generated::kFrameGuardScript;
    const Owned<JSCValue> result(jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size())));
    if (JSCException* exception = jsc_context_get_exception(context)) {
        // Nothing to hand the failure to inside the web process; the line reaches the program's
        // standard error.
        std::fprintf(stderr, "Could not guard an embedded frame: %s\n", jsc_exception_get_message(exception));
        std::fflush(stderr);
        jsc_context_clear_exception(context);
    }
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    const FrameKind kind = webkit_frame_is_main_frame(frame) ? FrameKind::top_level : FrameKind::embedded;
    if (kind == FrameKind::top_level) {
        return;
    }
    const Owned<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    if (!context) {
        return;
    }
    if (talvane::policy::frame_requests(kind, origin_of(context.get())) == FrameRequests::withheld) {
        guard(context.get());
    }
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    // The page's own world: the one whose scripts can ask for permissions.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
    WebKitUserMessage* ready = webkit_user_message_new(talvane::shell::kFrameGuardReadyMessage, nullptr);
    webkit_web_extension_send_message_to_context(extension, ready, nullptr, nullptr, nullptr);
}
