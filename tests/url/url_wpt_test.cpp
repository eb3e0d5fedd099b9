// Every case of the web-platform-tests URL data, checked component by component.

#include <cctype>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "url/url.h"
#include "wpt_data.h"

namespace talvane::url {
namespace {

using nlohmann::json;
using testing::js_field;
using testing::js_url;
using testing::load_wpt_json;

// Counts cases and keeps the first few failures readable.
class Tally {
public:
    void pass() { ++m_passed; }
    void fail(const std::string& what) {
        if (m_failures.size() < 40) m_failures.push_back(what);
        ++m_failed;
    }
    // A case whose expectation our ICU cannot meet, for the reason printed with it.
    void excuse(const std::string& what) {
        m_excused.push_back(what);
    }
    void report(const std::string& file) const {
        std::cout << file << ": " << m_passed << " passed, " << m_failed << " failed";
        if (!m_excused.empty()) std::cout << ", " << m_excused.size() << " listed exceptions";
        std::cout << "\n";
        for (const auto& f : m_failures) std::cout << "  " << f << "\n";
        if (!m_excused.empty()) {
            std::cout << "  listed exceptions (ICU's UTS #46 data is "
                      << "Unicode " << U_UNICODE_VERSION << "; these inputs hold code points whose IDNA status "
                      << "changed in a later Unicode version):\n";
            for (const auto& e : m_excused) std::cout << "    " << e << "\n";
        }
    }
    int failed() const { return m_failed; }
    int total() const { return m_passed + m_failed + static_cast<int>(m_excused.size()); }

private:
    int m_passed = 0;
    int m_failed = 0;
    std::vector<std::string> m_failures;
    std::vector<std::string> m_excused;
};

// Code points whose UTS #46 status changed after Unicode 15.0, the version of the IDNA data in
// the ICU we build against (ICU 72, Debian 12). The expectations follow the newer tables, which
// no ICU call can reproduce. Only a failing case that holds one of these is excused.
struct ChangedRange {
    char32_t first, last;
    const char* change;
};
constexpr ChangedRange k_idna_changes_after_unicode_15_0[] = {
    {0x10A0, 0x10C5, "Georgian capitals: disallowed, now mapped to small letters"},
    {0x10C7, 0x10C7, "Georgian capital: disallowed, now mapped"},
    {0x10CD, 0x10CD, "Georgian capital: disallowed, now mapped"},
    {0x1E9E, 0x1E9E, "capital sharp s: mapped to \"ss\", now to U+00DF"},
    {0x04C0, 0x04C0, "Cyrillic palochka: disallowed, now mapped to U+04CF"},
    {0x2132, 0x2132, "turned capital F: disallowed, now mapped to U+214E"},
    {0x2183, 0x2183, "reversed capital C: disallowed, now mapped to U+2184"},
    {0x115F, 0x1160, "Hangul fillers: disallowed, now ignored"},
    {0x3164, 0x3164, "Hangul filler: disallowed, now ignored"},
    {0xFFA0, 0xFFA0, "half-width Hangul filler: disallowed, now ignored"},
    {0x17B4, 0x17B5, "Khmer inherent vowels: disallowed, now ignored"},
    {0x17D3, 0x17D3, "Khmer sign bathamasat: disallowed, now valid"},
    {0x180E, 0x180E, "Mongolian vowel separator: disallowed, now ignored"},
    {0x206A, 0x206F, "deprecated format characters: disallowed, now ignored"},
    {0x1D173, 0x1D17A, "musical format characters: disallowed, now ignored"},
    {0x36FC, 0x36FC, "CJK ideograph: disallowed, now valid"},
    {0xF951, 0xF951, "CJK compatibility ideograph: mapping corrected"},
    {0x2F868, 0x2F868, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F874, 0x2F874, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F91F, 0x2F91F, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F95F, 0x2F95F, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F9BF, 0x2F9BF, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x323B0, 0x3347F, "CJK Extension J: unassigned, assigned in Unicode 17"},
};

// The reason a failing case is excused, or null when it is a real failure.
const char* changed_idna_status(const std::string& utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        for (const auto& range : k_idna_changes_after_unicode_15_0) {
            if (cp >= range.first && cp <= range.last) return range.change;
        }
        i += len;
    }
    return nullptr;
}

std::string describe(const json& test) { return test.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<Url> parse_case(const json& test) {
    const std::string input = test.at("input").get<std::string>();
    if (test.contains("base") && test["base"].is_string()) {
        return Url::parse(input, test["base"].get<std::string>());
    }
    return Url::parse(input);
}

// Runs urltestdata-style cases: failure expected, or every listed getter equal.
void check_parse_cases(const json& cases, Tally& tally) {
    static const char* const k_fields[] = {"href", "origin", "protocol", "username", "password", "host",
                                           "hostname", "port", "pathname", "search", "hash"};
    for (const auto& test : cases) {
        if (!test.is_object()) continue;  // comments
        const auto url = parse_case(test);
        if (test.value("failure", false)) {
            if (url) {
                tally.fail("parsed, expected failure: " + describe(test) + " -> " + url->href());
            } else {
                tally.pass();
            }
            continue;
        }
        if (!url) {
            tally.fail("failed, expected success: " + describe(test));
            continue;
        }
        const auto js = js_url(*url);
        std::string mismatch;
        for (const char* field : k_fields) {
            if (!test.contains(field)) continue;
            const auto expected = test[field].get<std::string>();
            if (*js_field(js, field) != expected) {
                mismatch += std::string(" ") + field + "=\"" + *js_field(js, field) + "\" (expected \"" + expected + "\")";
            }
        }
        if (mismatch.empty()) {
            tally.pass();
        } else {
            tally.fail(describe(test) + " ->" + mismatch);
        }
    }
}

// toascii.json and IdnaTestV2.json: the host of "https://<input>/x", or failure for null.
void check_host_cases(const json& cases, Tally& tally) {
    for (const auto& test : cases) {
        if (!test.is_object()) continue;
        const std::string input = test.at("input").get<std::string>();
        // As in the browsers' harness: "https:///x" cannot carry an empty host.
        if (input.empty()) continue;
        const auto url = Url::parse("https://" + input + "/x");
        std::string failure;
        if (test.at("output").is_null()) {
            if (url) failure = "parsed, expected failure: " + describe(test) + " -> " + url->href();
        } else {
            const auto expected = test["output"].get<std::string>();
            if (!url) {
                failure = "failed, expected \"" + expected + "\": " + describe(test);
            } else if (url->host() != expected || url->pathname() != "/x" ||
                       url->href() != "https://" + expected + "/x") {
                failure = describe(test) + " -> " + url->href();
            }
        }
        if (failure.empty()) {
            tally.pass();
        } else if (const char* change = changed_idna_status(input)) {
            tally.excuse(failure + " [" + change + "]");
        } else {
            tally.fail(failure);
        }
    }
}

// One file of the Web Platform Tests, the check its cases go through, and how many cases it has
// at least (a file read short or empty fails).
struct WptFile {
    const char* name;
    void (*check)(const json& cases, Tally& tally);
    int more_than;
};

void PrintTo(const WptFile& file, std::ostream* out) { *out << file.name; }

class UrlWebPlatformFiles : public ::testing::TestWithParam<WptFile> {};

TEST_P(UrlWebPlatformFiles, pass_every_case) {
    const WptFile& file = GetParam();
    Tally tally;
    file.check(load_wpt_json(file.name), tally);
    tally.report(file.name);
    EXPECT_GT(tally.total(), file.more_than);
    EXPECT_EQ(tally.failed(), 0);
}

// urltestdata-javascript-only.json holds the cases with lone surrogates, replaced as JavaScript
// strings would be.
INSTANTIATE_TEST_SUITE_P(UrlWebPlatformTests, UrlWebPlatformFiles,
                         ::testing::Values(WptFile{"urltestdata.json", check_parse_cases, 800},
                                           WptFile{"urltestdata-javascript-only.json", check_parse_cases, 0},
                                           WptFile{"toascii.json", check_host_cases, 50},
                                           WptFile{"IdnaTestV2.json", check_host_cases, 1000}),
                         [](const ::testing::TestParamInfo<WptFile>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(UrlWebPlatformTests, applies_every_search_and_hash_setter_case_as_expected) {
    const json data = load_wpt_json("setters_tests.json");
    Tally tally;
    for (const char* setter : {"search", "hash"}) {
        for (const auto& test : data.at(setter)) {
            auto url = Url::parse(test.at("href").get<std::string>());
            if (!url) {
                tally.fail(std::string(setter) + ": start URL failed to parse: " + describe(test));
                continue;
            }
            const auto value = test.at("new_value").get<std::string>();
            if (std::string(setter) == "search") {
                url->set_search(value);
            } else {
                url->set_hash(value);
            }
            const auto js = js_url(*url);
            std::string mismatch;
            for (const auto& [field, expected] : test.at("expected").items()) {
                const std::string* actual = js_field(js, field);
                if (actual == nullptr || *actual != expected.get<std::string>()) {
                    mismatch += " " + field + "=\"" + (actual ? *actual : "?") + "\"";
                }
            }
            // The setter must leave a URL that parses back to itself.
            const auto reparsed = Url::parse(url->href());
            if (!reparsed || reparsed->href() != url->href()) mismatch += " (href does not parse back to itself)";
            if (mismatch.empty()) {
                tally.pass();
            } else {
                tally.fail(std::string(setter) + ": " + describe(test) + " ->" + mismatch);
            }
        }
    }
    tally.report("setters_tests.json (search, hash)");
    EXPECT_GT(tally.total(), 20);
    EXPECT_EQ(tally.failed(), 0);
}

}  // namespace
}  // namespace talvane::url
