// What a C callback gets back when its body throws, and the line that tells what was caught and
// where: for a standard exception, for anything else thrown, and for a body that does not throw.

#include "base/callback_boundary.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvane {
namespace {

struct BoundaryCase {
    std::string name;
    std::function<int()> body;
    int returned;
    std::string line;
};

TEST(CallbackBoundary, returns_the_failure_value_and_names_what_escaped_and_where) {
    const std::vector<BoundaryCase> cases = {
        {"returns", [] { return 7; }, 7, ""},
        {"std exception", []() -> int { throw std::runtime_error("the hook broke"); }, -1,
         "pulse sink listing: the hook broke\n"},
        {"bad_alloc", []() -> int { throw std::bad_alloc(); }, -1, "pulse sink listing: std::bad_alloc\n"},
        {"not an exception", []() -> int { throw 42; }, -1,
         "pulse sink listing: an exception of unknown type\n"},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const int returned = run_at_callback_boundary("pulse sink listing", -1, c.body);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(returned, c.returned);
    }
}

TEST(CallbackBoundary, a_body_without_a_value_says_whether_it_ran_to_its_end) {
    int steps = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run_at_callback_boundary("tray menu event", [&] { ++steps; }));
    EXPECT_FALSE(run_at_callback_boundary("tray menu event", [&] {
        ++steps;
        throw std::logic_error("no such item");
    }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tray menu event: no such item\n");
    EXPECT_EQ(steps, 2);
}

}  // namespace
}  // namespace talvane
