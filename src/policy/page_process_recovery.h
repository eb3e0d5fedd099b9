#pragma once
// What `main` does when the web process behind its page ends (it crashed, was killed, ran out of
// memory): the window would stay blank, so every screen share ends at once (its page is gone),
// one line on standard error says why, and the window loads the launcher page, which finds an
// official site again. A process that keeps dying must not become a crash loop: after
// kPageProcessDeathLimit deaths within kPageProcessDeathWindow the launcher opens in its offline
// state (`offline=1`), from where only the user's "Try again" loads a site again. Platform-free.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "policy/policy_host.h"
#include "url/url.h"

namespace talvane::policy {

inline constexpr std::size_t kPageProcessDeathLimit = 3;
inline constexpr std::chrono::seconds kPageProcessDeathWindow{60};

inline constexpr std::string_view kPageProcessEndedPrefix = "The page's web process ended (";
inline constexpr std::string_view kPageProcessReloading = "); loading the launcher page again";
// Followed by the limit, kPageProcessGivingUpWithin, the window's seconds and kPageProcessGivingUpEnd.
inline constexpr std::string_view kPageProcessGivingUp = "); it ended ";
inline constexpr std::string_view kPageProcessGivingUpWithin = " times within ";
inline constexpr std::string_view kPageProcessGivingUpEnd = " seconds, so the launcher stays offline until the user tries again";

// The deaths of the last window of time. One thread.
class PageProcessDeaths {
public:
    using Clock = std::chrono::steady_clock;

    PageProcessDeaths(std::size_t limit, Clock::duration window) : m_limit(limit), m_window(window) {}

    // Counts one death at `now`; true when it makes `limit` deaths within the window (and every
    // later one that does too).
    [[nodiscard]] bool record_death(Clock::time_point now);

private:
    std::size_t m_limit;
    Clock::duration m_window;
    std::deque<Clock::time_point> m_deaths;
};

class PageProcessRecovery {
public:
    using Now = std::function<PageProcessDeaths::Clock::time_point()>;

    // `launcher_url` is the URL `main` reported right after setup built it.
    PageProcessRecovery(url::Url launcher_url, std::shared_ptr<PolicyHost> host, Now now);

    // The web process of `main` has ended; `reason` is the engine's, in words. Event-loop thread.
    void handle_web_process_terminated(std::string_view reason);

private:
    const url::Url m_launcher_url;
    const std::shared_ptr<PolicyHost> m_host;
    const Now m_now;
    PageProcessDeaths m_deaths{kPageProcessDeathLimit, kPageProcessDeathWindow};
};

}  // namespace talvane::policy
