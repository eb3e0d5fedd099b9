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
// the ICU we build against (ICU 72, Debian 12). Expectations that follow the newer tables no ICU
// call can reproduce; each excused case below holds one of these, which names the reason.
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
    {0x180E, 0x180E, "Mongolian vowel separator: disallowed, now ignored"},
    {0x206A, 0x206F, "deprecated format characters: disallowed, now ignored"},
    {0x1D173, 0x1D17A, "musical format characters: disallowed, now ignored"},
    {0xF951, 0xF951, "CJK compatibility ideograph: mapping corrected"},
    {0x2F868, 0x2F868, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F874, 0x2F874, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F91F, 0x2F91F, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F95F, 0x2F95F, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F9BF, 0x2F9BF, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x323B0, 0x3347F, "CJK Extension J: unassigned, assigned in Unicode 17"},
};

// The cases, by file and input, whose expectations follow those newer tables. Only these are
// excused, and only while they fail: one that passes has no place here.
struct ExcusedCase {
    const char* file;
    const char* input;
};
constexpr ExcusedCase k_excused_cases[] = {
// toascii.json
    {"toascii.json", "look\u180Eout.net"},
    {"toascii.json", "look\u206Bout.net"},
    {"toascii.json", "\u04C0.com"},
    {"toascii.json", "\U0002F868.com"},
    {"toascii.json", "\u2183.com"},
    {"toascii.json", "\u1E9E.com"},
    {"toascii.json", "\u1E9E.foo.com"},
// IdnaTestV2.json
    {"IdnaTestV2.json", "FA\u1E9E.de"},
    {"IdnaTestV2.json", "FA\u1E9E.DE"},
    {"IdnaTestV2.json", "\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF"},
    {"IdnaTestV2.json", "=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0"},
    {"IdnaTestV2.json", "\u2260\u1899\u226F.\uC1A3-\u1874\u10A0"},
    {"IdnaTestV2.json", "\U0001E925\U000E016E\uFF0E\u1844\u10AE"},
    {"IdnaTestV2.json", "\U0001E925\U000E016E.\u1844\u10AE"},
    {"IdnaTestV2.json", "\U0001E903\U000E016E.\u1844\u10AE"},
    {"IdnaTestV2.json", "\U0001E903.\u1844\u10AE"},
    {"IdnaTestV2.json", "\U0001E903\U000E016E\uFF0E\u1844\u10AE"},
    {"IdnaTestV2.json", "\U0001E925.\u1844\u10AE"},
    {"IdnaTestV2.json", "\u00DF\uFF61\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2.json", "\u00DF\u3002\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2.json", "SS\u3002\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2.json", "Ss\u3002\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2.json", "SS.\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2.json", "Ss.\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2.json", "SS\uFF61\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2.json", "Ss\uFF61\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2.json", "\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A"},
    {"IdnaTestV2.json", "\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A"},
    {"IdnaTestV2.json", "\u10BA\U000102F8.5\uD7F6\u103A"},
    {"IdnaTestV2.json", "\uA846\u3002\u2183\u0FB5\uB1AE-"},
    {"IdnaTestV2.json", "\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-"},
    {"IdnaTestV2.json", "\u2132\u17D2.=\u0338"},
    {"IdnaTestV2.json", "\u2132\u17D2.\u2260"},
    {"IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235"},
    {"IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC"},
    {"IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6.\uB235"},
    {"IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC"},
    {"IdnaTestV2.json", "\u3002\u3002\u10A3\u226F"},
    {"IdnaTestV2.json", "\u3002\u3002\u10A3>\u0338"},
    {"IdnaTestV2.json", "\u06B9\uFF0E\u1873\u115F"},
    {"IdnaTestV2.json", "\u06B9.\u1873\u115F"},
    {"IdnaTestV2.json", "SS\uAAF6\u18A5.\u22B6\u10C1\u10B6"},
    {"IdnaTestV2.json", "Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16"},
    {"IdnaTestV2.json", "\u10BA.\u03A3"},
    {"IdnaTestV2.json", "\u10BA.\u03C2"},
    {"IdnaTestV2.json", "\u10BA.\u03C3"},
    {"IdnaTestV2.json", "\u10A1\u755D.<\u0338"},
    {"IdnaTestV2.json", "\u10A1\u755D.\u226E"},
    {"IdnaTestV2.json", "\U0001F57C\uFF0E\uFFA0"},
    {"IdnaTestV2.json", "\U0001F57C.\u1160"},
    {"IdnaTestV2.json", "\u03C2\u10C5\u3002\u075A"},
    {"IdnaTestV2.json", "\u03A3\u10C5\u3002\u075A"},
    {"IdnaTestV2.json", "\u03A3\u10C5.\u075A"},
    {"IdnaTestV2.json", "\U00010A57.\u10A9\u10B5"},
    {"IdnaTestV2.json", "\U00010A57.\u10A9\u2D15"},
    {"IdnaTestV2.json", "\U0003293120.\u97F3.\uA8661."},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0\u226E\u00DF\u0745"},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0<\u0338\u00DF\u0745"},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0\u226ESS\u0745"},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0<\u0338SS\u0745"},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0\u226ESs\u0745"},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0<\u0338Ss\u0745"},
    {"IdnaTestV2.json", "\u10B5.\u06F0<\u0338SS\u0745"},
    {"IdnaTestV2.json", "\u10B5.\u06F0\u226ESS\u0745"},
    {"IdnaTestV2.json", "\u10B5.\u06F0\u226ESs\u0745"},
    {"IdnaTestV2.json", "\u10B5.\u06F0<\u0338Ss\u0745"},
    {"IdnaTestV2.json", "\U00032B9A9\uA369\u17D3.ss"},
    {"IdnaTestV2.json", "\U00032B9A9\uA369\u17D3.SS"},
    {"IdnaTestV2.json", "\u10B6\u0366."},
    {"IdnaTestV2.json", "\u08BB.\u10A3\U0001E012"},
    {"IdnaTestV2.json", "\u650C\uABED.\u1896-\u10B8"},
    {"IdnaTestV2.json", "\U0001F0B4\u10AB.\u226E"},
    {"IdnaTestV2.json", "\U0001F0B4\u10AB.<\u0338"},
    {"IdnaTestV2.json", "\U0001D175\u30029\U0001E008\u4B3A1."},
    {"IdnaTestV2.json", "\u17B4.\uCB87-"},
    {"IdnaTestV2.json", "\u17B4.\u110D\u1170\u11AE-"},
    {"IdnaTestV2.json", "\u10C1\u10B16\u0318\u3002\u00DF\u1B03"},
    {"IdnaTestV2.json", "\u10C1\u10B16\u0318\u3002SS\u1B03"},
    {"IdnaTestV2.json", "\u10C1\u2D116\u0318\u3002Ss\u1B03"},
    {"IdnaTestV2.json", "\u10C1\u10B16\u0318.SS\u1B03"},
    {"IdnaTestV2.json", "\u10C1\u2D116\u0318.Ss\u1B03"},
};

