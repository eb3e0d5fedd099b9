/*
 * Times how long the page's web process has been reported unresponsive and ends it once that
 * reaches the bound. handle_responsiveness starts or clears the clock and tells the owner when to
 * check, check_hang ends the process at most once per hang, and termination_reason reports the
 * hang and resets both fields for the next process.
 */
#include "policy/page_hang_watch.h"

#include <utility>

namespace talvane::policy {

PageHangWatch::PageHangWatch(Clock::duration bound, std::shared_ptr<PolicyHost> host, EndProcess end_process, Now now)
    : m_bound(bound), m_host(std::move(host)), m_end_process(std::move(end_process)), m_now(std::move(now)) {}

std::optional<PageHangWatch::Clock::duration> PageHangWatch::handle_responsiveness(bool responsive) {
    if (responsive) {
        m_unresponsive_since.reset();
        return std::nullopt;
    }
    // The engine repeats itself at times; the hang began at its first word.
    if (!m_unresponsive_since) {
        m_unresponsive_since = m_now();
    }
    // Time left until the bound: with a 20 s bound and the first report 5 s ago, the next check is
    // due in 15 s.
    return *m_unresponsive_since + m_bound - m_now();
}

std::optional<PageHangWatch::Clock::duration> PageHangWatch::check_hang() {
    if (m_ended || !m_unresponsive_since) {
        return std::nullopt;
    }
    const Clock::duration hung_for = m_now() - *m_unresponsive_since;
    if (hung_for < m_bound) {
        return m_bound - hung_for;
    }
    m_ended = true;
    if (Status ended = m_end_process(); !ended) {
        // Not again for this hang: the engine's next word starts the next try.
        m_unresponsive_since.reset();
        m_ended = false;
        m_host->write_error_line(std::string(kPageHangEndFailurePrefix) + ended.error());
    }
    return std::nullopt;
}

std::string PageHangWatch::termination_reason(std::string_view engine_reason) {
    const bool hung = m_ended;
    m_ended = false;
    m_unresponsive_since.reset();
    if (!hung) {
        return std::string(engine_reason);
    }
    // Truncated to whole seconds; the 20 s bound gives "it did not answer for 20 seconds".
    return std::string(kPageHangReason) + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_bound).count()) +
           std::string(kPageHangReasonEnd);
}

}  // namespace talvane::policy
