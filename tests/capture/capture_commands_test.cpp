#include "capture/capture_commands.h"

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "../support/page_calls.h"
#include "capture/capture_texts.h"
#include "capture_rig.h"
#include "context/sites.h"

namespace talvane::capture {
namespace {

using testing::FakeChannel;
using testing::FakeFrame;
using testing::kSessionA;
using testing::kSessionB;

const std::string kSiteA = "https://" + std::string(context::kSiteAHost);
const std::string kSiteB = "https://" + std::string(context::kSiteBHost);

// A calling window that opens a fresh channel each time it is asked.
std::shared_ptr<test_support::FakeCallingWindow> window_of(std::string label, std::optional<std::string> url) {
    return std::make_shared<test_support::FakeCallingWindow>(
        std::move(label), std::move(url), [](PageChannelId) { return std::make_shared<FakeChannel>(); });
}

WindowRef main_window(std::optional<std::string> url = kSiteA + "/channels/@me") {
    return window_of("main", std::move(url));
}

std::string error_of(const PageAnswer& answer) {
    const auto* error = std::get_if<ErrorAnswer>(&answer);
    return error ? error->message : "<not an error>";
}
bool is_null(const PageAnswer& answer) {
    const auto* json = std::get_if<JsonAnswer>(&answer);
    return json && json->value.is_null();
}

TEST(CaptureWindowGuard, admits_only_main_on_an_official_site) {
    struct Case {
        const char* label;
        std::optional<std::string> url;
        bool admitted;
    };
    const Case cases[] = {
        {"main", kSiteA + "/channels", true},
        {"main", kSiteB + "/", true},
        {"main", kSiteA + ":443/app", true},
        {"Main", kSiteA + "/channels", false},
        {"main ", kSiteA + "/channels", false},
        {"other", kSiteA + "/channels", false},
        {"main", std::nullopt, false},
        {"main", "talvane://localhost/index.html", false},
        {"main", "http://" + std::string(context::kSiteAHost) + "/", false},
        {"main", kSiteA + ":8443/", false},
        {"main", "https://user@" + std::string(context::kSiteAHost) + "/", false},
        {"main", "https://elsewhere.example/", false},
        {"main", "not a url", false},
    };
    for (const Case& c : cases) {
        const Status allowed = require_capture_window(window_of(c.label, c.url).get());
        EXPECT_EQ(allowed.ok(), c.admitted) << c.label << " " << c.url.value_or("<unreadable>");
        if (!allowed.ok()) {
            EXPECT_EQ(allowed.error(), text::ONLY_IN_TALVANE);
        }
    }
    EXPECT_FALSE(require_capture_window(nullptr).ok());
}

TEST(SessionIdRule, takes_exactly_36_hex_digits_and_hyphens_anywhere) {
    struct Case {
        std::string id;
        bool valid;
    };
    const Case cases[] = {
        {std::string(36, '-'), true},
        {std::string(36, 'f'), true},
        {"0123456789abcdefABCDEF0123456789abcd", true},
        {kSessionA, true},
        {"-aaaaaaa0000-4000-8000-00000000000-1", true},
        {std::string(35, 'a'), false},
        {std::string(37, 'a'), false},
        {"", false},
        {"{aaaaaaa-0000-4000-8000-00000000000}", false},
        {"gaaaaaaa-0000-4000-8000-000000000001", false},
        {"\xC3\xA9" + std::string(34, 'a'), false},
        {std::string(35, 'a') + " ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_session_id(c.id), c.valid) << c.id;
    }
}

TEST(StreamQuality, knows_480p_and_720p_exactly) {
    struct Case {
        const char* quality;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> limits;
    };
    const Case cases[] = {{"480p", std::pair{854u, 480u}},
                          {"720p", std::pair{1280u, 720u}},
                          {"480P", std::nullopt},
                          {"1080p", std::nullopt},
                          {"", std::nullopt},
                          {"720p ", std::nullopt}};
    for (const Case& c : cases) {
        const auto limits = stream_quality_limits(c.quality);
        ASSERT_EQ(limits.has_value(), c.limits.has_value()) << c.quality;
        if (limits) {
            EXPECT_EQ(limits->max_width, c.limits->first);
            EXPECT_EQ(limits->max_height, c.limits->second);
        }
    }
}

class CaptureCommands : public testing::CaptureRig {
protected:
    PageAnswer start_native(WindowRef window, std::string session_id, std::string quality,
                            std::shared_ptr<FakeChannel> channel, std::string source = "screen-1") {
        return start_native_capture(context, window, source, std::move(session_id), quality, false, std::move(channel));
    }
};

TEST_F(CaptureCommands, every_command_from_the_launcher_page_answers_only_in_talvane_and_does_nothing) {
    const WindowRef launcher = main_window("talvane://localhost/index.html");
    const int listings = desktop.listings;
    auto channel = std::make_shared<FakeChannel>();

    EXPECT_EQ(error_of(list_capture_sources(context, launcher)), text::ONLY_IN_TALVANE);
    EXPECT_EQ(error_of(capture_source_thumbnail(context, launcher, "screen-1")), text::ONLY_IN_TALVANE);
    EXPECT_EQ(error_of(start_native(launcher, kSessionA, "720p", channel)), text::ONLY_IN_TALVANE);
    EXPECT_EQ(error_of(capture_heartbeat(context, launcher, kSessionA, true)), text::ONLY_IN_TALVANE);
    EXPECT_EQ(error_of(stop_native_capture(context, launcher, kSessionA)), text::ONLY_IN_TALVANE);

    EXPECT_EQ(desktop.listings, listings);
    EXPECT_EQ(layer.started(), 0u);
    EXPECT_TRUE(sessions.session_ids().empty());
    EXPECT_EQ(channel.use_count(), 1);
}

TEST_F(CaptureCommands, start_checks_the_window_then_the_session_id_then_the_quality) {
    struct Case {
        bool official;
        std::string session_id;
        std::string quality;
        std::string_view answer;
    };
    const Case cases[] = {
        {false, "bad", "1080p", text::ONLY_IN_TALVANE},
        {true, "bad", "1080p", text::INVALID_SESSION},
        {true, kSessionA, "1080p", text::UNSUPPORTED_QUALITY},
        {true, kSessionA, "480P", text::UNSUPPORTED_QUALITY},
        {true, kSessionA, "", text::UNSUPPORTED_QUALITY},
    };
    for (const Case& c : cases) {
        auto channel = std::make_shared<FakeChannel>();
        const WindowRef window = c.official ? main_window() : main_window("https://elsewhere.example/");
        EXPECT_EQ(error_of(start_native(window, c.session_id, c.quality, channel)), c.answer);
        EXPECT_EQ(channel.use_count(), 1) << "the channel goes without a packet";
        EXPECT_TRUE(channel->packets().empty());
    }
    EXPECT_EQ(layer.started(), 0u);
}

TEST_F(CaptureCommands, a_start_that_fails_a_check_leaves_the_running_share_untouched) {
    auto running = std::make_shared<FakeChannel>();
    ASSERT_TRUE(is_null(start_native(main_window(), kSessionA, "720p", running)));
    EXPECT_EQ(error_of(start_native(main_window(), kSessionB, "4k", std::make_shared<FakeChannel>())),
              text::UNSUPPORTED_QUALITY);
    EXPECT_EQ(error_of(start_native(main_window(), kSessionB, "720p", std::make_shared<FakeChannel>(), "window-77")),
              text::SOURCE_GONE);
    EXPECT_EQ(sessions.session_ids(), std::vector<std::string>{kSessionA});
    EXPECT_FALSE(sessions.find_session(kSessionA)->stop.load());
}

TEST_F(CaptureCommands, start_uses_the_limits_of_its_quality) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(is_null(start_native(main_window(), kSessionA, "480p", channel)));
    const SessionRef session = sessions.find_session(kSessionA);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->max_width, 854u);
    EXPECT_EQ(session->max_height, 480u);
    FakeFrame frame(1920, 1080);
    ASSERT_TRUE(layer.capture(1)->deliver(frame).ok());
    EXPECT_EQ(encoder.last_width, 853u);
}

TEST_F(CaptureCommands, heartbeat_and_stop_answer_null_whether_or_not_a_session_has_the_id) {
    for (const char* id : {"", "nobody", kSessionA}) {
        EXPECT_TRUE(is_null(capture_heartbeat(context, main_window(), id, false))) << id;
        EXPECT_TRUE(is_null(capture_heartbeat(context, main_window(), id, true))) << id;
        EXPECT_TRUE(is_null(stop_native_capture(context, main_window(), id))) << id;
    }
}

TEST_F(CaptureCommands, stop_ends_the_share_named_by_its_id) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(is_null(start_native(main_window(), kSessionA, "720p", channel)));
    EXPECT_TRUE(is_null(stop_native_capture(context, main_window(), kSessionA)));
    EXPECT_TRUE(sessions.session_ids().empty());
}

