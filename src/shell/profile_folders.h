#pragma once
// The web profile: its data folder (cookies, site storage) and its cache folder. They must take
// writes, or the program runs and silently keeps nothing; they hold the sign-in, so they are the
// user's alone, as browsers keep their profiles (the folders 0700, the cookie store 0600); and the
// cookie store is checked before the engine opens it (cookie_store.h). Internal to the shell;
// event-loop thread, before the web context exists.

#include <string>

namespace talvane::shell::detail {

struct ProfileFolders {
    std::string data;
    std::string cache;
};

// Creates each folder when missing, makes it 0700 and writes a byte into a scratch file there.
// In a data folder that takes writes, it then checks the cookie store, moves a damaged one aside,
// and makes the store 0600; where there is none it makes an empty one, 0600, which SQLite takes as
// an empty database, so the engine never writes cookies into a file that others may read. Writes
// one line on standard error for each folder that does not take a write or cannot be made
// private, and for a damaged store, each naming what is not kept. The program goes on either way.
void prepare_profile(const ProfileFolders& folders);

}  // namespace talvane::shell::detail
