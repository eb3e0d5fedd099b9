// The file names downloads get: the suggestion's last component made harmless, then numbered.

#include "downloads/download_name.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace talvane::downloads {
namespace {

TEST(SafeDownloadName, keeps_only_a_plain_last_component_of_the_suggestion) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"thesis.odt", "thesis.odt"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"dir/", "download"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"...", "download"},
        {" . ", "download"},
        {".hidden", "hidden"},
        {"a\nb\tc\x7f" "d.txt", "abcd.txt"},
        {"  spaced name .pdf  ", "spaced name .pdf"},
        {"r\xC3\xA9sum\xC3\xA9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {std::string("nul\0.txt", 8), "nul.txt"},
        // Characters drawn like a slash count as one.
        {"etc\xE2\x88\x95passwd", "passwd"},                    // U+2215 DIVISION SLASH
        {"etc\xE2\x81\x84passwd", "passwd"},                    // U+2044 FRACTION SLASH
        {"etc\xE2\xA7\xB8passwd", "passwd"},                    // U+29F8 BIG SOLIDUS
        {"etc\xEF\xBC\x8Fpasswd", "passwd"},                    // U+FF0F FULLWIDTH SOLIDUS
        {"a\xEF\xBC\x8F" "b/c\xE2\x88\x95" "d.txt", "d.txt"},  // the last of several kinds
        {"home\xE2\x88\x95.bashrc", "bashrc"},
        {"dir\xE2\x88\x95", "download"},
        {"etc\xE2\x88\x01\x95passwd", "passwd"},               // a control character inside one
        {"a\xE2\x88\x96" "b.txt", "a\xE2\x88\x96" "b.txt"},     // U+2216 is not drawn like a slash
    };
    for (const auto& [suggested, name] : cases) {
        EXPECT_EQ(safe_download_name(suggested), name) << suggested;
    }
}

// The engine's temporary file is the name with ".wkdownload" (11 bytes) after it, and a name has at
// most 255 bytes: 244 are left.
TEST(SafeDownloadName, shortens_a_long_name_so_that_the_engines_temporary_name_fits_keeping_its_extension) {
    std::string euros;
    for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";  // 300 bytes
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(240, 'a') + ".odt", std::string(240, 'a') + ".odt"},  // 244 bytes: as it is
        {std::string(241, 'a') + ".odt", std::string(240, 'a') + ".odt"},  // 245
        {std::string(251, 'a') + ".odt", std::string(240, 'a') + ".odt"},  // 255
        {std::string(300, 'a') + ".odt", std::string(240, 'a') + ".odt"},
        {std::string(255, 'a'), std::string(244, 'a')},
        {euros + ".pdf", euros.substr(0, 240) + ".pdf"},                   // 80 whole euro signs
        {"b" + euros + ".pdf", "b" + euros.substr(0, 237) + ".pdf"},       // 79: never half of one
        {"bb" + euros + ".pdf", "bb" + euros.substr(0, 237) + ".pdf"},
    };
    for (const auto& [suggested, name] : cases) {
        EXPECT_EQ(safe_download_name(suggested), name) << suggested.size() << " bytes";
        EXPECT_LE(name.size() + kEngineTemporarySuffix.size(), kMaxFileNameBytes);
    }
}

TEST(NumberedDownloadName, puts_the_number_before_the_extension) {
    const std::vector<std::tuple<std::string, unsigned, std::string>> cases = {
        {"thesis.odt", 0, "thesis.odt"},
        {"thesis.odt", 1, "thesis (1).odt"},
        {"thesis.odt", 12, "thesis (12).odt"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 3, "README (3)"},
        {"download", 1, "download (1)"},
    };
    for (const auto& [name, number, numbered] : cases) {
        EXPECT_EQ(numbered_download_name(name, number), numbered) << name << " " << number;
    }
    const std::string longest = std::string(240, 'a') + ".odt";
    EXPECT_EQ(numbered_download_name(longest, 7), std::string(236, 'a') + " (7).odt");
}

}  // namespace
}  // namespace talvane::downloads
