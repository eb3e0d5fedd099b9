#pragma once
// The process's one hold over its update commands, which the program's Quit stops, shared with the
// services the update commands are made with.

#include <memory>

#include "updates/update_operations.h"

namespace talvane::updates {

// Made on first use, never destroyed; any thread.
[[nodiscard]] const std::shared_ptr<UpdateOperations>& process_update_operations();

}  // namespace talvane::updates
