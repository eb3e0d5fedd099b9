// Which navigations came from the user's gesture, as a download looks itself up: once, within a
// minute, the last navigation to the URL deciding.

#include "shell/navigation_gestures.h"

#include <gtest/gtest.h>

#include <string>

namespace talvane::shell::detail {
namespace {

using Clock = NavigationGestures::Clock;
const Clock::time_point kStart{};

TEST(NavigationGestures, a_gesture_counts_once_within_its_lifetime_and_the_last_navigation_decides) {
    NavigationGestures gestures;
    gestures.note("https://a.example/f", true, kStart);
    EXPECT_FALSE(gestures.take("https://a.example/other", kStart));
    EXPECT_TRUE(gestures.take("https://a.example/f", kStart + std::chrono::seconds(5)));
    EXPECT_FALSE(gestures.take("https://a.example/f", kStart + std::chrono::seconds(5))) << "used once";

    gestures.note("https://a.example/f", false, kStart);
    EXPECT_FALSE(gestures.take("https://a.example/f", kStart)) << "no gesture";

    gestures.note("https://a.example/f", true, kStart);
    gestures.note("https://a.example/f", false, kStart + std::chrono::seconds(1));
    EXPECT_FALSE(gestures.take("https://a.example/f", kStart + std::chrono::seconds(1)))
        << "a later navigation without a gesture takes it away";

    gestures.note("https://a.example/f", true, kStart);
    EXPECT_FALSE(gestures.take("https://a.example/f", kStart + NavigationGestures::kLifetime + std::chrono::seconds(1)))
        << "too old";
}

TEST(NavigationGestures, a_flood_of_navigations_keeps_the_table_bounded_and_loses_only_the_oldest) {
    NavigationGestures gestures;
    gestures.note("https://a.example/first", true, kStart);
    for (std::size_t i = 0; i < NavigationGestures::kMaxEntries; ++i) {
        gestures.note("https://c.example/" + std::to_string(i), false, kStart + std::chrono::milliseconds(i + 1));
    }
    gestures.note("https://a.example/last", true, kStart + std::chrono::seconds(1));
    EXPECT_FALSE(gestures.take("https://a.example/first", kStart + std::chrono::seconds(1)));
    EXPECT_TRUE(gestures.take("https://a.example/last", kStart + std::chrono::seconds(1)));
}

}  // namespace
}  // namespace talvane::shell::detail