bool is_excused(const std::string& file, const std::string& input) {
    for (const auto& excused : k_excused_cases) {
        if (file == excused.file && input == excused.input) return true;
    }
    return false;
}

// The change of IDNA status that an input's code points went through, or null for none.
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
void check_parse_cases(const std::string&, const json& cases, Tally& tally) {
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
            // A getter whose key is missing, or null, is not checked.
            if (!test.contains(field) || test[field].is_null()) continue;
            if (!test[field].is_string()) {
                mismatch += std::string(" ") + field + " expected as " + test[field].dump() + ", not a string";
                continue;
            }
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
void check_host_cases(const std::string& file, const json& cases, Tally& tally) {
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
        const bool excused = is_excused(file, input);
        const char* change = changed_idna_status(input);
        if (failure.empty() && !excused) {
            tally.pass();
        } else if (failure.empty()) {
            tally.fail("listed as an exception, but passes: " + describe(test));
        } else if (excused && change != nullptr) {
            tally.excuse(failure + " [" + change + "]");
        } else if (excused) {
            tally.fail(failure + " [listed as an exception, but holds no code point whose status changed]");
        } else {
            tally.fail(failure);
        }
    }
}

// One file of the Web Platform Tests, the check its cases go through, and how many cases it has
// at least (a file read short or empty fails).
struct WptFile {
    const char* name;
    void (*check)(const std::string& file, const json& cases, Tally& tally);
    int more_than;
};

void PrintTo(const WptFile& file, std::ostream* out) { *out << file.name; }

class UrlWebPlatformFiles : public ::testing::TestWithParam<WptFile> {};

TEST_P(UrlWebPlatformFiles, pass_every_case) {
    const WptFile& file = GetParam();
    Tally tally;
    file.check(file.name, load_wpt_json(file.name), tally);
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

// The data format lets "origin" be missing or null (not checked); any other expectation counts.
TEST(UrlWebPlatformHarness, checks_the_origin_only_where_the_case_gives_one) {
    const json base = {{"input", "https://a.example/p"}, {"base", nullptr}, {"href", "https://a.example/p"},
                       {"protocol", "https:"}, {"username", ""}, {"password", ""}, {"host", "a.example"},
                       {"hostname", "a.example"}, {"port", ""}, {"pathname", "/p"}, {"search", ""}, {"hash", ""}};
    struct Case {
        const char* what;
        json origin;  // discarded: no "origin" key
        int failed;
    };
    const std::vector<Case> cases = {
        {"missing", json(json::value_t::discarded), 0},
        {"null", nullptr, 0},
        {"the URL's", "https://a.example", 0},
        {"another", "https://b.example", 1},
        {"not a string", 443, 1},
    };
    for (const Case& c : cases) {
        json test = base;
        if (!c.origin.is_discarded()) test["origin"] = c.origin;
        Tally tally;
        check_parse_cases("inline", json::array({test}), tally);
        EXPECT_EQ(tally.failed(), c.failed) << c.what;
        EXPECT_EQ(tally.total(), 1) << c.what;
    }
}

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
