#pragma once
// Which recent navigations of a window came from the user's gesture, by target URL. WebKit tells
// whether a navigation carries a gesture only when it decides the navigation, and a download that
// the navigation turns into says nothing of it: the download looks its URL up here. An entry is
// used once, and only within a minute; the last navigation to a URL decides, so that a frame that
// navigates to the same URL without a gesture takes the gesture away rather than borrowing it.
// Free of any toolkit header. Event-loop thread.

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
    // Whether the last navigation to `url`, within the lifetime, carried a gesture; forgets it.
    [[nodiscard]] bool take(const std::string& url, Clock::time_point now);

private:
    struct Entry {
        bool user_gesture;
        Clock::time_point time;
    };
    std::map<std::string, Entry> m_entries;
};

}  // namespace talvane::shell::detail
