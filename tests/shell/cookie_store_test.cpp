// The cookie store's check and its move aside, on real files: every form a damaged store takes is
// found and moved aside whole, with its journal, never deleted; a whole store, or one that SQLite
// cannot judge without writing, is left to the engine.

#include "shell/cookie_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "profile_test_folder.h"

namespace talvane::shell::detail {
namespace {

namespace fs = std::filesystem;
using test_support::FileModesBind;
using test_support::ProfileTestFolder;

struct Case {
    const char* name;
    std::function<void(const fs::path& store)> make;
    CookieStoreState expected;
    // Part of the reason given for a damaged store.
    const char* reason = "";
};

const Case kCases[] = {
    {"nothing there", [](const fs::path&) {}, CookieStoreState::absent},
    {"an empty file, which SQLite takes as an empty database",
     [](const fs::path& store) { test_support::write_all(store, ""); }, CookieStoreState::healthy},
    {"a whole database", [](const fs::path& store) { test_support::write_cookie_database(store); },
     CookieStoreState::healthy},
    {"a link to a whole database",
     [](const fs::path& store) {
         test_support::write_cookie_database(store.string() + ".real");
         fs::create_symlink(store.filename().string() + ".real", store);
     },
     CookieStoreState::healthy},
    {"a database with a journal that only a writer may roll back",
     [](const fs::path& store) { test_support::write_database_with_hot_journal(store); }, CookieStoreState::undecided},
    {"random bytes beside a journal that only a writer may roll back",
     [](const fs::path& store) {
         test_support::write_all(store, test_support::pseudo_random_bytes(8192));
         test_support::write_all(store.string() + "-journal", "stale");
     },
     CookieStoreState::undecided},
    {"a truncated database",
     [](const fs::path& store) {
         test_support::write_cookie_database(store);
         fs::resize_file(store, fs::file_size(store) / 2);
     },
     CookieStoreState::damaged, "malformed"},
    {"a database cut inside its header",
     [](const fs::path& store) {
         test_support::write_cookie_database(store);
         fs::resize_file(store, 50);
     },
     CookieStoreState::damaged, "malformed"},
    {"random bytes", [](const fs::path& store) { test_support::write_all(store, test_support::pseudo_random_bytes(8192)); },
     CookieStoreState::damaged, "not a database"},
    {"a database with its table's root page overwritten",
     [](const fs::path& store) {
         test_support::write_cookie_database(store);
         test_support::overwrite(store, 4096, test_support::pseudo_random_bytes(4096));
     },
     CookieStoreState::damaged, "btreeInitPage"},
    {"a database with a damaged leaf page",
     [](const fs::path& store) {
         test_support::write_cookie_database(store);
         test_support::overwrite(store, 3 * 4096 + 20, test_support::pseudo_random_bytes(100));
     },
     CookieStoreState::damaged, "out of range"},
    {"a folder", [](const fs::path& store) { fs::create_directory(store); }, CookieStoreState::damaged, "a folder"},
    {"a link to nothing", [](const fs::path& store) { fs::create_symlink("gone.sqlite", store); },
     CookieStoreState::damaged, "a symbolic link to nothing"},
    {"a link to a folder",
     [](const fs::path& store) {
         fs::create_directory(store.string() + ".folder");
         fs::create_symlink(store.filename().string() + ".folder", store);
     },
     CookieStoreState::damaged, "a folder"},
    // Read, it would hold start-up until someone writes into it.
    {"a FIFO", [](const fs::path& store) { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }, CookieStoreState::damaged,
     "a FIFO"},
};

TEST(CookieStore, each_form_of_store_is_judged_as_the_engine_would_find_it) {
    for (const Case& c : kCases) {
        ProfileTestFolder folder;
        const fs::path store = folder.root() / "cookies.sqlite";
        c.make(store);
        const CookieStoreVerdict verdict = check_cookie_store(store.string());
        EXPECT_EQ(verdict.state, c.expected) << c.name << ": " << verdict.reason;
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << c.name << ": " << verdict.reason;
        EXPECT_EQ(verdict.state == CookieStoreState::damaged, !verdict.reason.empty()) << c.name;
    }
}

TEST(CookieStore, a_file_that_cannot_be_read_is_damaged) {
    ProfileTestFolder folder;
    const fs::path store = folder.root() / "cookies.sqlite";
    test_support::write_cookie_database(store);
    ASSERT_EQ(::chmod(store.c_str(), 0), 0);
    CookieStoreVerdict verdict;
    {
        const FileModesBind modes;
        verdict = check_cookie_store(store.string());
    }
    EXPECT_EQ(verdict.state, CookieStoreState::damaged);
    EXPECT_EQ(verdict.reason, "it cannot be read: Permission denied");
}

TEST(CookieStore, a_damaged_store_moves_aside_under_its_utc_time_with_its_companions_and_keeps_its_bytes) {
    ProfileTestFolder folder;
    const fs::path store = folder.root() / "cookies.sqlite";
    const std::string bytes = test_support::pseudo_random_bytes(8192);
    test_support::write_all(store, bytes);
    test_support::write_all(store.string() + "-journal", "journal");
    test_support::write_all(store.string() + "-wal", "wal");
    // 2026-12-18 03:15:07 UTC.
    Result<MovedAside> moved = move_cookie_store_aside(store.string(), 1797563707);
    ASSERT_TRUE(moved) << moved.error();
    const std::string to = store.string() + ".damaged-20261218T031507Z";
    EXPECT_EQ(moved->to, to);
    EXPECT_EQ(moved->companions, (std::vector<std::string>{store.string() + "-journal", store.string() + "-wal"}));
    EXPECT_TRUE(moved->left_behind.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(store)));
    EXPECT_FALSE(fs::exists(store.string() + "-journal"));
    EXPECT_FALSE(fs::exists(store.string() + "-wal"));
    EXPECT_EQ(test_support::read_all(to), bytes);
    EXPECT_EQ(test_support::read_all(to + "-journal"), "journal");
    EXPECT_EQ(test_support::read_all(to + "-wal"), "wal");
}

TEST(CookieStore, a_second_move_in_the_same_second_takes_the_next_name_and_replaces_nothing) {
    ProfileTestFolder folder;
    const fs::path store = folder.root() / "cookies.sqlite";
    const std::string first_to = store.string() + ".damaged-20261218T031507Z";
    test_support::write_all(store, "first");
    ASSERT_TRUE(move_cookie_store_aside(store.string(), 1797563707));
    // A journal already parked under the second name's would pair with the wrong store.
    test_support::write_all(first_to + "-2-journal", "someone else's");
    test_support::write_all(store, "second");
    Result<MovedAside> second = move_cookie_store_aside(store.string(), 1797563707);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->to, first_to + "-3");
    EXPECT_EQ(test_support::read_all(first_to), "first");
    EXPECT_EQ(test_support::read_all(first_to + "-2-journal"), "someone else's");
    EXPECT_EQ(test_support::read_all(first_to + "-3"), "second");
}

