// Which navigations came from the user's gesture, as the navigation guard and a download look
// them up: within a minute, the last navigation to the URL deciding; a download takes its entry.

#include "shell/navigation_gestures.h"

#include <gtest/gtest.h>

#include <string>

namespace talvane::shell::detail {
namespace {

using Clock = NavigationGestures::Clock;
// kStart is the clock's default time point, and every moment in these tests is an offset from it,
// so no test reads the real clock.
const Clock::time_point kStart{};

// The four scenes share one table and each note replaces what the URL had, so each step depends on
// what the step before took or left behind.
TEST(NavigationGestures, a_gesture_counts_once_within_its_lifetime_and_the_last_navigation_decides) {
    NavigationGestures gestures;
    gestures.note("https://a.example/f", true, kStart);
    EXPECT_FALSE(gestures.take("https://a.example/other", kStart));
    // Five seconds after the note is still accepted, so kLifetime is at least five seconds; the
    // later "too old" case steps just past it instead.
    EXPECT_TRUE(gestures.take("https://a.example/f", kStart + std::chrono::seconds(5)));
    // Same URL and moment as the take before it: that take consumed the entry, so a gesture counts
    // for one download only.
    EXPECT_FALSE(gestures.take("https://a.example/f", kStart + std::chrono::seconds(5))) << "used once";

    gestures.note("https://a.example/f", false, kStart);
    EXPECT_FALSE(gestures.take("https://a.example/f", kStart)) << "no gesture";

    gestures.note("https://a.example/f", true, kStart);
    // Both notes fall inside the lifetime; the one second later, without a gesture, is the one
    // take finds, so the earlier gesture is lost.
    gestures.note("https://a.example/f", false, kStart + std::chrono::seconds(1));
    EXPECT_FALSE(gestures.take("https://a.example/f", kStart + std::chrono::seconds(1)))
        << "a later navigation without a gesture takes it away";

    gestures.note("https://a.example/f", true, kStart);
    // The gesture was never taken, yet one second past kLifetime after its note it is refused on
    // age alone.
    EXPECT_FALSE(gestures.take("https://a.example/f", kStart + NavigationGestures::kLifetime + std::chrono::seconds(1)))
        << "too old";
}

TEST(NavigationGestures, the_guards_look_leaves_the_gesture_to_the_download_that_takes_it) {
    NavigationGestures gestures;
    gestures.note("https://a.example/f", true, kStart);
    EXPECT_FALSE(gestures.carried("https://a.example/other", kStart));
    EXPECT_TRUE(gestures.carried("https://a.example/f", kStart));
    EXPECT_TRUE(gestures.carried("https://a.example/f", kStart)) << "looking forgets nothing";
    EXPECT_FALSE(gestures.carried("https://a.example/f", kStart + NavigationGestures::kLifetime + std::chrono::seconds(1)))
        << "too old";
    // Three carried calls came before this take, and it still finds the gesture, so looking leaves
    // the entry in place.
    EXPECT_TRUE(gestures.take("https://a.example/f", kStart));
    EXPECT_FALSE(gestures.carried("https://a.example/f", kStart)) << "taken";
}

TEST(NavigationGestures, a_flood_of_navigations_keeps_the_table_bounded_and_loses_only_the_oldest) {
    NavigationGestures gestures;
    gestures.note("https://a.example/first", true, kStart);
    // kMaxEntries notes stamped 1 ms, 2 ms and so on, each later than "first", so with "last" the
    // table is offered kMaxEntries + 2 entries.
    for (std::size_t i = 0; i < NavigationGestures::kMaxEntries; ++i) {
        gestures.note("https://c.example/" + std::to_string(i), false, kStart + std::chrono::milliseconds(i + 1));
    }
    gestures.note("https://a.example/last", true, kStart + std::chrono::seconds(1));
    // Both takes happen at one second and kLifetime is at least five seconds, so "first" is
    // refused because the bound on entries pushed it out, not because of its age.
    EXPECT_FALSE(gestures.take("https://a.example/first", kStart + std::chrono::seconds(1)));
    EXPECT_TRUE(gestures.take("https://a.example/last", kStart + std::chrono::seconds(1)));
}

}  // namespace
}  // namespace talvane::shell::detail
