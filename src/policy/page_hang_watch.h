#pragma once
// A page that never yields (an endless loop, a deadlock) leaves `main` frozen for good: the engine
// notices that its web process no longer answers, and does nothing. Once the process has stayed
// unresponsive for kPageHangBound, the watch ends it, and the recovery of an ended page process
// (page_process_recovery.h) takes over: the shares stop, the launcher loads, and the crash-loop
// rule counts the hang as one death. The recovery's one line then names the hang as the reason.
//
// The bound is far beyond what a page that will come back costs: the engine itself only reports
// a process after about 3 s without an answer, garbage collections pause a page for milliseconds
// to a second or two, and a slow or swapping machine stalls for a few seconds. Browsers that ask
// the user whether to stop such a page ask after 10 to 15 s; this ends it without asking, so it
// waits longer than they do before it asks. Platform-free; the clock and the timer are the owner's.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "policy/policy_host.h"

namespace talvane::policy {

// Counted from the engine's report, which itself comes about 3 s into the hang.
inline constexpr std::chrono::seconds kPageHangBound{20};

// The recovery's reason for a process the watch ended: kPageHangReason, the bound's seconds, then
// kPageHangReasonEnd.
inline constexpr std::string_view kPageHangReason = "it did not answer for ";
inline constexpr std::string_view kPageHangReasonEnd = " seconds";
inline constexpr std::string_view kPageHangEndFailurePrefix = "Could not end the page's web process: ";

// One thread, the event loop's.
class PageHangWatch {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // Ends the page's web process; its end comes back through termination_reason().
    using EndProcess = std::function<Status()>;

    PageHangWatch(Clock::duration bound, std::shared_ptr<PolicyHost> host, EndProcess end_process, Now now);

    // The engine's word on the web process changed. When it no longer answers, answers how long
    // from now check_hang() is to be called.
    [[nodiscard]] std::optional<Clock::duration> handle_responsiveness(bool responsive);

    // Ends the web process when it has not answered for the whole bound since the engine said so,
    // once a hang. A check that comes early answers how long from now to check again; one after
    // the process answered again does nothing.
    [[nodiscard]] std::optional<Clock::duration> check_hang();

    // The web process ended: the reason the recovery gives, the hang when this watch ended it and
    // otherwise the engine's `engine_reason`. The next process starts with a clean slate.
    [[nodiscard]] std::string termination_reason(std::string_view engine_reason);

private:
    const Clock::duration m_bound;
    const std::shared_ptr<PolicyHost> m_host;
    const EndProcess m_end_process;
    const Now m_now;
    std::optional<Clock::time_point> m_unresponsive_since;
    bool m_ended = false;
};

}  // namespace talvane::policy
