#include "context/command_authority.h"

#include "context/app_context.h"
#include "context/permission_identifier.h"

namespace talvane::context {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kCorePrefix = "core:";

// The command key under which a page sends a command of a manifest: the program's own commands
// by name, a command of a shell plugin as "plugin:<plugin>|<command>" (the window commands of
// `core:window` are those of the plugin "window").
std::string command_key(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == kAppManifestKey) {
        return std::string(command);
    }
    if (manifest_key.starts_with(kCorePrefix)) {
        manifest_key.remove_prefix(kCorePrefix.size());
    }
    return std::string(kPluginPrefix) + std::string(manifest_key) + "|" + std::string(command);
}

Result<std::vector<GlobPattern>> compile_globs(const std::vector<std::string>& texts) {
    std::vector<GlobPattern> globs;
    for (const auto& text : texts) {
        auto glob = GlobPattern::compile(text);
        if (!glob) {
            return make_error(glob.error());
        }
        globs.push_back(std::move(glob).value());
    }
    return globs;
}

Result<GrantContext> make_context(GrantOrigin origin, const CapabilityGrant& capability) {
    auto windows = compile_globs(capability.windows);
    if (!windows) {
        return make_error(windows.error());
    }
    auto webviews = compile_globs(capability.webviews);
    if (!webviews) {
        return make_error(webviews.error());
    }
    return GrantContext{.origin = std::move(origin),
                        .window_labels = std::move(windows).value(),
                        .webview_labels = std::move(webviews).value(),
                        .scope_id = std::nullopt};
}

// The contexts one permission of the capability grants in: the local pages when the capability
// covers them, then one per remote URL pattern in the capability's order. Each context compiles
// its own patterns.
Result<std::vector<GrantContext>> capability_contexts(const CapabilityGrant& capability) {
    std::vector<GrantContext> contexts;
    if (capability.local) {
        auto context = make_context(LocalOrigin{}, capability);
        if (!context) {
            return make_error(context.error());
        }
        contexts.push_back(std::move(context).value());
    }
    for (const auto& remote : capability.remote_urls) {
        auto pattern = UrlPattern::compile(remote.text);
        if (!pattern) {
            return make_error(pattern.error());
        }
        auto context = make_context(RemoteOrigin{std::move(pattern).value()}, capability);
        if (!context) {
            return make_error(context.error());
        }
        contexts.push_back(std::move(context).value());
    }
    return contexts;
}

// Looks up each permission the capability names and turns every command its entry allows (or
// denies) into a grant. Only plain entries are resolved: the capability names no permission set.
struct CapabilityGrants {
    std::vector<CommandGrant> allowed;
    std::vector<CommandGrant> denied;
};

Result<CapabilityGrants> resolve_capability(const ManifestMap& manifests, const CapabilityGrant& capability) {
    CapabilityGrants grants;
    for (const auto& text : capability.permissions) {
        auto permission = parse_permission_identifier(text);
        if (!permission) {
            return make_error(permission.error());
        }
        const std::string manifest_key =
            permission->manifest.empty() ? std::string(kAppManifestKey) : permission->manifest;
        const auto manifest = manifests.find(manifest_key);
        if (manifest == manifests.end()) {
            return make_error("Permission " + text + " names an unknown manifest");
        }
        const auto entry = manifest->second.permissions.find(permission->name);
        if (entry == manifest->second.permissions.end()) {
            return make_error("Permission " + text + " not found");
        }
        const auto add = [&](const std::vector<std::string>& commands,
                             std::vector<CommandGrant>& into) -> Status {
            for (const auto& command : commands) {
                auto contexts = capability_contexts(capability);
                if (!contexts) {
                    return make_error(contexts.error());
                }
                into.push_back(CommandGrant{command_key(manifest_key, command), std::move(contexts).value()});
            }
            return Status::success();
        };
        if (auto status = add(entry->second.allowed_commands, grants.allowed); !status) {
            return make_error(status.error());
        }
        if (auto status = add(entry->second.denied_commands, grants.denied); !status) {
            return make_error(status.error());
        }
    }
    return grants;
}

// A key granted by more than one permission collects the contexts of each.
CommandTable to_table(std::vector<CommandGrant> grants) {
    CommandTable table;
    for (auto& grant : grants) {
        auto& contexts = table[grant.command_key];
        for (auto& context : grant.contexts) {
            contexts.push_back(std::move(context));
        }
    }
    return table;
}

bool origin_matches(const GrantOrigin& granted, const CallOrigin& call) {
    if (std::holds_alternative<LocalOrigin>(granted)) {
        return call.is_local();
    }
    const url::Url* page = call.remote_page();
    return page != nullptr && std::get<RemoteOrigin>(granted).pattern.matches(*page);
}

bool any_matches(const std::vector<GlobPattern>& globs, std::string_view label) {
    for (const auto& glob : globs) {
        if (glob.matches(label)) {
            return true;
        }
    }
    return false;
}

}  // namespace

Result<CommandAuthority> build_command_authority(ManifestMap manifests, const CapabilityGrant& capability) {
    auto grants = resolve_capability(manifests, capability);
    if (!grants) {
        return make_error(grants.error());
    }
    CommandAuthority authority;
    authority.manifests = std::move(manifests);
    authority.resolved.allowed = to_table(std::move(grants->allowed));
    authority.resolved.denied = to_table(std::move(grants->denied));
    authority.check_own_commands = true;
    return authority;
}

std::optional<std::vector<const GrantContext*>> check_command_access(const CommandAuthority& authority,
                                                                     std::string_view command_key,
                                                                     std::string_view window_label,
                                                                     std::string_view webview_label,
                                                                     const CallOrigin& origin) {
    const bool is_plugin_command = command_key.starts_with(kPluginPrefix);
    if (!is_plugin_command && origin.is_local() && !authority.check_own_commands) {
        return std::vector<const GrantContext*>{};
    }

    const auto& resolved = authority.resolved;
    // A deny is decided by the page alone, whatever the window.
    if (const auto denied = resolved.denied.find(command_key); denied != resolved.denied.end()) {
        for (const auto& context : denied->second) {
            if (origin_matches(context.origin, origin)) {
                return std::nullopt;
            }
        }
    }
    const auto allowed = resolved.allowed.find(command_key);
    if (allowed == resolved.allowed.end()) {
        return std::nullopt;
    }
    std::vector<const GrantContext*> passed;
    for (const auto& context : allowed->second) {
        if (origin_matches(context.origin, origin) &&
            (any_matches(context.webview_labels, webview_label) || any_matches(context.window_labels, window_label))) {
            passed.push_back(&context);
        }
    }
    if (passed.empty()) {
        return std::nullopt;
    }
    return passed;
}

std::string command_refusal_text(std::string_view command_key) {
    return "Command " + std::string(command_key) + " not allowed by ACL";
}

}  // namespace talvane::context
