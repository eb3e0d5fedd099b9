#pragma once
// The texts that the update commands answer the page or write to standard error. The page's
// update screen and the release process rely on them byte for byte; each is used in one place.

#include <string_view>

namespace talvane::updates::texts {

// Answers of both commands.
inline constexpr std::string_view kCouldNotIdentifyApp = "Could not identify the app";
inline constexpr std::string_view kOnlyInsideTalvane = "Updates are only available inside Talvane";
inline constexpr std::string_view kOperationRunning = "An update operation is already running";

// Answers of check_desktop_update.
inline constexpr std::string_view kCouldNotPrepareChecker = "Could not prepare the update checker";
inline constexpr std::string_view kCouldNotCheck = "Could not check for updates. Check your connection and try again.";

// Answers of install_desktop_update.
inline constexpr std::string_view kCheckAgainFirst = "Check for updates again before installing";
inline constexpr std::string_view kCouldNotInstall =
    "The update could not be verified or installed. Please check for updates and try again.";

// Prefixes of the standard-error lines, followed by the updater's own text.
inline constexpr std::string_view kCheckFailedPrefix = "Update check failed: ";
inline constexpr std::string_view kSignedUpdateFailedPrefix = "Signed update failed: ";

// The updater's own text for a download answered with a status outside 200 to 299.
inline constexpr std::string_view kDownloadStatusPrefix = "Download request failed with status: ";

// The updater's own text for a check or an install that Quit stopped.
inline constexpr std::string_view kStoppedByQuit = "stopped because Talvane is quitting";

}  // namespace talvane::updates::texts
