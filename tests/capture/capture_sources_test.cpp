#include "capture/capture_sources.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_texts.h"
#include "capture/guarded.h"
#include "capture_fakes.h"

namespace talvane::capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeDesktop;
using testing::screen;
using testing::window;

std::vector<std::string> ids_of(const std::vector<CaptureSource>& sources) {
    std::vector<std::string> ids;
    for (const CaptureSource& source : sources) ids.push_back(source.id);
    return ids;
}

class SourceListing : public ::testing::Test {
protected:
    SourceListing() {
        desktop.screens = {screen(11, "DP-1", "Dell U2720Q", 2560, 1440), screen(12, "HDMI-1", std::nullopt)};
        desktop.windows = {window(101, "Editor"), window(102, "  Terminal  "), window(103, "Browser")};
    }

    Result<std::vector<CaptureSource>> list() { return registry.collect_capture_sources(desktop, clock); }
    Result<CaptureTarget> resolve(std::string_view id) { return registry.resolve_capture_source(id, desktop, clock); }

    FakeClock clock;
    FakeDesktop desktop;
    SourceRegistry registry;
};

TEST_F(SourceListing, numbers_screens_then_windows_and_goes_on_counting_in_the_next_listing) {
    auto first = list();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(ids_of(*first), (std::vector<std::string>{"screen-1", "screen-2", "window-3", "window-4", "window-5"}));
    auto second = list();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->front().id, "screen-6");
}

TEST_F(SourceListing, describes_screens_by_position_and_friendly_name_and_windows_by_their_exact_title) {
    desktop.screens.push_back(screen(13, "DP-2", ""));
    auto sources = list();
    ASSERT_TRUE(sources.ok());
    ASSERT_EQ(sources->size(), 6u);
    EXPECT_EQ((*sources)[0], (CaptureSource{"screen-1", "Screen 1 \xC2\xB7 Dell U2720Q", "screen", 2560, 1440}));
    EXPECT_EQ((*sources)[1].name, "Screen 2 \xC2\xB7 Display");
    EXPECT_EQ((*sources)[2].name, "Screen 3 \xC2\xB7 ");
    EXPECT_EQ((*sources)[4], (CaptureSource{"window-5", "  Terminal  ", "window", 800, 600}));
}

TEST_F(SourceListing, serializes_the_sources_as_compact_json_in_field_order) {
    const CaptureSource source{"screen-1", "Screen 1 \xC2\xB7 Dell", "screen", 2560, 1440};
    const std::string one =
        "{\"id\":\"screen-1\",\"name\":\"Screen 1 \xC2\xB7 Dell\",\"kind\":\"screen\",\"width\":2560,\"height\":1440}";
    EXPECT_EQ(capture_sources_json({source}).dump(), "[" + one + "]");
    EXPECT_EQ(capture_sources_json({source, source}).dump(), "[" + one + "," + one + "]");
}

TEST_F(SourceListing, leaves_out_windows_that_cannot_be_shared) {
    struct Case {
        const char* why;
        WindowFacts facts;
    };
    std::vector<Case> cases;
    cases.push_back({"hidden", window(201, "Hidden")});
    cases.back().facts.visible = false;
    cases.push_back({"no client area", window(202, "No client")});
    cases.back().facts.has_client_area = false;
    cases.push_back({"child", window(203, "Child")});
    cases.back().facts.child = true;
    cases.push_back({"tool window", window(204, "Palette")});
    cases.back().facts.tool_window = true;
    cases.push_back({"no process", window(205, "Orphan", 0)});
    cases.push_back({"unreadable title", window(206, std::nullopt)});
    cases.push_back({"empty title", window(207, "")});
    cases.push_back({"spaces and tabs", window(208, " \t  ")});
    cases.push_back({"no-break and ideographic spaces", window(209, "\xC2\xA0\xE3\x80\x80")});

    for (const Case& c : cases) {
        desktop.windows = {c.facts};
        auto sources = list();
        ASSERT_TRUE(sources.ok());
        EXPECT_EQ(sources->size(), 2u) << c.why;
    }
}

TEST(BlankTitle, only_unicode_white_space_counts_as_blank) {
    struct Case {
        const char* title;
        bool blank;
    };
    const Case cases[] = {{"", true},         {" ", true},           {"\t\n\r\v\f", true}, {"\xE2\x80\x83", true},
                          {"\xE2\x80\xA8", true}, {" a ", false},    {"a", false},         {"\xE2\x80\x8B", false},
                          {"\xFF", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(is_blank_title(c.title), c.blank) << c.title;
    }
}

TEST_F(SourceListing, a_failed_window_enumeration_keeps_the_old_list_and_uses_up_its_screen_numbers) {
    ASSERT_TRUE(list().ok());  // screen-1 .. window-5
    desktop.windows_fail = true;
    auto failed = list();  // takes 6 and 7 for the screens
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), text::COULD_NOT_LIST_WINDOWS);

    EXPECT_TRUE(resolve("window-3").ok()) << "the last good list still resolves";

    desktop.windows_fail = false;
    auto next = list();
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->front().id, "screen-8");
}

TEST(SourceListingFromScratch, a_first_listing_that_fails_after_two_screens_makes_the_next_one_start_at_screen_3) {
    FakeClock clock;
    FakeDesktop desktop;
    desktop.screens = {screen(1, "DP-1", "A"), screen(2, "DP-2", "B")};
    desktop.windows_fail = true;
    SourceRegistry registry;
    ASSERT_FALSE(registry.collect_capture_sources(desktop, clock).ok());
    desktop.windows_fail = false;
    auto next = registry.collect_capture_sources(desktop, clock);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->front().id, "screen-3");
}

