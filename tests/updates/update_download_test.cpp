#include "updates/update_download.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/case_printing.h"
#include "update_fakes.h"

namespace talvane::updates {
namespace {

struct LengthCase {
    const char* value;
    std::optional<std::uint64_t> total;
};

void PrintTo(const LengthCase& c, std::ostream* out) { *out << test_support::listing_text(c.value); }

const LengthCase kLengthCases[] = {
    {"32868", 32868},
    {"0", 0},
    {"+12", 12},
    {"00012", 12},
    {"18446744073709551615", 18446744073709551615ull},
    {"18446744073709551616", std::nullopt},
    {"12a", std::nullopt},
    {"", std::nullopt},
    {"+", std::nullopt},
    {"-1", std::nullopt},
    {"++1", std::nullopt},
    {"1 2", std::nullopt},
    {"0x10", std::nullopt},
    {"1\x01", std::nullopt},
    {"\xc2\xb9", std::nullopt},
};

class ContentLengthTable : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ContentLengthTable, reads_an_unsigned_decimal_that_fits_in_64_bits_or_nothing) {
    EXPECT_EQ(parse_content_length(GetParam().value), GetParam().total) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Lengths, ContentLengthTable, ::testing::ValuesIn(kLengthCases), test_support::NumberedCase{});

TEST(UpdateDownload, the_first_content_length_header_counts_whatever_its_case) {
    EXPECT_EQ(content_length({{"Content-Type", "x"}, {"CONTENT-LENGTH", "5"}, {"Content-Length", "7"}}), 5u);
    EXPECT_EQ(content_length({{"Content-Type", "x"}}), std::nullopt);
}

TEST(UpdateDownload, progress_is_written_compact_downloaded_first) {
    EXPECT_EQ(update_progress_json({16384, 32868}).dump(), R"({"downloaded":16384,"total":32868})");
    EXPECT_EQ(update_progress_json({100, std::nullopt}).dump(), R"({"downloaded":100,"total":null})");
}

TEST(UpdateDownload, a_status_is_written_with_its_standard_reason) {
    EXPECT_EQ(status_with_reason(404), "404 Not Found");
    EXPECT_EQ(status_with_reason(500), "500 Internal Server Error");
    EXPECT_EQ(status_with_reason(301), "301 Moved Permanently");
    EXPECT_EQ(status_with_reason(599), "599");
}

// --- Limits of a download ---------------------------------------------------------------------

constexpr const char* kPackageUrl = "https://packages.example/talvane.zip";

UpdateHandle update_at(std::string url) {
    UpdateHandle update;
    update.version = "0.1.12";
    update.download_url = std::move(url);
    return update;
}

struct Downloaded {
    Result<std::vector<std::uint8_t>> package;
    std::vector<UpdateProgress> progress;
};

Downloaded download(testing::FakeTransport& transport, const std::string& url) {
    std::vector<UpdateProgress> progress;
    auto package = download_update(transport, update_at(url),
                                   [&progress](const UpdateProgress& p) { progress.push_back(p); });
    return {std::move(package), std::move(progress)};
}

TEST(UpdateDownload, asks_for_https_alone_with_a_low_speed_limit_and_no_time_limit) {
    testing::FakeTransport transport;
    transport.responses[kPackageUrl] = {std::nullopt, 200, {}, {"PK"}};
    ASSERT_TRUE(download(transport, kPackageUrl).package.ok());
    ASSERT_EQ(transport.requests().size(), 1u);
    const HttpRequest request = transport.requests()[0];
    EXPECT_EQ(request.schemes, AllowedSchemes::https_only);
    ASSERT_TRUE(request.low_speed.has_value());
    EXPECT_EQ(request.low_speed->bytes_per_second, 1024u);
    EXPECT_EQ(request.low_speed->window, std::chrono::seconds(60));
    EXPECT_EQ(request.timeout, std::nullopt);
}

TEST(UpdateDownload, a_package_url_that_is_not_https_is_refused_before_any_request) {
    for (const std::string url : {"http://packages.example/talvane.zip", "ftp://packages.example/talvane.zip",
                                  "HTTP://packages.example/talvane.zip", "not a url"}) {
        testing::FakeTransport transport;
        transport.responses[url] = {std::nullopt, 200, {}, {"PK"}};
        const Downloaded got = download(transport, url);
        ASSERT_FALSE(got.package.ok()) << url;
        EXPECT_EQ(got.package.error(), "the update package URL is not https") << url;
        EXPECT_TRUE(transport.requests().empty()) << url;
    }
}

TEST(UpdateDownload, a_body_longer_than_its_announced_length_fails_before_the_excess_is_reported) {
    testing::FakeTransport transport;
    transport.responses[kPackageUrl] = {std::nullopt, 200, {{"Content-Length", "10"}}, {"0123456", "789", "x"}};
    const Downloaded got = download(transport, kPackageUrl);
    ASSERT_FALSE(got.package.ok());
    EXPECT_EQ(got.package.error(), "the update package is longer than its announced length");
    EXPECT_EQ(got.progress, (std::vector<UpdateProgress>{{7, 10}, {10, 10}}));
}

TEST(UpdateDownload, an_announced_length_over_one_gibibyte_is_refused_before_any_byte) {
    testing::FakeTransport transport;
    transport.responses[kPackageUrl] = {std::nullopt, 200, {{"Content-Length", "1073741825"}}, {"PK"}};
    const Downloaded got = download(transport, kPackageUrl);
    ASSERT_FALSE(got.package.ok());
    EXPECT_EQ(got.package.error(), "the update package announces more bytes than an update may have");
    EXPECT_TRUE(got.progress.empty());

    testing::FakeTransport exactly;
    exactly.responses[kPackageUrl] = {std::nullopt, 200, {{"Content-Length", "1073741824"}}, {"PK"}};
    EXPECT_TRUE(download(exactly, kPackageUrl).package.ok());
}

}  // namespace
}  // namespace talvane::updates
