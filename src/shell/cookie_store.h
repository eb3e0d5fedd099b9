#pragma once
// The engine's cookie store, an SQLite file in the profile's data folder. The engine opens it
// without a word when it cannot read it: a damaged store, or something else in its place, keeps
// the engine from saving any cookie, and the sign-in is lost at every start. So before the web
// context opens it, it is checked, and one that cannot serve is moved aside (never deleted) for a
// fresh one, as browsers do with a damaged cookie database. Internal to the shell; whichever
// thread prepares the profile, before the web context exists.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talvane::shell::detail {

// The store's file name in the data folder.
inline constexpr std::string_view kCookieStoreName = "cookies.sqlite";
// SQLite's companions of a database file: its rollback journal, write-ahead log and shared-memory
// index, named by the database's name and these.
inline constexpr const char* kCookieStoreCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

enum class CookieStoreState {
    absent,     // nothing there: the engine makes a fresh store
    healthy,    // a regular readable file that SQLite finds whole
    undecided,  // SQLite could not tell (a journal to roll back, a lock, an I/O error): left alone
    damaged,    // not a regular readable file, or not a whole database
};

struct CookieStoreVerdict {
    CookieStoreState state = CookieStoreState::absent;
    // Why it is damaged, in words; empty otherwise.
    std::string reason;
};

// Looks at `path` without ever blocking: its type before it is opened (a FIFO is never read), the
// file opened non-blocking, then SQLite's quick check on it opened read-only. A symbolic link
// counts as what it points to; one that points nowhere is damaged.
CookieStoreVerdict check_cookie_store(const std::string& path);

struct MovedAside {
    std::string to;
    // SQLite's companions of the store (its journal, write-ahead log and shared-memory index)
    // that were beside it; each went along under the new name, so that no journal of the old
    // store is ever applied to the fresh one.
    std::vector<std::string> companions;
    // Companions that could not follow it, each with why ("path: error").
    std::vector<std::string> left_behind;
};

// Renames `path` (whatever it is: a file, a folder, a FIFO, a link) to
// `<path>.damaged-<UTC time of now>`, with a counter after it when that name is taken, never
// replacing anything, and its companions with it. Fails only when the store itself stays.
Result<MovedAside> move_cookie_store_aside(const std::string& path, std::time_t now);

}  // namespace talvane::shell::detail
