/*
 * Carries out the page's two update commands: a check that looks for a newer release and an
 * install that downloads, verifies, stages and starts it. Each body first checks the calling
 * window, then counts itself as running with UpdateOperations, then takes the PendingUpdate lock
 * without waiting, so a second operation is refused rather than queued. The check stores what it
 * found in the pending slot and the install takes it out, so an install needs a check before it. A
 * failed check or install writes its detail through `write_error_line` when that is set, and the
 * page gets only a fixed text.
 */
#include "updates/update_commands.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "bridge/caller_check.h"
#include "bridge/url_trust.h"
#include "updates/minisign.h"
#include "updates/update_check.h"
#include "updates/update_download.h"
#include "updates/update_package.h"
#include "updates/update_texts.h"
#include "url/url.h"

namespace talvane::updates {
namespace {

PageAnswer refuse(std::string_view text) { return ErrorAnswer{std::string(text)}; }

// Does nothing when no error-line writer is set; the prefix and the detail are joined without a
// separator.
void write_line(const UpdaterServices& services, std::string_view prefix, const std::string& detail) {
    if (services.write_error_line) {
        services.write_error_line(std::string(prefix) + detail);
    }
}

// Download, verify and start the installer of `update`. On success the process has been asked to
// end; the error is the updater's text. Once Quit has stopped the update operations, each step
// ends at once and the installer never starts.
Status download_verify_install(const UpdateHandle& update, const ChannelRef& on_progress,
                               const UpdaterServices& services) {
    // `services.operations` is dereferenced without a test, so it must be set.
    UpdateOperations& operations = *services.operations;
    // The same stop test serves the download and the check just before staging, so a Quit at any
    // point of the download ends the install.
    const auto stopped = [&operations] { return operations.stopped(); };
    auto package = download_update(
        *services.transport, update,
        [&on_progress](const UpdateProgress& progress) {
            // A page that has gone away does not stop the download.
            if (on_progress) static_cast<void>(on_progress->send_json(update_progress_json(progress)));
        },
        stopped);
    if (!package) return make_error(package.error());

    // Nothing of the package reaches the disk before this check has passed.
    if (Status verified = verify_update_package(*package, update.signature, update.pubkey, update.version);
        !verified) {
        return verified;
    }

    // The installer is taken out of the package only after the signature check has passed.
    auto installer = installer_from_package(*package);
    if (!installer) return make_error(installer.error());
    // Testing the stop here keeps a Quit that came during verification from writing a staged
    // installer.
    if (stopped()) return make_error(std::string(texts::kStoppedByQuit));
    auto staged = services.launcher->stage(*installer);
    if (!staged) return make_error(staged.error());
    // This runs before the stop is tested again under the start lock, so it can run even when the
    // installer then does not start.
    if (services.before_exit) services.before_exit();
    // A Quit that began before this point wins: the installer does not start, and the staged
    // folder goes with `staged`.
    if (Status started = operations.start_unless_stopped([&] {
            return (*staged)->start(installer_parameters(update.install_mode, update.program_arguments));
        });
        !started) {
        return started;
    }
    // Reached only when the start succeeded; the success below is answered only when
    // `exit_process` returns.
    services.exit_process(0);
    return Status::success();
}

}  // namespace

// A window that is not `main` is refused even when it shows an official site, and so is `main`
// showing a URL that does not parse.
std::optional<std::string_view> require_update_window(const CallingWindow& window) {
    const std::optional<std::string> current = window.current_url();
    if (!current) {
        return texts::kCouldNotIdentifyApp;
    }
    if (window.label() == kMainWindowLabel) {
        if (const auto parsed = url::Url::parse(*current); parsed && (is_official_site_url(*parsed) || is_local_app_url(*parsed))) {
            return std::nullopt;
        }
    }
    return texts::kOnlyInsideTalvane;
}

PageAnswer check_desktop_update(const UpdaterApp& app, const WindowRef& window, PendingUpdate& pending,
                                const UpdaterServices& services) {
    if (!window) return refuse(texts::kCouldNotIdentifyApp);
    if (const auto refused = require_update_window(*window)) return refuse(*refused);

    // Declared before the guard, so it is destroyed after it: `all_ended()` turns true only once
    // the lock has been released and the answer is built.
    const UpdateOperations::Running running = services.operations->begin();
    // The lock is tried, never waited for: while a check or install holds it, another call is
    // refused at once.
    auto guard = pending.try_lock();
    if (!guard) return refuse(texts::kOperationRunning);

    UpdaterBuilder builder(app);
    builder.timeout(UPDATE_CHECK_TIMEOUT);
    // The stop test reads the shared UpdateOperations, so a Quit ends the check before or during
    // any request.
    builder.stop_when([operations = services.operations] { return operations->stopped(); });
    auto updater = std::move(builder).build(*services.transport);
    // Fails when the configuration's updater settings do not read.
    if (!updater) return refuse(texts::kCouldNotPrepareChecker);

    // The placeholder is always replaced, by `check()`'s result or by the exception's text, so a
    // throwing check is reported like a failed one.
    Result<std::optional<UpdateHandle>> found = make_error("the check did not run");
    try {
        found = updater->check();
    } catch (const std::exception& error) {
        found = make_error(error.what());
    }
    // A failed check returns before the slot is written, so a handle from an earlier check stays
    // pending.
    if (!found) {
        write_line(services, texts::kCheckFailedPrefix, found.error());
        return refuse(texts::kCouldNotCheck);
    }
    // A check that found nothing stores nothing, clearing any handle an earlier check left.
    guard->content() = std::move(found).value();
    // JSON null tells the page that no newer release was found.
    if (!guard->content()) return JsonAnswer{nullptr};
    return JsonAnswer{desktop_update_json(desktop_update_of(*guard->content()))};
}

PageAnswer install_desktop_update(const WindowRef& window, PendingUpdate& pending, const ChannelRef& on_progress,
                                  const UpdaterServices& services) {
    if (!window) return refuse(texts::kCouldNotIdentifyApp);
    if (const auto refused = require_update_window(*window)) return refuse(*refused);

    const UpdateOperations::Running running = services.operations->begin();
    auto guard = pending.try_lock();
    if (!guard) return refuse(texts::kOperationRunning);

    // Taken out for good: after any failure the page must check again.
    std::optional<UpdateHandle> update = std::exchange(guard->content(), std::nullopt);
    // Also reached when a second install follows a failed one, because the handle was already
    // taken out.
    if (!update) return refuse(texts::kCheckAgainFirst);

    Status installed = make_error("the install did not run");
    try {
        installed = download_verify_install(*update, on_progress, services);
    } catch (const std::exception& error) {
        installed = make_error(error.what());
    }
    if (!installed) {
        write_line(services, texts::kSignedUpdateFailedPrefix, installed.error());
        return refuse(texts::kCouldNotInstall);
    }
    return JsonAnswer{nullptr};
}

void add_update_bodies(CommandBodies& bodies, std::shared_ptr<const UpdaterApp> app,
                       std::shared_ptr<const UpdaterServices> services) {
    // One pending slot, kept alive by both lambdas' captures, links a check to the install that
    // follows it.
    auto pending = std::make_shared<PendingUpdate>();
    bodies.set<"check_desktop_update">([app, pending, services](WindowRef window) {
        return check_desktop_update(*app, window, *pending, *services);
    });
    bodies.set<"install_desktop_update">([pending, services](WindowRef window, ChannelRef on_progress) {
        return install_desktop_update(window, *pending, on_progress, *services);
    });
}

}  // namespace talvane::updates
