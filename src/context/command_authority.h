#pragma once
// The access-control tables that decide which page may send which command: the permission
// manifests, the command grants resolved from the capability `titlebar`, and the check the shell
// runs on every command call before any handler sees it.
//
// build_app_context builds the authority once on the start-up thread; afterwards it is read-only.
// The shell keeps it behind a lock and runs check_command_access on the event-loop thread; the
// check only reads, so it is safe from any thread that holds a reference.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "context/url_pattern.h"
#include "url/url.h"

namespace talvane::context {

struct CapabilityGrant;

// The manifest key of the program's own commands; its entries are named without a prefix.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// ---- Manifests -----------------------------------------------------------------------------

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

// One permission of a manifest. The optional fields are part of the manifest format; no entry of
// ours sets them.
struct PermissionEntry {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::string> description;
    std::optional<std::uint32_t> version;
    std::optional<nlohmann::json> allowed_scope;
    std::optional<nlohmann::json> denied_scope;
    std::optional<std::vector<std::string>> platforms;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, PermissionEntry> permissions;      // by identifier
    std::map<std::string, PermissionSet> permission_sets;    // none in any of our manifests
    std::optional<nlohmann::json> global_scope_schema;       // none in any of our manifests
};

// By manifest key, in byte order.
using ManifestMap = std::map<std::string, PermissionManifest>;

// ---- Resolved grants -----------------------------------------------------------------------

// Pages of the shell's own local origin (the launcher).
struct LocalOrigin {};
// Pages whose URL matches the pattern.
struct RemoteOrigin {
    UrlPattern pattern;
};
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// One situation in which a command is allowed.
struct GrantContext {
    GrantOrigin origin;
    std::vector<GlobPattern> window_labels;
    std::vector<GlobPattern> webview_labels;
    std::optional<std::uint64_t> scope_id;  // key into the command scope table; never set by us
};

// A command key as the page sends it ("capture_heartbeat", "plugin:window|minimize") and the
// contexts in which it is allowed (never empty).
struct CommandGrant {
    std::string command_key;
    std::vector<GrantContext> contexts;
};

// By command key, in byte order.
using CommandTable = std::map<std::string, std::vector<GrantContext>, std::less<>>;

struct ScopeValues {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct ResolvedCommands {
    CommandTable allowed;
    CommandTable denied;
    std::map<std::uint64_t, ScopeValues> command_scopes;
    std::map<std::string, ScopeValues> global_scopes;
};

struct CommandAuthority {
    ManifestMap manifests;
    ResolvedCommands resolved;
    // The program has a manifest of its own, so its own commands are checked on local pages too.
    bool check_own_commands = true;
};

// Resolves the capability against the manifests and creates the authority from both. Fails when a
// permission the capability names is missing from the manifests or when one of its label globs or
// remote URL patterns does not compile.
Result<CommandAuthority> build_command_authority(ManifestMap manifests, const CapabilityGrant& capability);

// ---- The check -----------------------------------------------------------------------------

// Where a command call came from: the shell's local origin, or a remote page with its URL. The
// shell classifies the call (a local app URL, or one of its own custom-protocol hosts, is local).
class CallOrigin {
public:
    static CallOrigin local() { return CallOrigin{}; }
    static CallOrigin remote(url::Url page) {
        CallOrigin origin;
        origin.m_page = std::move(page);
        return origin;
    }

    bool is_local() const { return !m_page.has_value(); }
    // The page's URL; nullptr for a local call.
    const url::Url* remote_page() const { return m_page ? &*m_page : nullptr; }

private:
    std::optional<url::Url> m_page;
};

// The access check for one command call.
//   nullopt        refused; answer command_refusal_text(command_key).
//   a list         allowed; the contexts that matched, in table order, for the call to carry.
//                  The list is empty only for a call the tables do not cover: an own command
//                  from a local page while check_own_commands is off. No key is exempt.
// The pointers stay valid as long as `authority` does.
[[nodiscard]] std::optional<std::vector<const GrantContext*>> check_command_access(
    const CommandAuthority& authority, std::string_view command_key, std::string_view window_label,
    std::string_view webview_label, const CallOrigin& origin);

// "Command {} not allowed by ACL", with the key exactly as the page sent it.
std::string command_refusal_text(std::string_view command_key);

}  // namespace talvane::context
