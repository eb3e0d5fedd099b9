#pragma once
// Every sentence that screen and window capture shows the page, as command errors and in status
// packets. The page's web app matches some of them, so they are byte for byte what it expects,
// including the status texts that name the platform the web app was first written against.

#include <string_view>

namespace talvane::capture::text {

// Command errors.
inline constexpr std::string_view ONLY_IN_TALVANE = "Screen capture is only available in Talvane.";
inline constexpr std::string_view INVALID_SESSION = "Invalid capture session.";
inline constexpr std::string_view UNSUPPORTED_QUALITY = "Unsupported stream quality.";
inline constexpr std::string_view SOURCES_BUSY = "Capture sources are busy.";
inline constexpr std::string_view COULD_NOT_LIST_SCREENS = "Could not list screens.";
inline constexpr std::string_view COULD_NOT_LIST_WINDOWS = "Could not list windows.";
inline constexpr std::string_view LIST_TOO_OLD = "Refresh the source list and choose again.";
inline constexpr std::string_view SOURCE_GONE = "That source is no longer available. Refresh the list.";
inline constexpr std::string_view SOURCE_CHANGED = "This source changed. Refresh the list and select it again.";
inline constexpr std::string_view THUMBNAILS_BUSY = "Thumbnail queue is busy.";
inline constexpr std::string_view PREVIEW_UNAVAILABLE = "Preview unavailable.";
inline constexpr std::string_view COULD_NOT_START = "Could not start screen capture.";
inline constexpr std::string_view CAPTURE_BUSY = "Capture is busy.";

// Status kinds and messages of the packet stream.
inline constexpr std::string_view STATUS_ERROR = "error";
inline constexpr std::string_view STATUS_ENDED = "ended";
inline constexpr std::string_view CAPTURE_FAILED = "Windows could not capture this source. Try another screen or window.";
inline constexpr std::string_view ITEM_CLOSED = "The shared window or screen is no longer available.";
inline constexpr std::string_view SHARING_STOPPED = "Screen sharing stopped.";

// The JPEG encoder's errors.
inline constexpr std::string_view NO_IMAGE = "There is no image to encode.";
inline constexpr std::string_view IMAGE_TOO_LARGE = "The image is too large to encode.";
inline constexpr std::string_view NOT_ENCODED = "Could not encode the image as JPEG.";
inline constexpr std::string_view NO_ENCODER = "Could not start the JPEG encoder.";
inline constexpr std::string_view NO_JPEG_BUFFER = "Could not allocate the JPEG buffer.";

}  // namespace talvane::capture::text
