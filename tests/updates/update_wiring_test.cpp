// The update commands as the program installs them: the page command dispatcher, the update
// bodies, and the updater's view of the process over the built-in configuration, with the network
// and the installer faked. Which callers get through to the update endpoints cannot all be shown
// end to end (the window `main` only ever shows the launcher or an official page), so the
// callers are checked here.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "../support/case_printing.h"
#include "../support/page_calls.h"
#include "bridge/dispatch_page_command.h"
#include "context/app_context.h"
#include "context/sites.h"
#include "main/process_updater_app.h"
#include "update_fakes.h"
#include "updates/update_commands.h"

namespace talvane::updates::testing {
namespace {

using test_support::PrintTo;

using test_support::describe;
using test_support::FakeCallingWindow;

// Runs each task at once, on the calling thread.
class InlineRuntime final : public TaskRuntime {
public:
    void spawn(std::function<void()> task) override { task(); }
};

std::string endpoint_of(std::string_view host) {
    return "https://" + std::string(host) + "/desktop/releases/latest.json";
}

struct CallerCase {
    const char* name;
    const char* label;
    std::string url;
    const char* answer;
    std::size_t endpoint_requests;
};

const std::vector<CallerCase>& caller_cases() {
    static const std::vector<CallerCase> cases = {
        {"main_on_the_launcher_page_reaches_the_update_endpoints", "main", "talvane://localhost/index.html",
         "json null", 1},
        {"main_on_an_official_page_reaches_the_update_endpoints", "main",
         "https://" + std::string(context::kSiteBHost) + "/friends", "json null", 1},
        {"main_on_another_page_is_refused", "main", "https://example.com/friends",
         "error Updates are only available inside Talvane", 0},
        {"main_on_a_local_file_is_refused", "main", "file:///index.html",
         "error Updates are only available inside Talvane", 0},
        {"another_window_on_the_launcher_page_is_refused", "about", "talvane://localhost/index.html",
         "error Updates are only available inside Talvane", 0},
    };
    return cases;
}

class UpdateWiring : public ::testing::TestWithParam<CallerCase> {};

TEST_P(UpdateWiring, checks_through_the_dispatcher_with_the_program_s_configuration) {
    const CallerCase& c = GetParam();
    auto built = context::build_app_context(context::AssetTable{});
    ASSERT_TRUE(built.ok());
    auto app = std::make_shared<const app::ProcessUpdaterApp>(*built, std::vector<std::string>{});

    RecordingServices recording;
    ScriptedResponse no_update;
    no_update.status = 204;
    recording.transport->responses[endpoint_of(context::kSiteAHost)] = no_update;
    CommandBodies bodies;
    add_update_bodies(bodies, app, std::make_shared<const UpdaterServices>(recording.services()));
    InlineRuntime runtime;
    PageCommandDispatcher dispatcher(std::move(bodies), runtime);

    auto arguments = parse_argument_object("{}");
    ASSERT_TRUE(arguments.ok());
    std::optional<PageAnswer> answer;
    PageCall call{"check_desktop_update", std::move(arguments).value(),
                  std::make_shared<FakeCallingWindow>(c.label, c.url),
                  AnswerSlot([&answer](PageAnswer a) { answer = std::move(a); })};
    ASSERT_TRUE(dispatcher.dispatch_page_command(std::move(call)));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(describe(*answer), c.answer);
    // Site A's endpoint first; its 204 ends the check.
    const std::vector<std::string> asked = recording.transport->asked_urls();
    EXPECT_EQ(asked.size(), c.endpoint_requests);
    if (!asked.empty()) {
        EXPECT_EQ(asked.front(), endpoint_of(context::kSiteAHost));
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, UpdateWiring, ::testing::ValuesIn(caller_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateWiring, the_updater_s_view_of_the_process_brings_the_configuration_and_the_arguments) {
    auto built = context::build_app_context(context::AssetTable{});
    ASSERT_TRUE(built.ok());
    app::ProcessUpdaterApp app(*built, {"--minimized", "two words"});
    const UpdaterApp* updater_app = &app;
    EXPECT_EQ(&updater_app->app_context(), &*built);
    EXPECT_EQ(updater_app->program_arguments(), (std::vector<std::string>{"--minimized", "two words"}));
}

}  // namespace
}  // namespace talvane::updates::testing
