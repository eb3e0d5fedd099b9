#pragma once
// What the unit tests of page commands share: the window a call comes from, the pages of the
// official sites it may show, and one line of text for what a command answers.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/page_command.h"
#include "context/sites.h"

namespace talvane::test_support {

// A calling window with a fixed label and page. It opens each channel it is asked for with
// `open_channel` (none without it) and keeps, for any thread, which ones and on which thread.
class FakeCallingWindow final : public CallingWindow {
public:
    using ChannelOpener = std::function<std::shared_ptr<PageChannel>(PageChannelId)>;
    struct OpenedChannel {
        std::uint64_t id = 0;
        std::thread::id thread;
    };

    FakeCallingWindow(std::string label, std::optional<std::string> url, ChannelOpener open_channel = {})
        : m_label(std::move(label)), m_url(std::move(url)), m_open_channel(std::move(open_channel)) {}
    std::string label() const override { return m_label; }
    std::optional<std::string> current_url() const override { return m_url; }
    std::shared_ptr<PageChannel> open_channel(PageChannelId channel) override {
        {
            const std::lock_guard lock(m_mutex);
            m_opened.push_back({channel.id, std::this_thread::get_id()});
        }
        return m_open_channel ? m_open_channel(channel) : nullptr;
    }

    // The channels asked for so far, in order.
    std::vector<OpenedChannel> opened() const {
        const std::lock_guard lock(m_mutex);
        return m_opened;
    }

private:
    std::string m_label;
    std::optional<std::string> m_url;
    ChannelOpener m_open_channel;
    mutable std::mutex m_mutex;
    std::vector<OpenedChannel> m_opened;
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
