#include "policy/frame_permissions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "context/sites.h"

namespace talvane::policy {
namespace {

const std::string kSiteA(context::kSiteAHost);
const std::string kSiteB(context::kSiteBHost);

struct OriginCase {
    std::string name;
    std::string origin;
    FrameRequests embedded;
    friend void PrintTo(const OriginCase& c, std::ostream* out) { *out << '"' << c.origin << '"'; }
};

std::vector<OriginCase> origin_cases() {
    using enum FrameRequests;
    return {
        {"site_a", "https://" + kSiteA, announced},
        {"site_b", "https://" + kSiteB, announced},
        {"another_site", "https://third.example", withheld},
        {"plain_http_on_an_official_host", "http://" + kSiteA, withheld},
        {"another_port_on_an_official_host", "https://" + kSiteA + ":8443", withheld},
        {"the_default_port_written_out", "https://" + kSiteA + ":443", withheld},
        {"a_subdomain_of_an_official_host", "https://cdn." + kSiteA, withheld},
        {"an_official_host_as_a_prefix", "https://" + kSiteA + ".third.example", withheld},
        {"an_official_host_as_a_suffix_without_a_dot", "https://x" + kSiteA, withheld},
        {"a_trailing_slash", "https://" + kSiteA + "/", withheld},
        {"an_opaque_origin", "null", withheld},
        {"an_origin_that_could_not_be_read", "", withheld},
        {"the_launcher", "talvane://localhost", withheld},
        {"a_websocket_scheme", "wss://" + kSiteA, withheld},
    };
}

class EmbeddedFrame : public ::testing::TestWithParam<OriginCase> {};

TEST_P(EmbeddedFrame, announces_its_requests_only_from_an_official_origin) {
    EXPECT_EQ(frame_requests(FrameKind::embedded, GetParam().origin), GetParam().embedded);
    EXPECT_EQ(is_official_site_origin(GetParam().origin), GetParam().embedded == FrameRequests::announced);
}

TEST_P(EmbeddedFrame, as_the_top_level_document_is_never_withheld_and_announces_only_from_an_official_origin) {
    const FrameRequests expected =
        GetParam().embedded == FrameRequests::announced ? FrameRequests::announced : FrameRequests::unannounced;
    EXPECT_EQ(frame_requests(FrameKind::top_level, GetParam().origin), expected);
}

INSTANTIATE_TEST_SUITE_P(Origins, EmbeddedFrame, ::testing::ValuesIn(origin_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace talvane::policy
