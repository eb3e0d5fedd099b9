#include "policy/webview_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "context/sites.h"
#include "../bridge/fake_app_shell.h"

namespace talvane::policy {
namespace {

using bridge::testing::FakeAppShell;
using bridge::testing::Log;

struct RecordingHandler final : bridge::DefaultHandler {
    std::vector<std::string> opened;
    Status open_uri(std::string uri) override {
        opened.push_back(std::move(uri));
        return Status::success();
    }
};

std::string official_page() { return "https://" + std::string(context::kSiteAHost) + "/channels/1"; }

TEST(GuardNavigationHook, lets_an_official_page_through_and_stops_the_capture_sessions) {
    auto shell = std::make_shared<FakeAppShell>(context::AppContext{});
    const MainWebViewPolicy policy = main_webview_policy(shell);
    EXPECT_EQ(guard_navigation(policy, official_page(), true), bridge::NavigationVerdict::allow);
    EXPECT_EQ(*shell->log, (Log{"stop_all_capture_sessions"}));
}

TEST(GuardNavigationHook, blocks_a_url_that_does_not_parse) {
    auto shell = std::make_shared<FakeAppShell>(context::AppContext{});
    const MainWebViewPolicy policy = main_webview_policy(shell);
    EXPECT_EQ(guard_navigation(policy, "", true), bridge::NavigationVerdict::block);
    EXPECT_EQ(guard_navigation(policy, "no scheme here", true), bridge::NavigationVerdict::block);
    EXPECT_TRUE(shell->log->empty());
}

TEST(GuardNavigationHook, blocks_a_file_url) {
    auto shell = std::make_shared<FakeAppShell>(context::AppContext{});
    EXPECT_EQ(guard_navigation(main_webview_policy(shell), "file:///etc/passwd", true), bridge::NavigationVerdict::block);
    EXPECT_TRUE(shell->log->empty());
}

TEST(NewWindowHook, is_always_refused) {
    auto shell = std::make_shared<FakeAppShell>(context::AppContext{});
    const MainWebViewPolicy policy = main_webview_policy(shell);
    for (const std::string& url : {official_page(), std::string("talvane://localhost/index.html"),
                                  std::string("file:///tmp/x"), std::string("not a url")}) {
        EXPECT_EQ(handle_new_window(policy, url, true), bridge::NewWindowVerdict::deny) << url;
    }
}

TEST(NewWindowHook, loads_an_official_page_in_main) {
    auto shell = std::make_shared<FakeAppShell>(context::AppContext{});
    shell->add_window("main");
    EXPECT_EQ(handle_new_window(main_webview_policy(shell), official_page(), true), bridge::NewWindowVerdict::deny);
    EXPECT_EQ(*shell->log, (Log{"main.navigate " + official_page()}));
}

TEST(AutoplayHook, allows_sound_on_official_pages_only) {
    struct Case {
        const char* name;
        std::string url;
        bool allowed;
    };
    const std::string a_host(context::kSiteAHost);
    const std::vector<Case> cases{
        {"an official page", official_page(), true},
        {"the launcher page", "talvane://localhost/index.html", false},
        {"an official host over http", "http://" + a_host + "/channels/1", false},
        {"an official host on another port", "https://" + a_host + ":444/", false},
        {"another site", "https://example.com/", false},
        {"a URL that does not parse", "not a url", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allow_autoplay(c.url), c.allowed) << c.name;
    }
}

TEST(NewWindowHook, uses_the_applications_default_handler_for_an_external_link) {
    auto handler = std::make_shared<RecordingHandler>();
    auto shell = std::make_shared<FakeAppShell>(context::AppContext{});
    shell->default_link_handler = handler;
    const MainWebViewPolicy policy = main_webview_policy(shell);
    note_user_input(policy);
    EXPECT_EQ(handle_new_window(policy, "https://example.com/x", true), bridge::NewWindowVerdict::deny);
    EXPECT_EQ(handler->opened, (std::vector<std::string>{"https://example.com/x"}));
}

TEST(UserActivationHooks, one_click_is_good_for_one_download_or_one_link_not_both) {
    auto handler = std::make_shared<RecordingHandler>();
    auto shell = std::make_shared<FakeAppShell>(context::AppContext{});
    shell->default_link_handler = handler;
    const MainWebViewPolicy policy = main_webview_policy(shell);
    EXPECT_FALSE(may_download(policy, true)) << "a download before any click";
    note_user_input(policy);
    EXPECT_FALSE(may_download(policy, false)) << "a download without the engine's gesture";
    EXPECT_TRUE(may_download(policy, true)) << "the click's download";
    EXPECT_FALSE(may_download(policy, true)) << "a second download of the same click";
    EXPECT_EQ(guard_navigation(policy, "https://example.com/after-the-download", true), bridge::NavigationVerdict::block);
    EXPECT_TRUE(handler->opened.empty());
    note_user_input(policy);
    EXPECT_EQ(handle_new_window(policy, "https://example.com/x", true), bridge::NewWindowVerdict::deny);
    EXPECT_FALSE(may_download(policy, true)) << "a download of the click that opened a link";
    EXPECT_EQ(handler->opened, (std::vector<std::string>{"https://example.com/x"}));
}

TEST(NewWindowHook, without_main_does_nothing) {
    auto shell = std::make_shared<FakeAppShell>(context::AppContext{});
    EXPECT_EQ(handle_new_window(main_webview_policy(shell), official_page(), true), bridge::NewWindowVerdict::deny);
    EXPECT_TRUE(shell->log->empty());
}

bridge::PermissionNotice asked_notice(const std::string& kind, std::uint64_t id) {
    return {bridge::PermissionNotice::Phase::asked, kind, id};
}

bridge::PermissionNotice settled_notice(std::uint64_t id) { return {bridge::PermissionNotice::Phase::settled, {}, id}; }

// What an official document announces before each of its ways to ask.
const std::vector<std::string> kAnnouncedKinds{"user_media", "device_info", "clipboard_read", "notifications"};

AskedRequests everything_announced() {
    AskedRequests asked;
    std::uint64_t id = 0;
    for (const std::string& kind : kAnnouncedKinds) {
        note_permission_notice(asked_notice(kind, ++id), asked);
    }
    return asked;
}

bridge::PermissionVerdict answer(bridge::PermissionKind kind, AskedRequests& asked, const std::string& page = official_page()) {
    return answer_permission_request(bridge::PermissionRequest{kind, page, true}, asked);
}

TEST(PermissionHook, maps_the_policys_answers_onto_the_shells_verdicts_for_an_announced_request) {
    struct Case {
        bridge::PermissionKind kind;
        std::string page;
        bridge::PermissionVerdict verdict;
    };
    const std::string launcher = "talvane://localhost/index.html";
    for (const Case& c : std::vector<Case>{
             {bridge::PermissionKind::microphone, official_page(), bridge::PermissionVerdict::allow},
             {bridge::PermissionKind::camera, official_page(), bridge::PermissionVerdict::engine_default},
             {bridge::PermissionKind::microphone_and_camera, official_page(), bridge::PermissionVerdict::engine_default},
             {bridge::PermissionKind::display_capture, official_page(), bridge::PermissionVerdict::deny},
             {bridge::PermissionKind::notifications, official_page(), bridge::PermissionVerdict::engine_default},
             {bridge::PermissionKind::geolocation, official_page(), bridge::PermissionVerdict::deny},
             {bridge::PermissionKind::clipboard_read, official_page(), bridge::PermissionVerdict::engine_default},
             {bridge::PermissionKind::pointer_lock, official_page(), bridge::PermissionVerdict::deny},
             {bridge::PermissionKind::device_info, official_page(), bridge::PermissionVerdict::allow},
             {bridge::PermissionKind::media_key_system, official_page(), bridge::PermissionVerdict::deny},
             {bridge::PermissionKind::other, official_page(), bridge::PermissionVerdict::deny},
             {bridge::PermissionKind::microphone, launcher, bridge::PermissionVerdict::deny},
             {bridge::PermissionKind::microphone, "", bridge::PermissionVerdict::deny},
         }) {
        AskedRequests asked = everything_announced();
        EXPECT_EQ(answer(c.kind, asked, c.page), c.verdict) << static_cast<int>(c.kind) << " on " << c.page;
    }
}

TEST(PermissionHook, refuses_without_a_prompt_every_request_that_no_official_document_announced) {
    // Another frame's request, made with borrowed built-ins, reaches the hook like the page's own.
    AskedRequests asked;
    for (const bridge::PermissionKind kind :
         {bridge::PermissionKind::microphone, bridge::PermissionKind::camera, bridge::PermissionKind::microphone_and_camera,
          bridge::PermissionKind::notifications, bridge::PermissionKind::clipboard_read,
          bridge::PermissionKind::device_info}) {
        EXPECT_EQ(answer(kind, asked), bridge::PermissionVerdict::deny) << static_cast<int>(kind);
    }
}

TEST(PermissionHook, an_announcement_answers_the_next_request_of_its_kind_and_no_other) {
    AskedRequests asked;
    note_permission_notice(asked_notice("user_media", 1), asked);
    EXPECT_EQ(answer(bridge::PermissionKind::clipboard_read, asked), bridge::PermissionVerdict::deny);
    EXPECT_EQ(answer(bridge::PermissionKind::notifications, asked), bridge::PermissionVerdict::deny);
    EXPECT_EQ(answer(bridge::PermissionKind::microphone, asked), bridge::PermissionVerdict::allow);
    EXPECT_EQ(answer(bridge::PermissionKind::microphone, asked), bridge::PermissionVerdict::deny);

    // Two announcements, two requests, in any order of their kinds.
    note_permission_notice(asked_notice("clipboard_read", 2), asked);
    note_permission_notice(asked_notice("user_media", 3), asked);
    EXPECT_EQ(answer(bridge::PermissionKind::camera, asked), bridge::PermissionVerdict::engine_default);
    EXPECT_EQ(answer(bridge::PermissionKind::clipboard_read, asked), bridge::PermissionVerdict::engine_default);
    EXPECT_EQ(answer(bridge::PermissionKind::clipboard_read, asked), bridge::PermissionVerdict::deny);
}

TEST(PermissionHook, an_announcement_that_a_refused_request_took_is_spent) {
    // The launcher cannot lend its announcement to a request made once the window is official.
    AskedRequests asked;
    note_permission_notice(asked_notice("user_media", 1), asked);
    EXPECT_EQ(answer(bridge::PermissionKind::microphone, asked, "talvane://localhost/index.html"),
              bridge::PermissionVerdict::deny);
    EXPECT_EQ(answer(bridge::PermissionKind::microphone, asked), bridge::PermissionVerdict::deny);
}

TEST(PermissionHook, a_settled_forgotten_or_unknown_announcement_answers_nothing) {
    struct Case {
        std::string name;
        std::vector<bridge::PermissionNotice> notices;
        bool forget = false;
    };
    for (const Case& c : std::vector<Case>{
             {"settled", {asked_notice("user_media", 7), settled_notice(7)}},
             {"settled among others", {asked_notice("user_media", 7), asked_notice("clipboard_read", 8), settled_notice(7)}},
             {"forgotten with its document", {asked_notice("user_media", 7)}, true},
             {"an unknown kind", {asked_notice("microphone", 7)}},
             {"an empty kind", {asked_notice("", 7)}},
         }) {
        AskedRequests asked;
        for (const bridge::PermissionNotice& notice : c.notices) {
            note_permission_notice(notice, asked);
        }
        if (c.forget) {
            asked.forget_all();
        }
        EXPECT_EQ(answer(bridge::PermissionKind::microphone, asked), bridge::PermissionVerdict::deny) << c.name;
    }
}

TEST(PermissionHook, keeps_only_the_latest_announcements_that_nothing_took) {
    AskedRequests asked;
    note_permission_notice(asked_notice("clipboard_read", 1), asked);
    for (std::uint64_t id = 2; id <= AskedRequests::kMostPending + 1; ++id) {
        note_permission_notice(asked_notice("user_media", id), asked);
    }
    EXPECT_EQ(answer(bridge::PermissionKind::clipboard_read, asked), bridge::PermissionVerdict::deny);
    for (std::size_t taken = 0; taken < AskedRequests::kMostPending; ++taken) {
        EXPECT_EQ(answer(bridge::PermissionKind::microphone, asked), bridge::PermissionVerdict::allow) << taken;
    }
    EXPECT_EQ(answer(bridge::PermissionKind::microphone, asked), bridge::PermissionVerdict::deny);
}

TEST(PermissionHook, refuses_everything_while_embedded_frames_are_not_guarded) {
    // The request may be an embedded frame's, which the top-level page would otherwise answer for.
    for (const bridge::PermissionKind kind :
         {bridge::PermissionKind::microphone, bridge::PermissionKind::camera, bridge::PermissionKind::notifications,
          bridge::PermissionKind::clipboard_read, bridge::PermissionKind::device_info}) {
        AskedRequests asked = everything_announced();
        EXPECT_EQ(answer_permission_request(bridge::PermissionRequest{kind, official_page(), false}, asked),
                  bridge::PermissionVerdict::deny)
            << static_cast<int>(kind);
    }
}

}  // namespace
}  // namespace talvane::policy
