#pragma once
// How a test table's case shows in gtest's listings, and so in CTest's test names: a case with a
// `name` shows as that name instead of a dump of the record's bytes. A test file brings it in with
// `using test_support::PrintTo;` in the namespace of its cases.

#include <ostream>
#include <string_view>

namespace talvane::test_support {

template <typename Case>
    requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* out) {
    *out << std::string_view(c.name);
}

}  // namespace talvane::test_support
