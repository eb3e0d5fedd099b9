// The bounds of the IDNA step: a non-ASCII domain or its ASCII form longer than any name DNS could
// resolve fails instead of going through ICU, whose work grows with the square of the labels.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "url/idna.h"
#include "url/url.h"

namespace talvane::url {
namespace {

using detail::kMaxIdnaAsciiBytes;
using detail::kMaxIdnaDomainBytes;

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

const std::string kAcute = "\xC3\xA9";        // U+00E9, two bytes, "xn--9ca" alone
const std::string kSoftHyphen = "\xC2\xAD";   // U+00AD, two bytes, maps to nothing

TEST(IdnaBounds, a_domain_or_ascii_form_over_the_bound_fails_and_one_at_it_parses) {
    static_assert(kMaxIdnaDomainBytes % 2 == 0 && kMaxIdnaAsciiBytes % 8 == 0);
    struct Case {
        std::string what;
        std::string host;
        std::optional<std::string> parsed;
    };
    const std::vector<Case> cases = {
        {"a domain of the bound's length that maps to a short name",
         kAcute + repeated(kSoftHyphen, kMaxIdnaDomainBytes / 2 - 1), "xn--9ca"},
        {"a domain one byte over the bound", kAcute + repeated(kSoftHyphen, kMaxIdnaDomainBytes / 2 - 1) + "a",
         std::nullopt},
        {"an ASCII form of the bound's length", repeated(kAcute + ".", kMaxIdnaAsciiBytes / 8),
         repeated("xn--9ca.", kMaxIdnaAsciiBytes / 8)},
        {"an ASCII form one byte over the bound", repeated(kAcute + ".", kMaxIdnaAsciiBytes / 8) + "a", std::nullopt},
        {"a megabyte of short non-ASCII labels", repeated(kAcute + ".", 1 << 19), std::nullopt},
        {"the same percent-encoded", repeated("%C3%A9.", 1 << 17), std::nullopt},
        {"an ASCII name far longer than the bound, which the IDNA step never sees",
         repeated("a.", 4 * kMaxIdnaDomainBytes) + "com", repeated("a.", 4 * kMaxIdnaDomainBytes) + "com"},
    };
    for (const Case& c : cases) {
        const std::optional<Url> url = Url::parse("https://" + c.host + "/x");
        ASSERT_EQ(url.has_value(), c.parsed.has_value()) << c.what;
        if (url) {
            EXPECT_EQ(url->host(), c.parsed) << c.what;
        }
    }
}

}  // namespace
}  // namespace talvane::url
