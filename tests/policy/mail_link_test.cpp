// What a link becomes when it is handed to the default handler: web links as the parser wrote
// them, mail links with only their addresses and the to, cc, bcc, subject and body fields.

#include "policy/mail_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvane::policy {
namespace {

struct HandedCase {
    std::string link;
    std::string handed;
};

TEST(HandedOverLink, keeps_only_the_addresses_and_the_five_mail_fields_with_their_encoding) {
    const std::vector<HandedCase> cases = {
        {"mailto:a@example.test", "mailto:a@example.test"},
        {"mailto:a@example.test,b@example.test", "mailto:a@example.test,b@example.test"},
        {"mailto:", "mailto:"},
        {"mailto:?to=a@example.test", "mailto:?to=a@example.test"},
        {"mailto:a@example.test?attach=/etc/passwd", "mailto:a@example.test"},
        {"mailto:a@example.test?attachment=%2Fhome%2Fu%2Fthesis.odt", "mailto:a@example.test"},
        {"mailto:a@example.test?to=b@example.test&cc=c@example.test&bcc=d@example.test&subject=S&body=B",
         "mailto:a@example.test?to=b@example.test&cc=c@example.test&bcc=d@example.test&subject=S&body=B"},
        {"mailto:a@example.test?attach=x&subject=Hi%20there&attach=y&body=line%0Aline",
         "mailto:a@example.test?subject=Hi%20there&body=line%0Aline"},
        // A mail program reads field names without regard to case or encoding.
        {"mailto:a@example.test?SUBJECT=S&Attach=x&%61ttach=y&%73ubject=T",
         "mailto:a@example.test?SUBJECT=S&%73ubject=T"},
        // An encoded '&' or '=' belongs to its field's value.
        {"mailto:a@example.test?body=x%26attach%3D%2Fetc%2Fpasswd", "mailto:a@example.test?body=x%26attach%3D%2Fetc%2Fpasswd"},
        // Other fields, empty pieces, names without a value and the fragment go.
        {"mailto:a@example.test?in-reply-to=%3Cx%3E&&=&subject&x-priority=1#frag", "mailto:a@example.test?subject"},
        {"mailto:a@example.test?subjectx=1&xsubject=2&sub%6Aect=3", "mailto:a@example.test?sub%6Aect=3"},
        {"mailto:a@example.test?attach=a&attach=b", "mailto:a@example.test"},
        // Not mail links: the parser's serialisation, unchanged.
        {"https://example.test/x?attach=1#f", "https://example.test/x?attach=1#f"},
        {"HTTP://Example.TEST/a b", "http://example.test/a%20b"},
    };
    for (const HandedCase& c : cases) {
        const std::optional<url::Url> link = url::Url::parse(c.link);
        ASSERT_TRUE(link) << c.link;
        EXPECT_EQ(handed_over_link(*link), c.handed) << c.link;
    }
}

}  // namespace
}  // namespace talvane::policy