TEST_F(CaptureCommands, list_answers_the_sources_as_json_records) {
    const PageAnswer answer = list_capture_sources(context, main_window());
    const auto* json = std::get_if<JsonAnswer>(&answer);
    ASSERT_TRUE(json);
    ASSERT_TRUE(json->value.is_array());
    ASSERT_EQ(json->value.size(), 4u);
    EXPECT_EQ(json->value[0]["id"], "screen-5");
    EXPECT_EQ(json->value[0]["name"], "Screen 1 \xC2\xB7 Dell");
    EXPECT_EQ(json->value[0]["kind"], "screen");
    EXPECT_EQ(json->value[0]["width"], 1920);
    EXPECT_EQ(json->value[3]["kind"], "window");
    EXPECT_EQ(json->value[3]["height"], 600);
}

TEST_F(CaptureCommands, list_answers_the_sentence_of_a_failed_listing) {
    desktop.screens_fail = true;
    EXPECT_EQ(error_of(list_capture_sources(context, main_window())), text::COULD_NOT_LIST_SCREENS);
}

TEST_F(CaptureCommands, thumbnail_answers_raw_bytes_on_success_and_a_sentence_on_failure) {
    EXPECT_EQ(error_of(capture_source_thumbnail(context, main_window(), "window-99")), text::SOURCE_GONE);

    layer.fail_start.store(true);
    EXPECT_EQ(error_of(capture_source_thumbnail(context, main_window(), "screen-1")), text::PREVIEW_UNAVAILABLE);
    layer.fail_start.store(false);

    auto answer = std::async(std::launch::async,
                             [this] { return capture_source_thumbnail(context, main_window(), "screen-1"); });
    FakeFrame frame(640, 360);
    auto capture = layer.capture(1);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->deliver(frame).ok());
    const PageAnswer thumbnail = answer.get();
    const auto* bytes = std::get_if<BytesAnswer>(&thumbnail);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->bytes.size(), encoder.output_bytes);
}

TEST_F(CaptureCommands, installed_bodies_fill_the_five_capture_slots) {
    CommandBodies bodies;
    install_capture_commands(bodies, context);
    EXPECT_TRUE(std::holds_alternative<JsonAnswer>(bodies.body<"list_capture_sources">()(main_window())));
    auto channel = std::make_shared<FakeChannel>();
    EXPECT_TRUE(is_null(bodies.body<"start_native_capture">()(main_window(), "screen-5", kSessionA, "720p", true, channel)));
    EXPECT_TRUE(is_null(bodies.body<"capture_heartbeat">()(main_window(), kSessionA, true)));
    EXPECT_TRUE(is_null(bodies.body<"stop_native_capture">()(main_window(), kSessionA)));
    EXPECT_EQ(error_of(bodies.body<"capture_source_thumbnail">()(main_window(), "screen-1")), text::SOURCE_GONE);
    EXPECT_EQ(error_of(bodies.body<"set_voice_controls">()(main_window(), VoiceControls{})),
              "set_voice_controls is not available yet");
}

}  // namespace
}  // namespace talvane::capture
