// The test variant of the context, which the shell's "no tray icon" start-up test links.
#include <gtest/gtest.h>

#include "context/app_context.h"

namespace talvane::context {
namespace {

TEST(AppContextWithoutIcon, builds_without_a_default_window_icon_but_otherwise_unchanged) {
    auto context = build_app_context(AssetTable{});
    ASSERT_TRUE(context.ok()) << context.error();
    EXPECT_FALSE(context->default_window_icon);
    ASSERT_EQ(context->settings.windows.size(), 1u);
    EXPECT_EQ(context->settings.windows.front().label, "main");
    EXPECT_EQ(context->settings.version, "0.1.11");
}

}  // namespace
}  // namespace talvane::context
