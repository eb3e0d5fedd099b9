#pragma once
// The thirteen permission manifests the access tables are resolved from: the program's own
// manifest `__app-acl__` and the twelve stock manifests of the shell's command groups and of its
// notification and updater plugins. Fixed data; built on the start-up thread.

#include "context/command_authority.h"

namespace talvane::context {

// Every manifest, each with its entries inserted in identifier order, the manifests inserted in
// key order.
ManifestMap build_permission_manifests();

}  // namespace talvane::context
