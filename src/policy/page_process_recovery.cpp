/*
 * Handles the end of the web process of `main`: it stops the capture sessions, records the death
 * in a sliding window, writes one line with the reason, and reloads the launcher, in its offline
 * form once the deaths reach the limit.
 */
#include "policy/page_process_recovery.h"

#include <string>
#include <utility>

#include "policy/connection_recovery.h"

namespace talvane::policy {

bool PageProcessDeaths::record_death(Clock::time_point now) {
    m_deaths.push_back(now);
    // With a 60 s window, a death at 0 s no longer counts once a death at 60 s or later is
    // recorded.
    while (!m_deaths.empty() && now - m_deaths.front() >= m_window) {
        m_deaths.pop_front();
    }
    // Only the last `limit` deaths can matter.
    while (m_deaths.size() > m_limit) {
        m_deaths.pop_front();
    }
    // With a limit of 3, deaths at 0, 10 and 20 s give true at the third; a fourth at 65 s leaves
    // 10, 20 and 65 and is true again.
    return m_deaths.size() >= m_limit;
}

PageProcessRecovery::PageProcessRecovery(url::Url launcher_url, std::shared_ptr<PolicyHost> host, Now now)
    : m_launcher_url(std::move(launcher_url)), m_host(std::move(host)), m_now(std::move(now)) {}

void PageProcessRecovery::handle_web_process_terminated(std::string_view reason) {
    // The page that owned the shares is gone: they end now, not at their heartbeat's time-out.
    m_host->stop_all_capture_sessions();
    const bool giving_up = m_deaths.record_death(m_now());
    std::string line(kPageProcessEndedPrefix);
    line += reason;
    if (giving_up) {
        line += kPageProcessGivingUp;
        line += std::to_string(kPageProcessDeathLimit);
        line += kPageProcessGivingUpWithin;
        line += std::to_string(kPageProcessDeathWindow.count());
        line += kPageProcessGivingUpEnd;
    } else {
        line += kPageProcessReloading;
    }
    m_host->write_error_line(line);
    const std::string target = giving_up ? recovery_url(m_launcher_url) : m_launcher_url.href();
    if (Status loaded = m_host->navigate_main(target); !loaded) {
        m_host->write_error_line(std::string(kRecoveryFailurePrefix) + loaded.error());
    }
}

}  // namespace talvane::policy
