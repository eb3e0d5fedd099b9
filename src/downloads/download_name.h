#pragma once
// The file name a download gets in the download folder. The name a server or a page suggests is
// the attacker's text: only its last path component is used, without control characters and
// leading dots, and never empty, "." or "..". When a file of that name exists, the download gets
// the first free name among "thesis (1).odt", "thesis (2).odt", ... Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvane::downloads {

// Used when nothing of the suggestion is left.
inline constexpr std::string_view kFallbackDownloadName = "download";
// Longest name, in bytes (the usual file-system limit); the extension is kept when shortened.
inline constexpr std::size_t kMaxDownloadNameBytes = 255;

[[nodiscard]] std::string safe_download_name(std::string_view suggested);

// `name` itself for 0, else the name with " (N)" before its extension; kept within the limit.
[[nodiscard]] std::string numbered_download_name(std::string_view name, unsigned number);

}  // namespace talvane::downloads
