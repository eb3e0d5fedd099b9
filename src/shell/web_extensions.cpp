#include "shell/web_extensions.h"

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/callback_boundary.h"
#include "glib/glib_handles.h"
#include "shell/web_extension_messages.h"
#include "shell/web_extensions_location.h"

namespace talvane::shell::detail {
namespace {

constexpr const char* kUnguardedPrefix = "Embedded frames cannot be guarded: ";

// Set on the context, by the first report of a web process.
constexpr const char* kFrameGuardRunningKey = "talvane-frame-guard-running";
// On the context: the module's path, once found; and that its failure to load has been said.
constexpr const char* kFrameGuardModuleKey = "talvane-frame-guard-module";
constexpr const char* kFrameGuardFailureSaidKey = "talvane-frame-guard-failure-said";

// Without the guard every permission request is refused; the line says why the program runs so.
void report_unguarded(const std::string& why) {
    std::fprintf(stderr, "%s%s\n", kUnguardedPrefix, why.c_str());
    std::fflush(stderr);
}

std::string module_in(const std::string& folder) {
    const std::string file(build::kFrameGuardFile);
    glib::GCharPtr module(g_build_filename(folder.c_str(), file.c_str(), nullptr));
    return module.get();
}

// Why the module's file cannot be a whole shared object, or empty. The web process maps each
// loadable segment from the file: one cut short is mapped past its end, and the process dies of
// SIGBUS at every start (and the page with it) where it should run unguarded. What else keeps it
// from loading ends in the web process without a report (watch_frame_guard_start).
std::string module_damage(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return "it cannot be read";
    }
    const auto size = static_cast<std::uint64_t>(file.tellg());
    file.seekg(0);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) {
        return "it is shorter than an ELF header";
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr)) {
        return "it is not a 64-bit ELF file";
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    file.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!file.read(reinterpret_cast<char*>(segments.data()),
                   static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr)))) {
        return "its program headers lie past its end";
    }
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
            return "it is cut short (" + std::to_string(size) + " bytes)";
        }
    }
    return {};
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

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
    run_at_callback_boundary("frame guard load-changed signal", [view] {
        GObject* context = G_OBJECT(webkit_web_view_get_context(view));
        const auto* module = static_cast<const char*>(g_object_get_data(context, kFrameGuardModuleKey));
        if (module == nullptr || frame_guard_running(WEBKIT_WEB_CONTEXT(context)) ||
            g_object_get_data(context, kFrameGuardFailureSaidKey) != nullptr) {
            return;
        }
        g_object_set_data(context, kFrameGuardFailureSaidKey, GINT_TO_POINTER(1));
        report_unguarded(std::string(module) + " did not load into the page's web process");
    });
}

}  // namespace

void load_web_extensions(WebKitWebContext* context) {
    for (const std::string& folder : {folder_beside_program(), std::string(build::kWebExtensionsInstalled)}) {
        const std::string module = folder.empty() ? std::string() : module_in(folder);
        if (module.empty() || !g_file_test(module.c_str(), G_FILE_TEST_IS_REGULAR)) {
            continue;
        }
        if (const std::string damage = module_damage(module); !damage.empty()) {
            report_unguarded(module + " cannot be loaded: " + damage);
            return;
        }
        // The context lives as long as the handler: it is the signal's own instance.
        g_signal_connect(context, "user-message-received", G_CALLBACK(on_user_message), nullptr);
        g_object_set_data_full(G_OBJECT(context), kFrameGuardModuleKey, g_strdup(module.c_str()), g_free);
        webkit_web_context_set_web_extensions_directory(context, folder.c_str());
        return;
    }
    report_unguarded("no " + std::string(build::kFrameGuardFile) + " beside the program or in " +
                     std::string(build::kWebExtensionsInstalled));
}

void watch_frame_guard_start(WebKitWebView* view) {
    // The view lives as long as the handler: it is the signal's own instance.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

bool frame_guard_running(WebKitWebContext* context) {
    return g_object_get_data(G_OBJECT(context), kFrameGuardRunningKey) != nullptr;
}

}  // namespace talvane::shell::detail
