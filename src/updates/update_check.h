#pragma once
// The update check: the updater's settings, the request to each update endpoint, the endpoint
// loop and the version and platform rules, and the page's `DesktopUpdate`. Platform-free: the
// network is an HttpTransport. Any thread; an Updater serves one check.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "context/semantic_version.h"
#include "updates/pending_update.h"
#include "updates/updater_platform.h"

namespace talvane::updates {

// The time-out of each request of a check, for the whole exchange. It does not reach the download.
inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT{20};

// How long connecting (name lookup, TCP, TLS handshake) may take, for the check and the download
// alike; without it a listener that accepts and never answers holds a download for curl's 300 s.
// Linux sends a lost SYN again after 1, 3 and 7 s, so 15 s leaves a line that drops packets four
// tries and a slow handshake several round trips, while a dead endpoint gives way to the next one
// (or fails the install) well before a person gives up waiting.
inline constexpr std::chrono::seconds UPDATE_CONNECT_TIMEOUT{15};

// The `User-Agent` of every request of the updater: the updater and its version.
[[nodiscard]] std::string updater_user_agent();

// The platform keys this build looks for in a release's `platforms`, in this order: the operating
// system, the processor and the installer kind joined by hyphens, then without the installer kind.
// This build ships its installer in a signed zip archive, so the installer kind is "zip".
[[nodiscard]] std::array<std::string_view, 2> update_platform_keys();

// The answer of a check that found a newer release.
struct DesktopUpdate {
    std::string version;  // canonical, no leading "v"
    std::optional<std::string> notes;
    friend bool operator==(const DesktopUpdate&, const DesktopUpdate&) = default;
};

// {"version":…,"notes":…|null}, members in this order.
[[nodiscard]] nlohmann::ordered_json desktop_update_json(const DesktopUpdate& update);
[[nodiscard]] DesktopUpdate desktop_update_of(const UpdateHandle& update);

// The `updater` entry of the configuration's plugins.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // absolute URLs, asked in this order
    std::string pubkey;                  // base64 of a minisign public-key file
    InstallMode install_mode = InstallMode::passive;
};

[[nodiscard]] Result<UpdaterSettings> read_updater_settings(const nlohmann::ordered_json& plugins);

// One check against the endpoints of the settings.
class Updater {
public:
    // `stop_requested` (may be empty) ends the check at once when it answers true.
    Updater(UpdaterSettings settings, context::SemanticVersion running_version,
            std::vector<std::string> program_arguments, HttpTransport& transport,
            std::optional<std::chrono::seconds> timeout, std::function<bool()> stop_requested);

    // Nothing when no newer release was found; otherwise what an install needs. The error is the
    // updater's text for the failure.
    [[nodiscard]] Result<std::optional<UpdateHandle>> check() const;

private:
    UpdaterSettings m_settings;
    context::SemanticVersion m_running_version;
    std::vector<std::string> m_program_arguments;
    HttpTransport& m_transport;
    std::optional<std::chrono::seconds> m_timeout;
    std::function<bool()> m_stop_requested;
};

// Made from what the updater reads of the program: the configuration and the program's arguments;
// building fails when the settings do not read.
class UpdaterBuilder {
public:
    explicit UpdaterBuilder(const UpdaterApp& app);
    UpdaterBuilder& timeout(std::chrono::seconds timeout);
    // The check ends, failed, as soon as this answers true (asked before each request and, by the
    // transport, while it runs).
    UpdaterBuilder& stop_when(std::function<bool()> stop_requested);
    [[nodiscard]] Result<Updater> build(HttpTransport& transport) &&;

private:
    const UpdaterApp& m_app;
    std::optional<std::chrono::seconds> m_timeout;
    std::function<bool()> m_stop_requested;
};

}  // namespace talvane::updates
