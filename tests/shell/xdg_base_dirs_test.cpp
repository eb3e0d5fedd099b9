// The XDG base directories: a relative path there is ignored, as the XDG Base Directory rules
// say, and one line names what was ignored.

#include "shell/xdg_base_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace talvane::shell::detail {
namespace {

using Environment = std::map<std::string, std::string>;

std::vector<std::string> ignored_names(const Environment& environment) {
    std::vector<std::string> names;
    for (const IgnoredBaseDir& dir : relative_base_dirs([&](const char* name) -> const char* {
             auto found = environment.find(name);
             return found == environment.end() ? nullptr : found->second.c_str();
         })) {
        names.push_back(dir.variable + "=" + dir.value);
    }
    return names;
}

struct Case {
    const char* name;
    Environment environment;
    std::vector<std::string> ignored;
};

const Case kCases[] = {
    {"none set", {}, {}},
    {"absolute paths", {{"XDG_DATA_HOME", "/home/u/d"}, {"XDG_CACHE_HOME", "/c"}, {"XDG_CONFIG_HOME", "/"}}, {}},
    {"empty values count as unset", {{"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}, {"XDG_CONFIG_HOME", ""}}, {}},
    {"a bare name", {{"XDG_DATA_HOME", "rel"}}, {"XDG_DATA_HOME=rel"}},
    {"a dot path", {{"XDG_CACHE_HOME", "./cache"}}, {"XDG_CACHE_HOME=./cache"}},
    {"a parent path", {{"XDG_CONFIG_HOME", "../config"}}, {"XDG_CONFIG_HOME=../config"}},
    {"a tilde, which nothing expands", {{"XDG_DATA_HOME", "~/data"}}, {"XDG_DATA_HOME=~/data"}},
    {"a space before the slash", {{"XDG_DATA_HOME", " /data"}}, {"XDG_DATA_HOME= /data"}},
    {"all three, in their order",
     {{"XDG_CONFIG_HOME", "c"}, {"XDG_DATA_HOME", "d"}, {"XDG_CACHE_HOME", "k"}},
     {"XDG_DATA_HOME=d", "XDG_CACHE_HOME=k", "XDG_CONFIG_HOME=c"}},
    {"one relative among absolute ones",
     {{"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "k"}, {"XDG_CONFIG_HOME", "/c"}},
     {"XDG_CACHE_HOME=k"}},
    {"other XDG variables are not the profile's", {{"XDG_STATE_HOME", "s"}, {"XDG_RUNTIME_DIR", "r"}}, {}},
};

TEST(XdgBaseDirs, a_relative_path_is_ignored_and_an_absolute_or_empty_one_is_not) {
    for (const Case& c : kCases) {
        EXPECT_EQ(ignored_names(c.environment), c.ignored) << c.name;
    }
}

TEST(XdgBaseDirs, the_line_names_each_ignored_variable_with_its_value_on_one_line) {
    EXPECT_EQ(ignored_base_dirs_line({{"XDG_DATA_HOME", "rel"}}),
              "Ignoring XDG_DATA_HOME=\"rel\": a base directory must be an absolute path, so the default one is used");
    EXPECT_EQ(ignored_base_dirs_line({{"XDG_DATA_HOME", "d"}, {"XDG_CONFIG_HOME", "c"}}),
              "Ignoring XDG_DATA_HOME=\"d\", XDG_CONFIG_HOME=\"c\": base directories must be absolute paths, so "
              "the default ones are used");
    EXPECT_EQ(ignored_base_dirs_line({{"XDG_CACHE_HOME", "a\nb\"c\\d\x7f" "é"}}),
              "Ignoring XDG_CACHE_HOME=\"a\\x0ab\\\"c\\\\d\\x7fé\": a base directory must be an absolute path, so "
              "the default one is used");
}

TEST(XdgBaseDirs, the_relative_ones_leave_the_environment_and_the_absolute_ones_stay) {
    ::setenv("XDG_DATA_HOME", "rel/data", 1);
    ::setenv("XDG_CACHE_HOME", "/abs/cache", 1);
    ::setenv("XDG_CONFIG_HOME", "rel/config", 1);
    testing::internal::CaptureStderr();
    ignore_relative_base_dirs();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::getenv("XDG_DATA_HOME"), nullptr);
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), nullptr);
    ASSERT_NE(std::getenv("XDG_CACHE_HOME"), nullptr);
    EXPECT_STREQ(std::getenv("XDG_CACHE_HOME"), "/abs/cache");
    EXPECT_EQ(written, "Ignoring XDG_DATA_HOME=\"rel/data\", XDG_CONFIG_HOME=\"rel/config\": base directories must "
                       "be absolute paths, so the default ones are used\n");

    testing::internal::CaptureStderr();
    ignore_relative_base_dirs();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing left to ignore, nothing said";
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace talvane::shell::detail
