#include "updates/linux/spawn_launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "stored_zip.h"

namespace talvane::updates {
namespace {

namespace fs = std::filesystem;

class SpawnLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string root = (fs::temp_directory_path() / "talvane-launcher-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(root.data()), nullptr);
        m_root = root;
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::size_t folders() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_root), fs::directory_iterator())); }

    fs::path m_root;
};

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(SpawnLauncherTest, writes_the_installer_owner_only_into_a_private_folder_and_starts_it_with_separate_arguments) {
    const fs::path out = m_root / "arguments.txt";
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.string() +
                               ".part'\nmv '" + out.string() + ".part' '" + out.string() + "'\n";
    linux_os::SpawnLauncher launcher(m_root.string());
    auto staged = launcher.stage(testing::bytes(script));
    ASSERT_TRUE(staged.ok()) << staged.error();
    const fs::path installer = (*staged)->path();
    struct stat file_info{};
    struct stat folder_info{};
    ASSERT_EQ(::stat(installer.c_str(), &file_info), 0);
    ASSERT_EQ(::stat(installer.parent_path().c_str(), &folder_info), 0);
    EXPECT_EQ(file_info.st_mode & 07777, 0700u);
    EXPECT_EQ(folder_info.st_mode & 07777, 0700u);
    EXPECT_EQ(read_file(installer), script);

    ASSERT_TRUE((*staged)->start({"/P", "/UPDATE", "/R", "/ARGS", "two words", "$HOME", "a\"b"}).ok());
    staged->reset();
    EXPECT_TRUE(fs::exists(installer));  // left for the installer

    // The installer runs on its own; wait for what it writes (the test's time-out bounds this).
    while (!fs::exists(out)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(out), "/P\n/UPDATE\n/R\n/ARGS\ntwo words\n$HOME\na\"b\n");
}

TEST_F(SpawnLauncherTest, an_installer_that_cannot_be_started_is_refused_with_the_system_s_text_and_removed) {
    linux_os::SpawnLauncher launcher(m_root.string());
    auto staged = launcher.stage(testing::bytes("neither a script nor a program\n"));
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_EQ(folders(), 1u);
    const Status started = (*staged)->start({"/P"});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "could not start the installer: " + linux_os::errno_text(ENOEXEC));
    staged->reset();
    EXPECT_EQ(folders(), 0u);
}

TEST_F(SpawnLauncherTest, a_folder_that_cannot_be_made_is_a_failure_not_a_crash) {
    linux_os::SpawnLauncher launcher((m_root / "missing" / "deeper").string());
    const auto staged = launcher.stage(testing::bytes("#!/bin/sh\n"));
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error().rfind("could not make a folder for the installer: ", 0), 0u) << staged.error();
}

TEST(OwnArguments, the_test_binary_s_own_arguments_come_without_its_path) {
    const auto arguments = linux_os::read_own_arguments();
    for (const std::string& argument : arguments) {
        EXPECT_EQ(argument.find("spawn_launcher_test"), std::string::npos) << argument;
    }
}

}  // namespace
}  // namespace talvane::updates
