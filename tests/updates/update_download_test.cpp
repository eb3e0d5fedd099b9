#include "updates/update_download.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace talvane::updates {
namespace {

struct LengthCase {
    const char* value;
    std::optional<std::uint64_t> total;
};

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

INSTANTIATE_TEST_SUITE_P(Lengths, ContentLengthTable, ::testing::ValuesIn(kLengthCases));

TEST(UpdateDownload, the_first_content_length_header_counts_whatever_its_case) {
    EXPECT_EQ(content_length({{"Content-Type", "x"}, {"CONTENT-LENGTH", "5"}, {"Content-Length", "7"}}), 5u);
    EXPECT_EQ(content_length({{"Content-Type", "x"}}), std::nullopt);
}

TEST(UpdateDownload, progress_is_written_compact_downloaded_first) {
    EXPECT_EQ(serialize_update_progress({16384, 32868}), R"({"downloaded":16384,"total":32868})");
    EXPECT_EQ(serialize_update_progress({100, std::nullopt}), R"({"downloaded":100,"total":null})");
    EXPECT_EQ(update_progress_json({1, std::nullopt}).dump(), R"({"downloaded":1,"total":null})");
}

TEST(UpdateDownload, a_status_is_written_with_its_standard_reason) {
    EXPECT_EQ(status_with_reason(404), "404 Not Found");
    EXPECT_EQ(status_with_reason(500), "500 Internal Server Error");
    EXPECT_EQ(status_with_reason(301), "301 Moved Permanently");
    EXPECT_EQ(status_with_reason(599), "599");
}

}  // namespace
}  // namespace talvane::updates
