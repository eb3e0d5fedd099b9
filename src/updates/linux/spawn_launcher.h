#pragma once
// The installer launcher on Linux: the installer goes into a new private folder (mkdtemp, mode
// 0700) as an owner-only executable file (0700), and starts with posix_spawn as the leader of a
// session of its own, with its parameters as separate arguments (no shell). Any thread.

#include <string>
#include <vector>

#include "updates/updater_platform.h"

namespace talvane::updates::linux_os {

class SpawnLauncher final : public InstallerLauncher {
public:
    // `temporary_root`: where the private folders are made; empty means $TMPDIR, else /tmp.
    explicit SpawnLauncher(std::string temporary_root = {});
    Result<std::unique_ptr<StagedInstaller>> stage(std::span<const std::uint8_t> installer) override;

private:
    std::string m_temporary_root;
};

// The text of an errno value, thread-safe.
[[nodiscard]] std::string errno_text(int error);

// The program's own command-line arguments after the path of its executable, from
// /proc/self/cmdline; empty when it cannot be read.
[[nodiscard]] std::vector<std::string> read_own_arguments();

}  // namespace talvane::updates::linux_os
