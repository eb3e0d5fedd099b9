#include "updates/release_record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../support/case_printing.h"
#include "updates/update_check.h"

namespace talvane::updates {
namespace {

using test_support::PrintTo;

Result<ReleaseRecord> read(std::string_view text) {
    auto document = parse_json_document(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!document) return make_error(document.error());
    return read_release_record(*document);
}

struct RecordCase {
    const char* name;
    const char* json;
    bool valid;
    const char* version = "";  // canonical, when valid
};

const RecordCase kRecordCases[] = {
    {"a_full_record_with_platforms",
     R"({"version":"0.1.12","notes":"Fixes","pub_date":"2024-12-17T00:00:00Z",)"
     R"("platforms":{"linux-x86_64-zip":{"url":"https://a.example/p.zip","signature":"c2ln"}}})",
     true, "0.1.12"},
    {"name_in_place_of_version", R"({"name":"0.1.12","url":"https://a.example/p.zip","signature":"s"})", true, "0.1.12"},
    {"both_name_and_version", R"({"name":"0.1.12","version":"0.1.12","url":"https://a.example/p","signature":"s"})",
     false},
    {"neither_name_nor_version", R"({"url":"https://a.example/p","signature":"s"})", false},
    {"a_duplicated_version", R"({"version":"0.1.12","version":"0.1.13","url":"https://a.example/p","signature":"s"})",
     false},
    {"a_duplicated_url", R"({"version":"0.1.12","url":"https://a.example/p","url":"https://b.example/p","signature":"s"})",
     false},
    {"a_duplicated_platform_key",
     R"({"version":"0.1.12","platforms":{"linux-x86_64":{"url":"https://a.example/p","signature":"s"},)"
     R"("linux-x86_64":{"url":"https://b.example/p","signature":"s"}}})",
     false},
    {"a_duplicated_signature_in_an_entry",
     R"({"version":"0.1.12","platforms":{"linux-x86_64":{"url":"https://a.example/p","signature":"s","signature":"t"}}})",
     false},
    {"a_duplicated_unlisted_key", R"({"version":"0.1.12","extra":1,"extra":2,"url":"https://a.example/p","signature":"s"})",
     true, "0.1.12"},
    {"leading_vs_dropped", R"({"version":"vv1.2.0","url":"https://a.example/p","signature":"s"})", true, "1.2.0"},
    {"a_version_that_is_not_semver", R"({"version":"0.1","url":"https://a.example/p","signature":"s"})", false},
    {"a_version_with_a_leading_zero", R"({"version":"0.01.2","url":"https://a.example/p","signature":"s"})", false},
    {"a_version_that_is_a_number", R"({"version":12,"url":"https://a.example/p","signature":"s"})", false},
    {"a_pub_date_that_is_not_rfc3339", R"({"version":"0.1.12","pub_date":"2024-12-17 00:00","url":"https://a.example/p","signature":"s"})",
     false},
    {"a_pub_date_on_february_30", R"({"version":"0.1.12","pub_date":"2024-02-30T00:00:00Z","url":"https://a.example/p","signature":"s"})",
     false},
    {"a_pub_date_with_offset_and_fraction",
     R"({"version":"0.1.12","pub_date":"2024-02-29t23:59:60.123+05:30","url":"https://a.example/p","signature":"s"})",
     true, "0.1.12"},
    {"notes_absent", R"({"version":"0.1.12","url":"https://a.example/p","signature":"s"})", true, "0.1.12"},
    {"notes_null", R"({"version":"0.1.12","notes":null,"url":"https://a.example/p","signature":"s"})", true, "0.1.12"},
    {"notes_that_are_a_number", R"({"version":"0.1.12","notes":3,"url":"https://a.example/p","signature":"s"})", false},
    {"no_platforms_and_no_url", R"({"version":"0.1.12","signature":"s"})", false},
    {"a_url_that_is_not_absolute", R"({"version":"0.1.12","url":"/p.zip","signature":"s"})", false},
    {"platforms_that_are_not_an_object", R"({"version":"0.1.12","platforms":[]})", false},
    {"an_entry_without_signature", R"({"version":"0.1.12","platforms":{"linux-x86_64":{"url":"https://a.example/p"}}})",
     false},
    {"an_array_at_the_top", R"([{"version":"0.1.12"}])", false},
};

class ReleaseRecordTable : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ReleaseRecordTable, reads_the_record_or_refuses_it) {
    const RecordCase& c = GetParam();
    const auto record = read(c.json);
    ASSERT_EQ(record.ok(), c.valid) << (record.ok() ? "accepted" : record.error());
    if (c.valid) {
        EXPECT_EQ(context::to_string(record->version), c.version);
    }
}

INSTANTIATE_TEST_SUITE_P(Records, ReleaseRecordTable, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReleaseRecord, text_that_is_not_json_is_refused_before_any_record_is_read) {
    for (const std::string_view text : {"not json", "{\"version\":", "{} {}", "\xff", ""}) {
        const auto document =
            parse_json_document(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        EXPECT_FALSE(document.ok()) << text;
    }
}

TEST(ReleaseRecord, notes_absent_or_null_are_answered_as_null) {
    for (const std::string_view text : {R"({"version":"0.1.12","url":"https://a.example/p","signature":"s"})",
                                        R"({"version":"0.1.12","notes":null,"url":"https://a.example/p","signature":"s"})"}) {
        const auto record = read(text);
        ASSERT_TRUE(record.ok());
        EXPECT_FALSE(record->notes.has_value());
        EXPECT_EQ(desktop_update_json(DesktopUpdate{"0.1.12", record->notes}).dump(), R"({"version":"0.1.12","notes":null})");
    }
}

TEST(ReleaseRecord, a_desktop_update_is_written_version_first_and_compact) {
    EXPECT_EQ(desktop_update_json(DesktopUpdate{"1.2.0", "Line one\nLine \"two\""}).dump(),
              R"({"version":"1.2.0","notes":"Line one\nLine \"two\""})");
}

struct PlatformCase {
    const char* name;
    const char* json;
    std::optional<std::string> url;
};

const PlatformCase kPlatformCases[] = {
    {"the_installer_key_comes_first",
     R"({"version":"0.1.12","platforms":{"linux-x86_64":{"url":"https://a.example/plain","signature":"s"},)"
     R"("linux-x86_64-zip":{"url":"https://a.example/zip","signature":"s"}}})",
     "https://a.example/zip"},
    {"only_the_plain_key_is_used",
     R"({"version":"0.1.12","platforms":{"linux-x86_64":{"url":"https://a.example/plain","signature":"s"}}})",
     "https://a.example/plain"},
    {"neither_key_gives_nothing",
     R"({"version":"0.1.12","platforms":{"windows-x86_64-nsis":{"url":"https://a.example/w","signature":"s"}}})",
     std::nullopt},
    {"top_level_url_serves_every_key", R"({"version":"0.1.12","url":"https://a.example/top","signature":"s"})",
     "https://a.example/top"},
    {"platforms_hide_the_top_level_url",
     R"({"version":"0.1.12","url":"https://a.example/top","signature":"s","platforms":{}})", std::nullopt},
};

class PlatformEntryTable : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformEntryTable, picks_the_entry_of_this_build) {
    const PlatformCase& c = GetParam();
    const auto record = read(c.json);
    ASSERT_TRUE(record.ok()) << record.error();
    const auto keys = update_platform_keys();
    const auto entry = find_platform_entry(*record, keys);
    ASSERT_EQ(entry.has_value(), c.url.has_value());
    if (entry) {
        EXPECT_EQ(entry->url, *c.url);
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformEntryTable, ::testing::ValuesIn(kPlatformCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReleaseRecord, this_build_looks_for_linux_x86_64_zip_then_linux_x86_64) {
    const auto keys = update_platform_keys();
    EXPECT_EQ(keys[0], "linux-x86_64-zip");
    EXPECT_EQ(keys[1], "linux-x86_64");
}

}  // namespace
}  // namespace talvane::updates
