#include "policy/permission_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../support/case_printing.h"
#include "context/sites.h"

namespace talvane::policy {
namespace {

using test_support::PrintTo;

std::string official_page() { return "https://" + std::string(context::kSiteAHost) + "/channels/1"; }

struct KindCase {
    std::string name;
    PermissionKind kind;
    PermissionAnswer on_official_page;
};

std::vector<KindCase> kind_cases() {
    using enum PermissionKind;
    return {
        {"microphone_is_granted", microphone, PermissionAnswer::allow},
        {"camera_is_left_to_the_prompt", camera, PermissionAnswer::prompt},
        {"microphone_with_camera_is_left_to_the_prompt_as_the_stricter", microphone_and_camera,
         PermissionAnswer::prompt},
        {"display_capture_is_refused", display_capture, PermissionAnswer::deny},
        {"geolocation_is_refused", geolocation, PermissionAnswer::deny},
        {"notifications_are_left_to_the_prompt", notifications, PermissionAnswer::prompt},
        {"clipboard_reading_is_left_to_the_prompt", clipboard_read, PermissionAnswer::prompt},
        {"device_info_is_granted", device_info, PermissionAnswer::allow},
        {"pointer_lock_is_refused", pointer_lock, PermissionAnswer::deny},
        {"media_key_system_is_refused", media_key_system, PermissionAnswer::deny},
        {"website_data_access_is_refused", website_data_access, PermissionAnswer::deny},
        {"autoplay_is_granted", autoplay, PermissionAnswer::allow},
        {"any_other_kind_is_refused", other, PermissionAnswer::deny},
    };
}

class PermissionOnOfficialPage : public ::testing::TestWithParam<KindCase> {};

TEST_P(PermissionOnOfficialPage, answers_as_the_table_says) {
    EXPECT_EQ(answer_permission_request(GetParam().kind, official_page()), GetParam().on_official_page);
}

TEST_P(PermissionOnOfficialPage, is_refused_on_the_launcher_page) {
    EXPECT_EQ(answer_permission_request(GetParam().kind, std::string("talvane://localhost/index.html")),
              PermissionAnswer::deny);
}

TEST_P(PermissionOnOfficialPage, is_refused_on_any_other_page) {
    EXPECT_EQ(answer_permission_request(GetParam().kind, std::string("https://elsewhere.test/")),
              PermissionAnswer::deny);
}

TEST_P(PermissionOnOfficialPage, is_refused_when_the_page_cannot_be_read) {
    EXPECT_EQ(answer_permission_request(GetParam().kind, std::nullopt), PermissionAnswer::deny);
    EXPECT_EQ(answer_permission_request(GetParam().kind, std::string()), PermissionAnswer::deny);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PermissionOnOfficialPage, ::testing::ValuesIn(kind_cases()),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

struct PageCase {
    std::string name;
    std::string page;
};

class MicrophoneOnNearlyOfficialPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(MicrophoneOnNearlyOfficialPage, is_refused) {
    EXPECT_EQ(answer_permission_request(PermissionKind::microphone, GetParam().page), PermissionAnswer::deny);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MicrophoneOnNearlyOfficialPage,
    ::testing::Values(PageCase{"plain_http", "http://" + std::string(context::kSiteAHost) + "/"},
                      PageCase{"another_port", "https://" + std::string(context::kSiteAHost) + ":444/"},
                      PageCase{"a_user_name", "https://user@" + std::string(context::kSiteAHost) + "/"},
                      PageCase{"a_subdomain", "https://sub." + std::string(context::kSiteAHost) + "/"}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; });

TEST(PermissionTopLevel, the_microphone_is_granted_on_site_b_as_on_site_a) {
    EXPECT_EQ(answer_permission_request(PermissionKind::microphone,
                                        "https://" + std::string(context::kSiteBHost) + "/x?y#z"),
              PermissionAnswer::allow);
}

TEST(AutoplayForNavigation, is_granted_for_an_official_page_and_refused_elsewhere) {
    const auto autoplay = [](const std::string& text) { return autoplay_for_navigation(*url::Url::parse(text)); };
    EXPECT_EQ(autoplay(official_page()), PermissionAnswer::allow);
    EXPECT_EQ(autoplay("https://" + std::string(context::kSiteBHost) + "/"), PermissionAnswer::allow);
    EXPECT_EQ(autoplay("talvane://localhost/index.html"), PermissionAnswer::deny);
    EXPECT_EQ(autoplay("https://elsewhere.test/"), PermissionAnswer::deny);
    EXPECT_EQ(autoplay("http://" + std::string(context::kSiteAHost) + "/"), PermissionAnswer::deny);
}

}  // namespace
}  // namespace talvane::policy
