// The event-loop check as the debug and sanitizer builds make it (this test builds it so whatever
// the build type): a recorded loop thread passes, another thread ends the process naming the
// caller, and with no loop recorded (before the loop opens, after it ends) every thread passes.

#undef NDEBUG
#include "glib/event_loop_affinity.h"

#include <gtest/gtest.h>

#include <thread>

namespace talvane::glib {
namespace {

void touch_the_window() { assert_on_event_loop(); }

void from_another_thread() {
    std::thread other(touch_the_window);
    other.join();
}

class EventLoopAffinity : public testing::Test {
protected:
    void TearDown() override { forget_event_loop_thread(); }
};

TEST_F(EventLoopAffinity, with_no_loop_recorded_every_thread_passes) {
    touch_the_window();
    from_another_thread();
    record_event_loop_thread();
    forget_event_loop_thread();
    from_another_thread();
}

TEST_F(EventLoopAffinity, the_recorded_loop_thread_passes) {
    record_event_loop_thread();
    touch_the_window();
}

TEST_F(EventLoopAffinity, another_thread_ends_the_process_naming_the_caller) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    record_event_loop_thread();
    EXPECT_DEATH(from_another_thread(), "touch_the_window.* must run on the event-loop thread");
}

}  // namespace
}  // namespace talvane::glib
