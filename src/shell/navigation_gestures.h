#pragma once
// Which recent navigations of a window came from the user's gesture, by target URL. WebKit tells
// whether a navigation carries a gesture only when it decides the navigation; the response of the
// top-level document, its failed load and a download that the navigation turns into say nothing
// of it, so they look its URL up here. An entry counts only within a minute; the last navigation
// to a URL decides, so that a frame that navigates to the same URL without a gesture takes the
// gesture away rather than borrowing it. Whether a gesture may still be spent is the window's
// user activation's to say, not this table's. Free of any toolkit header. Event-loop thread.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace talvane::shell::detail {

class NavigationGestures {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kLifetime{60};
    static constexpr std::size_t kMaxEntries = 64;

    void note(const std::string& url, bool user_gesture, Clock::time_point now);
    // Whether the last navigation to `url`, within the lifetime, carried a gesture.
    [[nodiscard]] bool carried(const std::string& url, Clock::time_point now) const;
    // The same, and forgets it: a download is the end of its navigation.
    [[nodiscard]] bool take(const std::string& url, Clock::time_point now);

private:
    struct Entry {
        bool user_gesture;
        Clock::time_point time;
    };
    std::map<std::string, Entry> m_entries;
};

}  // namespace talvane::shell::detail
