// The page's commands are defined in one table (bridge/command_bodies.h); who may call them is the
// configuration's access tables (context/access_manifests.cpp). The two must name the same
// commands: a command without an access entry could never be called, and an access entry for a
// name the dispatcher does not know would only ever be answered "not found".

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "bridge/command_bodies.h"
#include "context/app_context.h"
#include "context/command_authority.h"

namespace talvane {
namespace {

std::set<std::string> table_names() { return {kPageCommandNames.begin(), kPageCommandNames.end()}; }

bool is_shell_command(const std::string& key) { return key.starts_with("plugin:"); }

TEST(PageCommandAccess, the_access_tables_allow_exactly_the_commands_of_the_command_table) {
    auto built = context::build_app_context(context::AssetTable{});
    ASSERT_TRUE(built.ok());
    std::set<std::string> allowed;
    for (const auto& [key, contexts] : built->authority.resolved.allowed) {
        if (!is_shell_command(key)) allowed.insert(key);
    }
    EXPECT_EQ(allowed, table_names());
}

TEST(PageCommandAccess, every_command_the_program_s_own_manifest_names_is_in_the_command_table) {
    auto built = context::build_app_context(context::AssetTable{});
    ASSERT_TRUE(built.ok());
    const auto own = built->authority.manifests.find(std::string(context::kAppManifestKey));
    ASSERT_NE(own, built->authority.manifests.end());
    std::set<std::string> named;
    for (const auto& [identifier, entry] : own->second.permissions) {
        named.insert(entry.allowed_commands.begin(), entry.allowed_commands.end());
        named.insert(entry.denied_commands.begin(), entry.denied_commands.end());
    }
    EXPECT_EQ(named, table_names());
}

TEST(PageCommandAccess, the_command_table_names_each_command_once) {
    std::set<std::string> seen;
    for (std::string_view name : kPageCommandNames) {
        EXPECT_TRUE(seen.insert(std::string(name)).second) << name;
    }
}

}  // namespace
}  // namespace talvane
