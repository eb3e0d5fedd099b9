#include "shell/cookie_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace talvane::shell::detail {
namespace {

// Names tried for the store moved aside within one second, before giving up.
constexpr int kMaxAsideNames = 100;

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct SqliteFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

CookieStoreVerdict damaged(std::string reason) { return {CookieStoreState::damaged, std::move(reason)}; }

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Only what SQLite says of the file itself counts as damage; whatever keeps it from looking
// (a hot journal a read-only connection may not roll back, a lock, an I/O error) leaves the store
// to the engine, which opens it for writing.
bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

CookieStoreVerdict quick_check(const std::string& path) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, SqliteClose> db(raw);
    if (opened != SQLITE_OK) {
        return is_damage(opened) ? damaged(sqlite3_errstr(opened)) : CookieStoreVerdict{CookieStoreState::undecided, {}};
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_stmt* raw_statement = nullptr;
    int code = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &raw_statement, nullptr);
    const std::unique_ptr<sqlite3_stmt, SqliteFinalize> statement(raw_statement);
    if (code == SQLITE_OK) {
        code = sqlite3_step(statement.get());
    }
    if (code == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        const std::string result = text != nullptr ? text : "";
        if (result == "ok") {
            return {CookieStoreState::healthy, {}};
        }
        // The check's report runs over many lines; its last says what it found.
        const std::size_t last = result.find_last_of('\n');
        return damaged(last == std::string::npos ? result : result.substr(last + 1));
    }
    return is_damage(code) ? damaged(sqlite3_errmsg(db.get())) : CookieStoreVerdict{CookieStoreState::undecided, {}};
}

std::string utc_stamp(std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(text, length);
}

bool exists(const std::string& path) {
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0;
}

int rename_no_replace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

}  // namespace

CookieStoreVerdict check_cookie_store(const std::string& path) {
    struct stat link{};
    if (::lstat(path.c_str(), &link) != 0) {
        return errno == ENOENT ? CookieStoreVerdict{CookieStoreState::absent, {}}
                               : CookieStoreVerdict{CookieStoreState::undecided, {}};
    }
    struct stat target{};
    if (::stat(path.c_str(), &target) != 0) {
        if (S_ISLNK(link.st_mode) && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
            return damaged("a symbolic link to nothing");
        }
        return {CookieStoreState::undecided, {}};
    }
    if (!S_ISREG(target.st_mode)) {
        return damaged(kind_of(target.st_mode));
    }
    // Non-blocking, should a FIFO have taken the file's place since it was looked at.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        if (errno == EACCES || errno == EPERM) {
            return damaged(std::string("it cannot be read: ") + std::strerror(errno));
        }
        return {CookieStoreState::undecided, {}};
    }
    struct stat opened{};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return {CookieStoreState::undecided, {}};
    }
    return quick_check(path);
}

Result<MovedAside> move_cookie_store_aside(const std::string& path, std::time_t now) {
    const std::string stamped = path + ".damaged-" + utc_stamp(now);
    MovedAside moved;
    for (int attempt = 1;; ++attempt) {
        if (attempt > kMaxAsideNames) {
            return make_error(path + ": every name for it beside it is taken");
        }
        moved.to = attempt == 1 ? stamped : stamped + "-" + std::to_string(attempt);
        // A name taken by the store's companions too would part them from the store.
        bool taken = exists(moved.to);
        for (const char* suffix : kCookieStoreCompanionSuffixes) {
            taken = taken || exists(moved.to + suffix);
        }
        if (taken) {
            continue;
        }
        if (rename_no_replace(path, moved.to) == 0) {
            break;
        }
        if (errno != EEXIST) {
            return make_error(path + ": " + std::strerror(errno));
        }
    }
    for (const char* suffix : kCookieStoreCompanionSuffixes) {
        const std::string companion = path + suffix;
        if (!exists(companion)) {
            continue;
        }
        if (rename_no_replace(companion, moved.to + suffix) == 0) {
            moved.companions.push_back(companion);
        } else {
            moved.left_behind.push_back(companion + ": " + std::strerror(errno));
        }
    }
    return moved;
}

}  // namespace talvane::shell::detail
