#pragma once
// The user's activation of a window, as the program spends it. A press of a mouse button or a key
// in the window's web view (seen by the shell in the program's own process, where a page cannot
// make one up) may be used by one request that also carries the engine's user gesture: one link
// handed to the default handler, or one download. Every other request of the page waits for the
// next press, so a click is never good for a burst, however long the engine keeps counting the
// page's timers as part of it. The navigation and new-window hooks and the downloads of the window
// share one. Event-loop thread.

namespace talvane::policy {

// Whether the engine counts a request as started by the user (a click, a key, or script that runs
// within the engine's time for them).
enum class UserGesture { carried, absent };

class UserActivation {
public:
    // A press of a mouse button or a key of the user's in the window.
    void note_user_input() noexcept;
    // Whether a request may go on: it carries the gesture, and no request has used the latest
    // press yet. A request that may go on uses the press up; a refused one leaves it.
    [[nodiscard]] bool use(UserGesture gesture) noexcept;
    // For a refused handover: true for the first refusal since the last press or use, so that a
    // page's burst of requests writes one line and not one a request.
    [[nodiscard]] bool first_refusal_of_burst() noexcept;

private:
    bool m_unused_press = false;
    bool m_refusal_reported = false;
};

}  // namespace talvane::policy
