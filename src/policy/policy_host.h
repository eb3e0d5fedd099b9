#pragma once
// What the navigation, new-window and recovery policies of `main` ask of the rest of the program.
// The shell side implements it; tests record the calls.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvane::policy {

class PolicyHost {
public:
    virtual ~PolicyHost() = default;
    // Ends every running screen share (the capture module's stop_all_capture_sessions).
    virtual void stop_all_capture_sessions() = 0;
    // Asks the web view of the window `main` to load `url`; fails when there is no such window or
    // the request cannot be made. The load passes the navigation guard like any other.
    [[nodiscard]] virtual Status navigate_main(const std::string& url) = 0;
    // One line on standard error (the line break is the host's).
    virtual void write_error_line(std::string_view line) = 0;
};

}  // namespace talvane::policy
