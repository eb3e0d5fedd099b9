#include "updates/release_version.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "../support/case_printing.h"
#include "updates/rfc3339.h"

namespace talvane::updates {
namespace {

struct NewerCase {
    const char* release;
    bool newer_than_0_1_11;
};

void PrintTo(const NewerCase& c, std::ostream* out) {
    *out << test_support::listing_text(c.release) << (c.newer_than_0_1_11 ? " newer" : " not newer");
}

const NewerCase kNewerCases[] = {
    {"0.1.12", true},       {"v0.1.12", true},       {"vvv0.1.12", true},  {"0.1.11", false},
    {"0.1.11-rc.1", false}, {"0.1.11+1", true},      {"0.1.11+build.7", true}, {"0.1.10", false},
    {"0.2.0-alpha", true},  {"1.0.0", true},         {"0.1.12-rc.1", true}, {"0.0.99", false},
};

class NewerReleaseTable : public ::testing::TestWithParam<NewerCase> {};

TEST_P(NewerReleaseTable, counts_a_release_as_newer_than_0_1_11_by_semantic_version_and_build) {
    const auto running = context::parse_semantic_version("0.1.11");
    ASSERT_TRUE(running.ok());
    const auto release = parse_release_version(GetParam().release);
    ASSERT_TRUE(release.ok()) << release.error();
    EXPECT_EQ(is_newer_release(*release, *running), GetParam().newer_than_0_1_11) << GetParam().release;
}

INSTANTIATE_TEST_SUITE_P(Versions, NewerReleaseTable, ::testing::ValuesIn(kNewerCases), test_support::NumberedCase{});

struct OrderCase {
    const char* lower;
    const char* higher;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << test_support::listing_text(c.lower) << " below " << test_support::listing_text(c.higher);
}

const OrderCase kOrderCases[] = {
    {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-alpha.beta", "1.0.0-beta"},
    {"1.0.0-beta", "1.0.0-beta.2"},   {"1.0.0-beta.2", "1.0.0-beta.11"},     {"1.0.0-beta.11", "1.0.0-rc.1"},
    {"1.0.0-rc.1", "1.0.0"},          {"1.0.0", "1.0.0+1"},                  {"1.0.0+1", "1.0.0+2"},
    {"1.0.0+2", "1.0.0+10"},          {"1.0.0+10", "1.0.0+a"},               {"1.0.0+a", "1.0.0+a.1"},
    {"1.0.0-rc.1+9", "1.0.0"},        {"1.0.0+1", "1.0.0+01"},
};

class VersionOrderTable : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrderTable, orders_precedence_first_then_build_metadata) {
    const auto lower = parse_release_version(GetParam().lower);
    const auto higher = parse_release_version(GetParam().higher);
    ASSERT_TRUE(lower.ok() && higher.ok());
    EXPECT_TRUE(compare_release_versions(*lower, *higher) < 0) << GetParam().lower << " < " << GetParam().higher;
    EXPECT_TRUE(compare_release_versions(*higher, *lower) > 0);
    EXPECT_TRUE(compare_release_versions(*lower, *lower) == 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionOrderTable, ::testing::ValuesIn(kOrderCases), test_support::NumberedCase{});

TEST(ReleaseVersion, refuses_text_that_is_no_version_even_after_dropping_the_vs) {
    for (const char* text : {"", "v", "vv", "V1.0.0", " 1.0.0", "1.0", "1.0.0-", "1.0.0+", "01.0.0"}) {
        EXPECT_FALSE(parse_release_version(text).ok()) << text;
    }
}

struct DateCase {
    const char* text;
    bool valid;
};

void PrintTo(const DateCase& c, std::ostream* out) {
    *out << test_support::listing_text(c.text) << (c.valid ? " valid" : " invalid");
}

const DateCase kDateCases[] = {
    {"2024-12-17T00:00:00Z", true},        {"2024-12-17t00:00:00z", true},
    {"2024-12-17T10:20:30.5+01:00", true}, {"2024-12-17T10:20:30-23:59", true},
    {"2024-02-29T00:00:00Z", true},        {"2023-02-29T00:00:00Z", false},
    {"2000-02-29T00:00:00Z", true},        {"1900-02-29T00:00:00Z", false},
    {"2024-12-31T23:59:60Z", true},        {"2024-12-17T24:00:00Z", false},
    {"2024-12-17 00:00:00Z", false},       {"2024-12-17T00:00:00", false},
    {"2024-12-17T00:00:00.Z", false},      {"2024-13-01T00:00:00Z", false},
    {"2024-12-17", false},                 {"2024-12-17T00:00:00+0100", false},
    {"2024-12-17T00:00:00Z ", false},      {"", false},
};

class Rfc3339Table : public ::testing::TestWithParam<DateCase> {};

TEST_P(Rfc3339Table, accepts_only_rfc3339_date_times) {
    EXPECT_EQ(is_rfc3339_date_time(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Dates, Rfc3339Table, ::testing::ValuesIn(kDateCases), test_support::NumberedCase{});

}  // namespace
}  // namespace talvane::updates
