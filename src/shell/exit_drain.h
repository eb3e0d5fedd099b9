#pragma once
// The wait between an exit request and the end of the event loop: the program's work that must
// finish first (screen shares sending their last status and releasing their captures) and the
// pages hearing everything that was sent to them. Never blocks the loop: it polls, and gives up
// after a bound so that a stuck share cannot keep the process alive. Internal to the shell;
// event-loop thread.

#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

#include "glib/glib_handles.h"

namespace talvane::shell::detail {

// Calls `then` once `settled` answers true (or after the bound), and after every script queued
// before that moment has run in each of `views`' pages (or after a second bound).
void drain_before_exit(std::function<bool()> settled, std::vector<glib::GObjectPtr<WebKitWebView>> views,
                       std::function<void()> then);

}  // namespace talvane::shell::detail
