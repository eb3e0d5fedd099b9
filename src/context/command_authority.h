#pragma once
// The shell's access-control store. Placeholder: the command access tables fill it in.

namespace talvane::context {

struct CommandAuthority {};

}  // namespace talvane::context
