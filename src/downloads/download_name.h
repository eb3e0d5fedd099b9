#pragma once
// The file name a download gets in the download folder. The name a server or a page suggests is
// the attacker's text: only its last path component is used (a character that looks like a slash
// counts as one, so that no name shows a path it does not have), without control characters and
// leading dots, and never empty, "." or "..". When a file of that name exists, the download gets
// the first free name among "thesis (1).odt", "thesis (2).odt", ... Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvane::downloads {

// Used when nothing of the suggestion is left.
inline constexpr std::string_view kFallbackDownloadName = "download";
// The usual file system's longest name, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// The web engine writes a download to this name with the suffix first, and renames it when done.
inline constexpr std::string_view kEngineTemporarySuffix = ".wkdownload";
// Longest name, in bytes, so that the engine's temporary name fits too; the extension is kept
// when a name is shortened.
inline constexpr std::size_t kMaxDownloadNameBytes = kMaxFileNameBytes - kEngineTemporarySuffix.size();

[[nodiscard]] std::string safe_download_name(std::string_view suggested);

// `name` itself for 0, else the name with " (N)" before its extension; kept within the limit.
[[nodiscard]] std::string numbered_download_name(std::string_view name, unsigned number);

}  // namespace talvane::downloads
