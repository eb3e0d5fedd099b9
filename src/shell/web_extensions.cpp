#include "shell/web_extensions.h"

#include <cstring>
#include <string>

#include "glib/glib_handles.h"
#include "shell/web_extension_messages.h"
#include "shell/web_extensions_location.h"

namespace talvane::shell::detail {
namespace {

// Set on the context, by the first report of a web process.
constexpr const char* kFrameGuardRunningKey = "talvane-frame-guard-running";

bool holds_module(const std::string& folder) {
    const std::string file(build::kFrameGuardFile);
    glib::GCharPtr module(g_build_filename(folder.c_str(), file.c_str(), nullptr));
    return g_file_test(module.get(), G_FILE_TEST_IS_REGULAR);
}

std::string folder_beside_program() {
    glib::GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
    if (!program) {
        return {};
    }
    glib::GCharPtr folder(g_path_get_dirname(program.get()));
    const std::string relative(build::kWebExtensionsFromProgram);
    glib::GCharPtr joined(g_build_filename(folder.get(), relative.c_str(), nullptr));
    glib::GCharPtr canonical(g_canonicalize_filename(joined.get(), nullptr));
    return canonical.get();
}

gboolean on_user_message(WebKitWebContext* context, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), kFrameGuardReadyMessage) != 0) {
        return FALSE;
    }
    g_object_set_data(G_OBJECT(context), kFrameGuardRunningKey, GINT_TO_POINTER(1));
    return TRUE;
}

}  // namespace

Status load_web_extensions(WebKitWebContext* context) {
    for (const std::string& folder : {folder_beside_program(), std::string(build::kWebExtensionsInstalled)}) {
        if (folder.empty() || !holds_module(folder)) {
            continue;
        }
        // The context lives as long as the handler: it is the signal's own instance.
        g_signal_connect(context, "user-message-received", G_CALLBACK(on_user_message), nullptr);
        webkit_web_context_set_web_extensions_directory(context, folder.c_str());
        return Status::success();
    }
    return make_error("no " + std::string(build::kFrameGuardFile) + " beside the program or in " +
                      std::string(build::kWebExtensionsInstalled));
}

bool frame_guard_running(WebKitWebContext* context) {
    return g_object_get_data(G_OBJECT(context), kFrameGuardRunningKey) != nullptr;
}

}  // namespace talvane::shell::detail
