/*
 * Passes the URI to GIO's default application for its scheme and turns a failed launch into an
 * error Status carrying GIO's message.
 */
#include "policy/gio/gio_default_handler.h"

#include <gio/gio.h>

#include <memory>

namespace talvane::policy::gio {
namespace {

struct ErrorDeleter {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};

}  // namespace

Status GioDefaultHandler::open_uri(std::string uri) {
    GError* raw_error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error);
    // Owning the GError here frees it on both paths; a failure that left no error object gets a
    // fixed sentence instead.
    std::unique_ptr<GError, ErrorDeleter> error(raw_error);
    if (!launched) {
        return make_error(std::string(error ? error->message : "the default handler could not be started"));
    }
    return Status::success();
}

}  // namespace talvane::policy::gio
