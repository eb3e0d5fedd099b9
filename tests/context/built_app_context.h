#pragma once
// The program's application context from its built-in configuration, built once for the whole
// test binary (the context tests read it, none changes it).

#include <gtest/gtest.h>

#include <utility>

#include "context/app_context.h"

namespace talvane::context::testing {

inline const AppContext& built_app_context() {
    static const AppContext built = [] {
        auto result = build_app_context(AssetTable{});
        EXPECT_TRUE(result.ok()) << result.error();
        return std::move(result).value();
    }();
    return built;
}

}  // namespace talvane::context::testing
