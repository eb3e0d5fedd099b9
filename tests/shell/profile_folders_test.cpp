// The profile at start-up on real folders: made the user's alone, whatever modes it had; a folder
// that takes no write named with what it loses; a damaged cookie store moved aside for an empty
// private one.

#include "shell/profile_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "profile_test_folder.h"

namespace talvane::shell::detail {
namespace {

namespace fs = std::filesystem;
using test_support::mode_of;
using test_support::ProfileTestFolder;

// Captures everything prepare_profile writes to standard error and returns it, so tests can
// compare the exact warning lines; an empty string means it said nothing.
std::string prepare_and_capture(const ProfileFolders& folders) {
    testing::internal::CaptureStderr();
    prepare_profile(folders);
    return testing::internal::GetCapturedStderr();
}

// The folders start group-readable (0755, 0775) and the store and journal 0644 and 0664, so each
// one's mode must be narrowed to the owner alone.
TEST(ProfileFolders, folders_and_a_cookie_store_that_others_could_read_become_the_user_s_alone) {
    ProfileTestFolder root;
    const ProfileFolders folders{(root.root() / "data/app").string(), (root.root() / "cache/app").string()};
    fs::create_directories(folders.data);
    fs::create_directories(folders.cache);
    ASSERT_EQ(::chmod(folders.data.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folders.cache.c_str(), 0775), 0);
    const fs::path store = fs::path(folders.data) / "cookies.sqlite";
    test_support::write_cookie_database(store);
    // An empty journal next to the store checks that the store's sibling files are made private
    // too.
    test_support::write_all(store.string() + "-journal", "");
    ASSERT_EQ(::chmod(store.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((store.string() + "-journal").c_str(), 0664), 0);
    const std::string before = test_support::read_all(store);

    // No warning is expected: narrowing modes is routine and is not reported.
    EXPECT_EQ(prepare_and_capture(folders), "");
    EXPECT_EQ(mode_of(folders.data), 0700u);
    EXPECT_EQ(mode_of(folders.cache), 0700u);
    EXPECT_EQ(mode_of(store), 0600u);
    EXPECT_EQ(mode_of(store.string() + "-journal"), 0600u);
    // The bytes before and after are compared, so a whole store only has its mode changed and its
    // contents are not rewritten.
    EXPECT_EQ(test_support::read_all(store), before) << "a whole store is left as it was";
}

TEST(ProfileFolders, missing_folders_and_store_are_made_private_and_leave_nothing_else_behind) {
    ProfileTestFolder root;
    const ProfileFolders folders{(root.root() / "data/app").string(), (root.root() / "cache/app").string()};
    EXPECT_EQ(prepare_and_capture(folders), "");
    // Nothing exists under the root at first, so the parent "data" folder is created too and must
    // also end up 0700.
    EXPECT_EQ(mode_of(root.root() / "data"), 0700u);
    EXPECT_EQ(mode_of(folders.data), 0700u);
    EXPECT_EQ(mode_of(folders.cache), 0700u);
    const fs::path store = fs::path(folders.data) / "cookies.sqlite";
    EXPECT_EQ(mode_of(store), 0600u);
    EXPECT_EQ(fs::file_size(store), 0u);
    // The data folder holds only the new store and the cache folder nothing, so creating the store
    // leaves no journal or other file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folders.data), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folders.cache), fs::directory_iterator()), 0);
}

// One row of the table below: which parent gets a plain file in place of a folder, and the warning
// lines expected on standard error, in the order they must appear.
struct UnwritableCase {
    const char* name;
    bool data_blocked;
    bool cache_blocked;
    std::vector<std::string> lines;  // with DATA and CACHE for the folders' paths
};

// When both folders are blocked, the data line is expected before the cache line. "Not a
// directory" is the system's error for a path whose parent is a plain file.
const UnwritableCase kUnwritableCases[] = {
    {"both folders take writes", false, false, {}},
    {"only the cache folder is blocked", false, true,
     {"Talvane cannot write its cache folder, so cached pages and files will not be kept: CACHE: Not a directory"}},
    {"only the data folder is blocked", true, false,
     {"Talvane cannot write its data folder, so the sign-in and site data will not be kept: DATA: Not a directory"}},
    {"both are blocked", true, true,
     {"Talvane cannot write its data folder, so the sign-in and site data will not be kept: DATA: Not a directory",
      "Talvane cannot write its cache folder, so cached pages and files will not be kept: CACHE: Not a directory"}},
};

TEST(ProfileFolders, each_folder_that_takes_no_write_is_named_with_what_will_not_be_kept) {
    for (const UnwritableCase& c : kUnwritableCases) {
        ProfileTestFolder root;
        const ProfileFolders folders{(root.root() / "data/app").string(), (root.root() / "cache/app").string()};
        // A file where a folder should be stops even root.
        if (c.data_blocked) test_support::write_all(root.root() / "data", "");
        if (c.cache_blocked) test_support::write_all(root.root() / "cache", "");
        std::string expected;
        // Each line is taken by value so the placeholders can be replaced in a copy; every
        // expected line ends in a newline.
        for (std::string line : c.lines) {
            line = std::regex_replace(line, std::regex("DATA"), folders.data);
            expected += std::regex_replace(line, std::regex("CACHE"), folders.cache) + "\n";
        }
        EXPECT_EQ(prepare_and_capture(folders), expected) << c.name;
        // The store is made only when the data folder can be written; a blocked cache folder alone
        // does not stop it.
        EXPECT_EQ(fs::exists(fs::path(folders.data) / "cookies.sqlite"), !c.data_blocked) << c.name;
    }
}

TEST(ProfileFolders, a_damaged_store_is_moved_aside_said_once_and_replaced_by_an_empty_private_one) {
    ProfileTestFolder root;
    const ProfileFolders folders{(root.root() / "data").string(), (root.root() / "cache").string()};
    fs::create_directories(folders.data);
    const fs::path store = fs::path(folders.data) / "cookies.sqlite";
    // 8192 bytes from a fixed seed: the same on every run and not a SQLite database, so the store
    // is judged damaged.
    test_support::write_all(store, test_support::pseudo_random_bytes(8192));
    // An empty journal is no hot one (a hot one keeps a read-only check from judging).
    test_support::write_all(store.string() + "-journal", "");
    // A "-shm" with known text checks that this sibling moves with the store and keeps its
    // contents.
    test_support::write_all(store.string() + "-shm", "stale");

    const std::string written = prepare_and_capture(folders);
    // The store is named with the reason in parentheses, then its new name: the store's path plus
    // ".damaged-" and a UTC stamp of 8 digits, T, 6 digits and Z. Each moved sibling follows. The
    // whole output must be this one line.
    const std::regex line("Talvane moved its damaged cookie store aside, so the sign-in must be given again: " +
                          store.string() + R"( \(file is not a database\) is now ()" + store.string() +
                          R"(\.damaged-\d{8}T\d{6}Z), with )" + store.string() + "-journal, with " + store.string() +
                          "-shm\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written, match, line)) << "written: " << written;
    // Group 1 is the moved store; its siblings are expected at that name with the same suffixes.
    const std::string aside = match[1];
    EXPECT_EQ(fs::file_size(aside), 8192u);
    EXPECT_EQ(test_support::read_all(aside + "-shm"), "stale");
    EXPECT_TRUE(fs::exists(aside + "-journal"));
    // The replacement store is empty, mode 0600, and has neither journal nor shm beside it.
    EXPECT_EQ(fs::file_size(store), 0u);
    EXPECT_EQ(mode_of(store), 0600u);
    EXPECT_FALSE(fs::exists(store.string() + "-journal"));
    EXPECT_FALSE(fs::exists(store.string() + "-shm"));

    // A second start on the fresh empty store says nothing, so an empty store is not taken for a
    // damaged one.
    EXPECT_EQ(prepare_and_capture(folders), "") << "the fresh store is whole";
}

}  // namespace
}  // namespace talvane::shell::detail
