#include "shell/exit_drain.h"

#include <chrono>
#include <memory>
#include <utility>

#include "base/callback_boundary.h"
#include "glib/event_loop_affinity.h"

namespace talvane::shell::detail {
namespace {

constexpr guint kPollMs = 20;
// A share stops within its 50 ms watch; this only bounds a capture that hangs on the system.
constexpr std::chrono::milliseconds kSettleBound{3000};
// A page that does not run a script within this time will not hear anything more either.
constexpr guint kPageFlushBoundMs = 2000;

struct Drain {
    std::function<bool()> settled;
    std::vector<glib::GObjectPtr<WebKitWebView>> views;
    std::function<void()> then;
    std::chrono::steady_clock::time_point deadline;
    std::size_t pages_waited_for = 0;
    bool done = false;

    void finish() {
        if (done) return;
        done = true;
        then();
    }
};

using DrainRef = std::shared_ptr<Drain>;

void on_page_flushed(GObject*, GAsyncResult*, gpointer data) {
    auto* drain = static_cast<DrainRef*>(data);
    run_at_callback_boundary("exit drain page flushed", [&] {
        if ((*drain)->pages_waited_for > 0 && --(*drain)->pages_waited_for == 0) {
            (*drain)->finish();
        }
    });
    delete drain;
}

// Scripts evaluate in the order they were asked for, so the answer to this one means every
// earlier one (channel messages, page events) has run.
void flush_pages(const DrainRef& drain) {
    drain->pages_waited_for = drain->views.size();
    if (drain->views.empty()) {
        drain->finish();
        return;
    }
    for (const glib::GObjectPtr<WebKitWebView>& view : drain->views) {
        webkit_web_view_evaluate_javascript(view.get(), "0", -1, nullptr, nullptr, nullptr, on_page_flushed,
                                            new DrainRef(drain));
    }
    g_timeout_add_full(G_PRIORITY_DEFAULT, kPageFlushBoundMs, [](gpointer data) -> gboolean {
        run_at_callback_boundary("exit drain flush bound", [&] {
            (*static_cast<DrainRef*>(data))->finish();
        });
        return G_SOURCE_REMOVE;
    }, new DrainRef(drain), [](gpointer data) { delete static_cast<DrainRef*>(data); });
}

gboolean poll_settled(gpointer data) {
    const DrainRef& drain = *static_cast<DrainRef*>(data);
    return run_at_callback_boundary("exit drain settle check", G_SOURCE_REMOVE, [&]() -> gboolean {
        if (!drain->settled() && std::chrono::steady_clock::now() < drain->deadline) {
            return G_SOURCE_CONTINUE;
        }
        // Lower than the tasks other threads queue on the loop: whatever the finished work sent
        // (a share's "ended" status) reaches its page before the flush script does.
        g_idle_add_full(G_PRIORITY_LOW, [](gpointer inner) -> gboolean {
            run_at_callback_boundary("exit drain page flush", [inner] { flush_pages(*static_cast<DrainRef*>(inner)); });
            return G_SOURCE_REMOVE;
        }, new DrainRef(drain), [](gpointer inner) { delete static_cast<DrainRef*>(inner); });
        return G_SOURCE_REMOVE;
    });
}

}  // namespace

void drain_before_exit(std::function<bool()> settled, std::vector<glib::GObjectPtr<WebKitWebView>> views,
                       std::function<void()> then) {
    glib::assert_on_event_loop();
    auto drain = std::make_shared<Drain>();
    drain->settled = settled ? std::move(settled) : [] { return true; };
    drain->views = std::move(views);
    drain->then = std::move(then);
    drain->deadline = std::chrono::steady_clock::now() + kSettleBound;
    g_timeout_add_full(G_PRIORITY_DEFAULT, kPollMs, poll_settled, new DrainRef(drain),
                       [](gpointer data) { delete static_cast<DrainRef*>(data); });
}

}  // namespace talvane::shell::detail
