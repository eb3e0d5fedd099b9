#include "capture/pulse/process_tree.h"

#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

namespace talvane::capture::pulse {
namespace {

struct StatCase {
    const char* name;
    const char* text;
    std::optional<std::uint32_t> parent;
};

TEST(ProcessTree, reads_the_parent_from_a_stat_line_whatever_the_command_name_holds) {
    const StatCase cases[] = {
        {"a plain name", "1234 (paplay) S 77 1234 1234 0 -1", 77},
        {"a name with spaces and parentheses", "1234 (a (b) c) R 4321 1 1", 4321},
        {"no closing parenthesis", "1234 (paplay S 77", std::nullopt},
        {"nothing after the name", "1234 (paplay)", std::nullopt},
        {"a parent that is not a number", "1234 (x) S abc", std::nullopt},
    };
    for (const StatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parent_from_stat(c.text), c.parent);
    }
}

TEST(ProcessTree, counts_a_process_itself_and_its_child_but_not_its_parent) {
    const auto self = static_cast<std::uint32_t>(getpid());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    EXPECT_TRUE(is_in_process_tree(self, self));
    EXPECT_TRUE(is_in_process_tree(static_cast<std::uint32_t>(child), self));
    EXPECT_FALSE(is_in_process_tree(static_cast<std::uint32_t>(getppid()), self));
    EXPECT_FALSE(is_in_process_tree(self, static_cast<std::uint32_t>(child)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(is_in_process_tree(static_cast<std::uint32_t>(child), self));
}

}  // namespace
}  // namespace talvane::capture::pulse
