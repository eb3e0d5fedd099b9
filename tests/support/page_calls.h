#pragma once
// What the unit tests of page commands share: the window a call comes from, the pages of the
// official sites it may show, and one line of text for what a command answers.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "bridge/page_command.h"
#include "context/sites.h"

namespace talvane::test_support {

// A calling window with a fixed label and page; it opens no channels.
class FakeCallingWindow final : public CallingWindow {
public:
    FakeCallingWindow(std::string label, std::optional<std::string> url)
        : m_label(std::move(label)), m_url(std::move(url)) {}
    std::string label() const override { return m_label; }
    std::optional<std::string> current_url() const override { return m_url; }
    std::shared_ptr<PageChannel> open_channel(PageChannelId) override { return nullptr; }

private:
    std::string m_label;
    std::optional<std::string> m_url;
};

// The page at `path` ("/channels/1") of site A or site B.
inline std::string site_a(std::string_view path) {
    return "https://" + std::string(context::kSiteAHost) + std::string(path);
}
inline std::string site_b(std::string_view path) {
    return "https://" + std::string(context::kSiteBHost) + std::string(path);
}

// "json <value>", "error <message>" or "bytes".
inline std::string describe(const PageAnswer& answer) {
    if (const auto* json = std::get_if<JsonAnswer>(&answer)) return "json " + json->value.dump();
    if (const auto* error = std::get_if<ErrorAnswer>(&answer)) return "error " + error->message;
    return "bytes";
}

}  // namespace talvane::test_support
