// The second look at a committed top-level document: trusted pages stay; anything else stops the
// captures and sends the window back to a trusted entry, or to the launcher.

#include "policy/commit_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/sites.h"
#include "fake_policy_host.h"

namespace talvane::policy {
namespace {

using testing::FakePolicyHost;
using testing::PolicyLog;

// https origins on the default port. The cases append ":444" or credentials to show that either
// one makes an origin untrusted.
const std::string kSiteA = "https://" + std::string(context::kSiteAHost);
const std::string kSiteB = "https://" + std::string(context::kSiteBHost);
const std::string kLauncher = "talvane://localhost/index.html";

// back is the previous history entry; nullopt means there is none.
struct CommitCase {
    std::string name;
    std::string committed;
    std::optional<std::string> back;
    CommitDecision decision;
};

// Text that fails to parse becomes nullopt, so an unparsable back entry is handled like no history
// at all.
std::optional<url::Url> parsed(const std::optional<std::string>& text) {
    return text ? url::Url::parse(*text) : std::nullopt;
}

// keep applies only to official https pages and the launcher with any query. Anything else becomes
// go_back when the back entry is official or the launcher, and open_launcher when there is no back
// entry or it is untrusted or unparsable.
TEST(GuardCommit, keeps_trusted_pages_and_leaves_everything_else_with_captures_stopped) {
    const std::vector<CommitCase> cases = {
        {"an official page stays", kSiteA + "/friends", kLauncher, CommitDecision::keep},
        {"the other official site stays", kSiteB + "/", std::nullopt, CommitDecision::keep},
        {"the launcher stays", kLauncher, std::nullopt, CommitDecision::keep},
        {"the offline launcher stays", kLauncher + "?offline=1", kSiteA + "/", CommitDecision::keep},
        {"about:blank goes back to the official page", "about:blank", kSiteA + "/friends", CommitDecision::go_back},
        {"about:srcdoc goes back to the official page", "about:srcdoc", kSiteB + "/x", CommitDecision::go_back},
        {"a data document goes back to the launcher entry", "data:text/html,<p>x", kLauncher,
         CommitDecision::go_back},
        {"about:blank with no history opens the launcher", "about:blank", std::nullopt,
         CommitDecision::open_launcher},
        {"about:blank after an untrusted entry opens the launcher", "about:blank", "about:blank",
         CommitDecision::open_launcher},
        {"a third-party page after a third-party entry opens the launcher", "https://widgets.thirdparty.example/",
         "https://widgets.thirdparty.example/a", CommitDecision::open_launcher},
        {"plain http on an official host is not official", "http://" + std::string(context::kSiteAHost) + "/",
         kSiteA + "/", CommitDecision::go_back},
        {"an official host on another port is not official", kSiteA + ":444/", kSiteA + "/",
         CommitDecision::go_back},
        {"credentials make an official URL untrusted, also as the back entry", "about:blank",
         "https://user@" + std::string(context::kSiteAHost) + "/", CommitDecision::open_launcher},
        {"a committed URL that does not parse leaves", "", kSiteA + "/", CommitDecision::go_back},
        {"a back entry that does not parse is no way back", "about:blank", "https://[broken",
         CommitDecision::open_launcher},
    };
    for (const CommitCase& c : cases) {
        auto log = std::make_shared<PolicyLog>();
        FakePolicyHost host(log);
        EXPECT_EQ(guard_commit(parsed(c.committed), parsed(c.back), host), c.decision) << c.name;
        // Exactly one stop_all_capture_sessions for each decision that leaves, and none for keep.
        const PolicyLog expected = c.decision == CommitDecision::keep ? PolicyLog{}
                                                                      : PolicyLog{"stop_all_capture_sessions"};
        EXPECT_EQ(*log, expected) << c.name;
    }
}

}  // namespace
}  // namespace talvane::policy
