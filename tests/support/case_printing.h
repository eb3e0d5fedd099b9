#pragma once
// How a test table's case shows in gtest's listings, and so in CTest's test names, instead of a
// dump of the record's bytes:
//   - a case with a `name` shows as that name: a test file brings this in with
//     `using test_support::PrintTo;` in the namespace of its cases;
//   - a table whose cases have no name is instantiated with NumberedCase as its name generator and
//     gives its case type a PrintTo that writes listing_text of what the case is about.

#include <ostream>
#include <string>
#include <string_view>

namespace talvane::test_support {

template <typename Case>
    requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* out) {
    *out << std::string_view(c.name);
}

// Text that can stand in a CTest name as it is: letters, digits, spaces and . : + - _ are kept,
// anything else (tabs, quotes, backslashes, CMake's list separator) becomes '_'.
inline std::string listing_text(std::string_view text) {
    std::string kept(text);
    for (char& c : kept) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view(" .:+-_").find(c) != std::string_view::npos;
        if (!plain) c = '_';
    }
    return kept;
}

// Names case i "case_<i>": the name stays unique and plain whatever the case holds, and CTest
// shows the case itself through its PrintTo.
struct NumberedCase {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return "case_" + std::to_string(info.index);
    }
};

}  // namespace talvane::test_support
