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
    };
    for (const auto& [suggested, name] : cases) {
        EXPECT_EQ(safe_download_name(suggested), name) << suggested;
    }
}

TEST(SafeDownloadName, shortens_a_long_name_to_the_limit_keeping_its_extension_and_whole_characters) {
    const std::string long_stem(300, 'a');
    EXPECT_EQ(safe_download_name(long_stem + ".odt"), std::string(251, 'a') + ".odt");
    std::string euros;
    for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";  // 300 bytes
    const std::string name = safe_download_name(euros + ".pdf");
    EXPECT_EQ(name.size(), 249u + 4u);  // 83 whole characters of three bytes, then ".pdf"
    EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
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
    const std::string longest = std::string(251, 'a') + ".odt";
    EXPECT_EQ(numbered_download_name(longest, 7), std::string(247, 'a') + " (7).odt");
}

}  // namespace
}  // namespace talvane::downloads