TEST_F(SourceListing, a_failed_screen_enumeration_answers_its_sentence) {
    desktop.screens_fail = true;
    auto failed = list();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), text::COULD_NOT_LIST_SCREENS);
}

TEST_F(SourceListing, resolves_a_listed_source_to_its_handle_any_number_of_times) {
    ASSERT_TRUE(list().ok());
    for (int i = 0; i < 2; ++i) {
        auto screen_target = resolve("screen-1");
        ASSERT_TRUE(screen_target.ok());
        EXPECT_EQ(*screen_target, (CaptureTarget{SourceKind::screen, 11}));
        auto window_target = resolve("window-4");
        ASSERT_TRUE(window_target.ok());
        EXPECT_EQ(*window_target, (CaptureTarget{SourceKind::window, 102}));
    }
}

TEST_F(SourceListing, refuses_a_list_older_than_300_seconds) {
    struct Case {
        std::chrono::nanoseconds age;
        bool resolves;
    };
    const Case cases[] = {{0s, true}, {299s, true}, {300s, true}, {300s + 1ns, false}, {300500ms, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(list().ok());
        clock.advance(c.age);
        auto target = resolve("screen-" + std::to_string(desktop.listings * 5 - 4));
        EXPECT_EQ(target.ok(), c.resolves) << c.age.count() << " ns";
        if (!target.ok()) {
            EXPECT_EQ(target.error(), text::LIST_TOO_OLD);
        }
    }
}

TEST_F(SourceListing, forgets_the_ids_of_an_earlier_listing) {
    ASSERT_TRUE(list().ok());
    ASSERT_TRUE(list().ok());
    auto target = resolve("screen-1");
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error(), text::SOURCE_GONE);
}

TEST_F(SourceListing, knows_no_id_before_the_first_listing) {
    auto target = resolve("screen-1");
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error(), text::SOURCE_GONE);
}

TEST_F(SourceListing, refuses_a_window_that_is_no_longer_the_one_listed) {
    struct Case {
        const char* what;
        void (*change)(FakeDesktop&);
    };
    const Case cases[] = {
        {"closed", [](FakeDesktop& d) { d.windows.erase(d.windows.begin()); }},
        {"hidden", [](FakeDesktop& d) { d.window(101)->visible = false; }},
        {"lost its client area", [](FakeDesktop& d) { d.window(101)->has_client_area = false; }},
        {"became a tool window", [](FakeDesktop& d) { d.window(101)->tool_window = true; }},
        {"retitled", [](FakeDesktop& d) { d.window(101)->title = "Editor - changed"; }},
        {"title unreadable", [](FakeDesktop& d) { d.window(101)->title = std::nullopt; }},
        {"another process", [](FakeDesktop& d) { d.window(101)->process_id = 99; }},
        {"process unknown", [](FakeDesktop& d) { d.window(101)->process_id = 0; }},
    };
    for (const Case& c : cases) {
        desktop.windows = {window(101, "Editor")};
        auto listed = list();
        ASSERT_TRUE(listed.ok());
        c.change(desktop);
        auto target = resolve(listed->back().id);
        ASSERT_FALSE(target.ok()) << c.what;
        EXPECT_EQ(target.error(), text::SOURCE_CHANGED) << c.what;
    }
}

TEST_F(SourceListing, a_title_with_spaces_around_it_resolves_while_it_stays_exactly_the_same) {
    auto listed = list();
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(resolve("window-4").ok());
    desktop.window(102)->title = "Terminal";
    EXPECT_FALSE(resolve("window-4").ok());
}

TEST_F(SourceListing, refuses_a_screen_whose_name_changed_or_cannot_be_read) {
    ASSERT_TRUE(list().ok());
    desktop.screens[0].identity = "DP-3";
    EXPECT_EQ(resolve("screen-1").error(), text::SOURCE_CHANGED);
    desktop.screens[0].identity = "";
    EXPECT_EQ(resolve("screen-1").error(), text::SOURCE_CHANGED);
}

TEST_F(SourceListing, a_listing_that_fails_while_holding_the_registry_leaves_it_busy_for_good) {
    desktop.windows_throw = true;
    EXPECT_THROW((void)list(), std::runtime_error);
    desktop.windows_throw = false;
    auto again = list();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), text::SOURCES_BUSY);
    auto target = resolve("screen-1");
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error(), text::SOURCES_BUSY);
}

TEST(GuardedValue, a_holder_that_returns_normally_leaves_the_lock_usable) {
    Guarded<int> value(1);
    {
        auto lock = value.lock();
        ASSERT_TRUE(lock);
        **lock = 2;
    }
    auto lock = value.lock();
    ASSERT_TRUE(lock);
    EXPECT_EQ(**lock, 2);
}

TEST(GuardedValue, a_holder_that_throws_poisons_the_lock) {
    Guarded<int> value(1);
    try {
        auto lock = value.lock();
        throw std::runtime_error("failed while holding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(value.lock());
}

TEST(GuardedValue, an_exception_already_in_flight_when_the_lock_is_taken_does_not_poison_it) {
    Guarded<int> value(1);
    struct TakesTheLockWhileUnwinding {
        Guarded<int>& value;
        ~TakesTheLockWhileUnwinding() { (void)value.lock(); }
    };
    try {
        TakesTheLockWhileUnwinding guard{value};
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.lock());
}

}  // namespace
}  // namespace talvane::capture
