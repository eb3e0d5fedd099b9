#pragma once
// Opening and closing of the event loop, for the application that owns it. Internal to the shell.

namespace talvane::shell::detail {

// Called on the main thread right before GTK's loop starts: from now on run_on_event_loop
// accepts work and this thread is the event-loop thread.
void open_event_loop();

// Called on the main thread when the loop has ended: later requests fail, queued ones are dropped.
void close_event_loop();

}  // namespace talvane::shell::detail