TEST(CookieStore, a_folder_a_fifo_and_a_link_are_renamed_never_deleted_or_followed) {
    ProfileTestFolder folder;
    const fs::path store = folder.root() / "cookies.sqlite";
    const std::string to = store.string() + ".damaged-20261218T031507Z";

    fs::create_directory(store);
    test_support::write_all(store / "inside", "kept");
    Result<MovedAside> moved = move_cookie_store_aside(store.string(), 1797563707);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(test_support::read_all(fs::path(moved->to) / "inside"), "kept");

    ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
    moved = move_cookie_store_aside(store.string(), 1797563707);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_TRUE(fs::is_fifo(moved->to));

    fs::create_symlink("gone.sqlite", store);
    moved = move_cookie_store_aside(store.string(), 1797563707);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(fs::read_symlink(moved->to), "gone.sqlite");
    EXPECT_FALSE(fs::exists(fs::symlink_status(store)));
}

TEST(CookieStore, a_store_that_cannot_be_moved_says_why_and_stays) {
    ProfileTestFolder folder;
    const fs::path store = folder.root() / "cookies.sqlite";
    test_support::write_all(store, "damaged");
    ASSERT_EQ(::chmod(folder.root().c_str(), 0500), 0);
    Result<MovedAside> moved = make_error("not tried");
    {
        const FileModesBind modes;
        moved = move_cookie_store_aside(store.string(), 1797563707);
    }
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), store.string() + ": Permission denied");
    EXPECT_EQ(test_support::read_all(store), "damaged");
}

}  // namespace
}  // namespace talvane::shell::detail
