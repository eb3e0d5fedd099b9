#pragma once
// The table of embedded launcher files. Placeholder: the launcher files module fills it in.

namespace talvane::context {

struct AssetTable {};

}  // namespace talvane::context
