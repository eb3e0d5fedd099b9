#pragma once
// Puts each feature's command bodies into the dispatcher's table. Runs once, on the main thread,
// when the shell's runtime starts; the platform adapters the bodies need are made here too and
// live as long as the bodies that hold them.

#include "bridge/command_bodies.h"
#include "context/app_context.h"

namespace talvane::app {

// `context` is the shell's configuration, which outlives the bodies.
CommandBodies make_command_bodies(const context::AppContext& context);

}  // namespace talvane::app
