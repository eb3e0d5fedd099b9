#pragma once
// What an update package is, which installer it holds, and how that installer is started. Pure
// functions, any thread.
//
// The kind is decided by the first bytes alone: "MZ" is a Windows executable installer, D0 CF 11
// E0 A1 B1 1A E1 a Windows Installer package, "PK" with 03 04, 05 06 or 07 08 a zip archive.
// Neither Windows kind can be started on Linux. This build's installer comes in a zip archive:
// it is the one entry of the archive that is a regular file with the owner's execute bit set in
// the Unix mode of its external attributes. An archive with none or more than one such entry holds
// no installer.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updates/pending_update.h"

namespace talvane::updates {

enum class PackageKind { windows_executable, windows_installer_package, zip_archive, invalid };

[[nodiscard]] PackageKind package_kind(std::span<const std::uint8_t> package);

// The installer of an update package that this build can start, or why there is none.
[[nodiscard]] Result<std::vector<std::uint8_t>> installer_from_package(std::span<const std::uint8_t> package);

// The installer's parameters, each a separate argument: the mode's argument ("/P" for passive,
// "/S" for quiet, none for basic UI), "/UPDATE", "/R" for passive and quiet (the program is
// started again after installing), then "/ARGS" followed by the program's own arguments.
[[nodiscard]] std::vector<std::string> installer_parameters(InstallMode mode,
                                                           const std::vector<std::string>& program_arguments);

[[nodiscard]] Result<InstallMode> parse_install_mode(std::string_view text);

}  // namespace talvane::updates
