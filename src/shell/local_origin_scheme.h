#pragma once
// The shell's local origin: registers kLocalScheme on a web context and answers its requests from
// a launcher file table (local_origin_files.h decides what). Nothing is read from the file system.
// Event-loop thread only; WebKit calls the handler there too.

#include <webkit2/webkit2.h>

#include <string>

#include "context/asset_table.h"

namespace talvane::shell::detail {

// Registers the scheme (as a secure one) with its own copy of the table index and of the
// configured page security policy, so the handler needs nothing that the caller owns. Call once
// per web context, before it loads any page of the scheme.
void install_local_origin(WebKitWebContext* context, context::AssetTable table, std::string configured_policy);

}  // namespace talvane::shell::detail
