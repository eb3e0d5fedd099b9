#include "shell/navigation_gestures.h"

#include <iterator>

namespace talvane::shell::detail {

void NavigationGestures::note(const std::string& url, bool user_gesture, Clock::time_point now) {
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        entry = now - entry->second.time > kLifetime ? m_entries.erase(entry) : std::next(entry);
    }
    if (m_entries.size() >= kMaxEntries && !m_entries.contains(url)) {
        // The oldest goes; a page that floods the table only loses its own entries' gestures.
        auto oldest = m_entries.begin();
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
            if (entry->second.time < oldest->second.time) oldest = entry;
        }
        m_entries.erase(oldest);
    }
    m_entries[url] = Entry{user_gesture, now};
}

bool NavigationGestures::carried(const std::string& url, Clock::time_point now) const {
    const auto found = m_entries.find(url);
    return found != m_entries.end() && found->second.user_gesture && now - found->second.time <= kLifetime;
}

bool NavigationGestures::take(const std::string& url, Clock::time_point now) {
    const bool gesture = carried(url, now);
    m_entries.erase(url);
    return gesture;
}

}  // namespace talvane::shell::detail
