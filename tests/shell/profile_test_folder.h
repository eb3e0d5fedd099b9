#pragma once
// A scratch folder for the profile's tests, and what they put in it: SQLite databases whole or
// damaged, and the other things a cookie store's place may hold.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace talvane::test_support {

namespace fs = std::filesystem;

class ProfileTestFolder {
public:
    ProfileTestFolder() {
        std::string pattern = (fs::temp_directory_path() / "talvane-profile-test.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no scratch folder";
        }
        m_root = pattern;
    }
    ~ProfileTestFolder() {
        // A folder left without permissions would stop remove_all.
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(m_root, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(m_root, ignored);
    }
    ProfileTestFolder(const ProfileTestFolder&) = delete;
    ProfileTestFolder& operator=(const ProfileTestFolder&) = delete;

    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

// A cookie database as the engine makes it, with `rows` cookies: several pages from about 30 on.
inline void write_cookie_database(const fs::path& path, int rows = 200) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // One transaction, never synced: the file is what counts, not its way to the disk.
    std::string sql =
        "PRAGMA synchronous=OFF; BEGIN; CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT, "
        "expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER);";
    for (int i = 0; i < rows; ++i) {
        sql += "INSERT INTO moz_cookies (name, value, host, path) VALUES ('n" + std::to_string(i) + "', '" +
               std::string(100, 'v') + "', 'app.example', '/');";
    }
    sql += "COMMIT;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A database left in the middle of a write: its rollback journal is hot, and only a connection
// that may write can roll it back.
inline void write_database_with_hot_journal(const fs::path& path) {
    write_cookie_database(path);
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        std::string sql = "PRAGMA cache_size=1; BEGIN;";
        for (int i = 0; i < 300; ++i) sql += "INSERT INTO moz_cookies (name, value) VALUES ('x', '" + std::string(300, 'w') + "');";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        ::_exit(0);  // no commit, no rollback: the journal stays hot
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(path.string() + "-journal")) << "no hot journal was left";
}

inline std::string read_all(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void write_all(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void overwrite(const fs::path& path, std::size_t offset, const std::string& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string pseudo_random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    unsigned state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

inline unsigned mode_of(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// While it lives, this thread reads and writes files by their modes alone, as a user who is not
// root does: without the two capabilities that let root past them (when it has them).
class FileModesBind {
public:
    FileModesBind() { set_effective(false); }
    ~FileModesBind() { set_effective(true); }
    FileModesBind(const FileModesBind&) = delete;
    FileModesBind& operator=(const FileModesBind&) = delete;

private:
    static void set_effective(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            const unsigned bit = 1u << capability;  // both are below 32
            if (on) {
                data[0].effective |= data[0].permitted & bit;
            } else {
                data[0].effective &= ~bit;
            }
        }
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    }
};

}  // namespace talvane::test_support
