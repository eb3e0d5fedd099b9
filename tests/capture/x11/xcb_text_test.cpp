// The text decoding of the X11 query module: EDID monitor names, Latin-1 and COMPOUND_TEXT titles.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "capture/x11/xcb_queries.h"

namespace talvane::capture::x11 {
namespace {

// A 128-byte EDID base block whose descriptor at `offset` is a display descriptor of `tag` with
// the 13 bytes `text`; the other descriptors hold no display descriptor.
std::string edid_with(std::size_t offset, unsigned char tag, const std::string& text) {
    std::string edid(128, '\x01');
    edid.replace(offset, 5, std::string{'\0', '\0', '\0', static_cast<char>(tag), '\0'});
    edid.replace(offset + 5, 13, text);
    return edid;
}

TEST(EdidMonitorName, reads_the_name_descriptor_wherever_it_is) {
    struct Case {
        std::string edid;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {edid_with(54, 0xFC, "DELL U2720Q\n "), "DELL U2720Q"},
        {edid_with(108, 0xFC, "LG HDR 4K\n   "), "LG HDR 4K"},
        {edid_with(72, 0xFC, "ABCDEFGHIJKLM"), "ABCDEFGHIJKLM"},
        {edid_with(90, 0xFC, "\n            "), ""},
        {edid_with(72, 0xFF, "SERIAL123\n   "), std::nullopt},
        {std::string(60, '\0'), std::nullopt},
        {std::string(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(monitor_name_from_edid(c.edid), c.name);
}

TEST(WindowTitleText, decodes_latin1_and_compound_text) {
    EXPECT_EQ(latin1_to_utf8("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(latin1_to_utf8("plain"), "plain");
    struct Case {
        std::string compound;
        std::optional<std::string> utf8;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xe9", "caf\xc3\xa9"},
        {"\x1b%G\xe6\x97\xa5\xe6\x9c\xac\x1b%@ ok", "\xe6\x97\xa5\xe6\x9c\xac ok"},
        {"\x1b(B\x1b-Ar\xe9sum\xe9", "r\xc3\xa9sum\xc3\xa9"},
        {"\x1b$)A\xc4\xe3", std::nullopt},
        {"\x1b%G\xff\x1b%@", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(compound_text_to_utf8(c.compound), c.utf8) << c.compound;
}

}  // namespace
}  // namespace talvane::capture::x11
