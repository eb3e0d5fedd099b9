#pragma once
// UTF-8 clean-up of untrusted byte strings. Pure functions; any thread may call.

#include <string>
#include <string_view>

namespace talvane::url::detail {

enum class TabsAndNewlines { keep, remove };

// True when `bytes` is valid UTF-8 and, with TabsAndNewlines::remove, holds no tab, LF or CR:
// then the clean-up below would return the input unchanged.
bool is_clean_utf8(std::string_view bytes, TabsAndNewlines tabs) noexcept;

// The Encoding Standard's UTF-8 decode (each maximal invalid subpart becomes U+FFFD), encoded
// back as UTF-8, optionally dropping ASCII tab and newline bytes. Appends to `out`.
void append_clean_utf8(std::string& out, std::string_view bytes, TabsAndNewlines tabs);

}  // namespace talvane::url::detail
