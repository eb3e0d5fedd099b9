#pragma once
// The second look at every top-level document of `main`, once it has committed. The navigation
// guard decides where a main resource's response arrives, but some documents commit without one
// (about:blank, about:srcdoc, a document a child frame put in the top frame): whatever committed
// and is neither an official-site URL nor a local app URL must not keep the window. Captures stop,
// and the window goes back when the entry before it was trusted, or else to the launcher page,
// which finds an official site again. Event-loop thread.

#include <optional>

#include "policy/policy_host.h"
#include "url/url.h"

namespace talvane::policy {

enum class CommitDecision { keep, go_back, open_launcher };

// `committed` is the committed URL (nullopt when it does not parse); `back` the back entry of the
// window's history, nullopt when there is none or it does not parse.
[[nodiscard]] CommitDecision guard_commit(const std::optional<url::Url>& committed,
                                          const std::optional<url::Url>& back, PolicyHost& host);

}  // namespace talvane::policy
