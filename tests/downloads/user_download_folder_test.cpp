// The Linux download folder on a real file system: new files only, nothing existing opened or
// replaced (files, links, folders), and only empty files removed.

#include "downloads/linux/user_download_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace talvane::downloads {
namespace {

// Answers a file's whole contents; a file that cannot be opened also reads as empty.
std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UserDownloadFolderTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX of the array itself, hence a writable buffer; each test gets a
    // fresh folder, which TearDown deletes whole.
    void SetUp() override {
        char pattern[] = "/tmp/talvane-downloads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { (void)std::system(("rm -rf '" + m_root + "'").c_str()); }
    std::string m_root;
};

TEST_F(UserDownloadFolderTest, makes_new_empty_files_and_leaves_existing_files_links_and_folders_alone) {
    linux_os::UserDownloadFolder folder(m_root + "/Downloads");
    ASSERT_EQ(folder.create_new_file("thesis.odt"), DownloadFolder::Created::created);  // folder made too
    EXPECT_EQ(read(folder.path_of("thesis.odt")), "");
    // Writing content and then asking for the same name shows that an existing file is reported as
    // taken, not emptied.
    std::ofstream(folder.path_of("thesis.odt")) << "the user's work";
    EXPECT_EQ(folder.create_new_file("thesis.odt"), DownloadFolder::Created::exists);
    EXPECT_EQ(read(folder.path_of("thesis.odt")), "the user's work");

    std::ofstream(m_root + "/target") << "elsewhere";
    // Links, whether to a real file or to nothing, and folders all count as taken; the dangling
    // link's target must still not exist afterwards, so creation did not go through the link.
    ASSERT_EQ(symlink((m_root + "/target").c_str(), folder.path_of("link.odt").c_str()), 0);
    EXPECT_EQ(folder.create_new_file("link.odt"), DownloadFolder::Created::exists);
    ASSERT_EQ(symlink((m_root + "/nowhere").c_str(), folder.path_of("dangling.odt").c_str()), 0);
    EXPECT_EQ(folder.create_new_file("dangling.odt"), DownloadFolder::Created::exists);
    EXPECT_NE(access((m_root + "/nowhere").c_str(), F_OK), 0) << "a dangling link was followed";
    ASSERT_EQ(mkdir(folder.path_of("dir").c_str(), 0700), 0);
    EXPECT_EQ(folder.create_new_file("dir"), DownloadFolder::Created::exists);
    EXPECT_EQ(read(m_root + "/target"), "elsewhere");

    // remove_if_empty leaves a file with content in place and deletes one that was created empty.
    folder.remove_if_empty(folder.path_of("thesis.odt"));
    EXPECT_EQ(read(folder.path_of("thesis.odt")), "the user's work");
    ASSERT_EQ(folder.create_new_file("empty.bin"), DownloadFolder::Created::created);
    folder.remove_if_empty(folder.path_of("empty.bin"));
    EXPECT_NE(access(folder.path_of("empty.bin").c_str(), F_OK), 0);
}

TEST_F(UserDownloadFolderTest, fails_where_the_folder_cannot_be_made) {
    // Two ancestors of the folder are missing, and create_new_file answers failed rather than
    // exists or created.
    linux_os::UserDownloadFolder folder(m_root + "/missing/parent/Downloads");
    EXPECT_EQ(folder.create_new_file("x.bin"), DownloadFolder::Created::failed);
}

}  // namespace
}  // namespace talvane::downloads
