#pragma once
// RFC 3339 date-time ("2024-12-17T00:00:00Z", "2024-12-17t01:02:03.5+01:00"). Pure, any thread.

#include <string_view>

namespace talvane::updates {

// The whole text must be a date-time of RFC 3339 section 5.6: full-date "T" full-time, the "T"
// and "Z" in either case, fields in range (the day for its month and year; second 60 for a leap
// second), an optional fraction of one or more digits, and "Z" or a numeric offset.
[[nodiscard]] bool is_rfc3339_date_time(std::string_view text);

}  // namespace talvane::updates
