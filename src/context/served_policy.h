#pragma once
// The Content-Security-Policy header that goes out with a launcher HTML file: the configured page
// security policy with the table's script hashes added to the directives that govern scripts.
// Pure text work; any thread.

#include <span>
#include <string>
#include <string_view>

#include "context/asset_table.h"

namespace talvane::context {

// Adds the hash sources to `script-src` (and to `script-src-elem` when the policy has one).
// A directive that receives hashes also gets 'self' when it lacks it and loses a 'none' (which
// would no longer be the only source). Without `script-src`, one is appended made of the sources
// of `default-src` plus 'self' and the hashes; with neither, scripts are unrestricted and the
// policy is left as it is. Every other directive keeps its text and its place; a hash already
// listed is not added again. No hashes: the policy comes back unchanged.
std::string add_script_hashes(std::string_view policy, std::span<const ScriptHash> hashes);

// The header for the table's HTML file `page`: the configured policy plus the table's global
// script hashes and the page's own.
std::string served_page_policy(std::string_view configured_policy, const AssetTable& table, std::string_view page);

}  // namespace talvane::context
