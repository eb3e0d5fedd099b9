#include "updates/update_check.h"

#include <utility>

#include "context/build_settings.h"
#include "updates/release_record.h"
#include "updates/release_version.h"
#include "updates/update_package.h"
#include "updates/update_texts.h"
#include "url/url.h"

namespace talvane::updates {
namespace {

constexpr std::string_view kOperatingSystem = "linux";
#if defined(__x86_64__)
constexpr std::string_view kProcessor = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kProcessor = "aarch64";
#else
#error "No update platform key for this processor"
#endif
constexpr std::string_view kInstallerKind = "zip";

constexpr std::string_view kRecordNotHttps = "the release record URL is not https";

// Joined once, kept for the life of the process.
const std::string& platform_key_with_installer() {
    static const std::string key =
        std::string(kOperatingSystem) + "-" + std::string(kProcessor) + "-" + std::string(kInstallerKind);
    return key;
}
const std::string& platform_key() {
    static const std::string key = std::string(kOperatingSystem) + "-" + std::string(kProcessor);
    return key;
}

}  // namespace

std::string updater_user_agent() { return "talvane-updater/" + std::string(context::build::kVersion); }

std::array<std::string_view, 2> update_platform_keys() { return {platform_key_with_installer(), platform_key()}; }

nlohmann::ordered_json desktop_update_json(const DesktopUpdate& update) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["version"] = update.version;
    value["notes"] = update.notes ? nlohmann::ordered_json(*update.notes) : nlohmann::ordered_json(nullptr);
    return value;
}

DesktopUpdate desktop_update_of(const UpdateHandle& update) { return DesktopUpdate{update.version, update.notes}; }

Result<UpdaterSettings> read_updater_settings(const nlohmann::ordered_json& plugins) {
    if (!plugins.is_object() || !plugins.contains("updater") || !plugins["updater"].is_object()) {
        return make_error("the configuration has no updater settings");
    }
    const nlohmann::ordered_json& updater = plugins["updater"];
    UpdaterSettings settings;
    const auto endpoints = updater.find("endpoints");
    if (endpoints == updater.end() || !endpoints->is_array() || endpoints->empty()) {
        return make_error("the updater settings name no endpoints");
    }
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string() || !url::Url::parse(endpoint.get_ref<const std::string&>())) {
            return make_error("an update endpoint is not an absolute URL");
        }
        settings.endpoints.push_back(endpoint.get<std::string>());
    }
    const auto pubkey = updater.find("pubkey");
    if (pubkey == updater.end() || !pubkey->is_string() || pubkey->get_ref<const std::string&>().empty()) {
        return make_error("the updater settings have no public key");
    }
    settings.pubkey = pubkey->get<std::string>();
    if (const auto windows = updater.find("windows"); windows != updater.end() && windows->is_object()) {
        if (const auto mode = windows->find("installMode"); mode != windows->end()) {
            if (!mode->is_string()) return make_error("the install mode is not a string");
            auto parsed = parse_install_mode(mode->get_ref<const std::string&>());
            if (!parsed) return make_error(parsed.error());
            settings.install_mode = *parsed;
        }
    }
    return settings;
}

Updater::Updater(UpdaterSettings settings, context::SemanticVersion running_version,
                 std::vector<std::string> program_arguments, HttpTransport& transport,
                 std::optional<std::chrono::seconds> timeout, std::function<bool()> stop_requested)
    : m_settings(std::move(settings)),
      m_running_version(std::move(running_version)),
      m_program_arguments(std::move(program_arguments)),
      m_transport(transport),
      m_timeout(timeout),
      m_stop_requested(std::move(stop_requested)) {}

Result<std::optional<UpdateHandle>> Updater::check() const {
    // The failure of the last endpoint that failed in a way worth telling; a status outside 2xx
    // is not remembered.
    std::optional<std::string> remembered;
    std::optional<ReleaseRecord> found;
    const auto stopped = [this] { return m_stop_requested && m_stop_requested(); };
    for (const std::string& endpoint : m_settings.endpoints) {
        if (stopped()) return make_error(std::string(texts::kStoppedByQuit));
        // The record decides what gets installed: it comes over https alone, redirects included,
        // as the package does. Refused here, before any request; the transport refuses a redirect.
        if (const auto url = url::Url::parse(endpoint); !url || url->scheme() != "https") {
            remembered = endpoint + ": " + std::string(kRecordNotHttps);
            continue;
        }
        const HttpRequest request{
            .url = endpoint,
            .headers = {{"Accept", "application/json"}, {"User-Agent", updater_user_agent()}},
            .timeout = m_timeout,
            .schemes = AllowedSchemes::https_only,
            .low_speed = std::nullopt,
            .connect_timeout = UPDATE_CONNECT_TIMEOUT,
            .stop_requested = m_stop_requested,
        };
        auto response = m_transport.get(request);
        if (!response) {
            if (stopped()) return make_error(std::string(texts::kStoppedByQuit));
            remembered = endpoint + ": " + response.error();
            continue;
        }
        const int status = response->head.status;
        if (status < 200 || status > 299) {
            continue;
        }
        if (status == 204) {
            return std::optional<UpdateHandle>{};
        }
        auto document = parse_json_document(response->body);
        if (!document) {
            return make_error(endpoint + ": " + document.error());
        }
        auto record = read_release_record(*document);
        if (!record) {
            remembered = endpoint + ": " + record.error();
            continue;
        }
        found = std::move(record).value();
        break;
    }
    if (!found) {
        return make_error(remembered.value_or("no update endpoint answered a valid release record"));
    }
    if (!is_newer_release(found->version, m_running_version)) {
        return std::optional<UpdateHandle>{};
    }
    const auto keys = update_platform_keys();
    const auto entry = find_platform_entry(*found, keys);
    if (!entry) {
        return make_error("the release " + context::to_string(found->version) + " has no package for " +
                          std::string(keys[0]) + " or " + std::string(keys[1]));
    }
    return std::optional<UpdateHandle>(UpdateHandle{
        .version = context::to_string(found->version),
        .notes = found->notes,
        .pub_date = found->pub_date,
        .download_url = entry->url,
        .signature = entry->signature,
        .headers = {},
        .pubkey = m_settings.pubkey,
        .install_mode = m_settings.install_mode,
        .program_arguments = m_program_arguments,
    });
}

UpdaterBuilder::UpdaterBuilder(const UpdaterApp& app) : m_app(app) {}

UpdaterBuilder& UpdaterBuilder::timeout(std::chrono::seconds timeout) {
    m_timeout = timeout;
    return *this;
}

UpdaterBuilder& UpdaterBuilder::stop_when(std::function<bool()> stop_requested) {
    m_stop_requested = std::move(stop_requested);
    return *this;
}

Result<Updater> UpdaterBuilder::build(HttpTransport& transport) && {
    const context::AppContext& context = m_app.app_context();
    auto settings = read_updater_settings(context.settings.plugins);
    if (!settings) return make_error(settings.error());
    return Updater(std::move(settings).value(), context.package.version, m_app.program_arguments(), transport,
                   m_timeout, m_stop_requested);
}

}  // namespace talvane::updates
