#pragma once
// Channels back to the page. A page passes {"__talvaneChannel": id} as a command argument; the
// command receives a NativePageChannel bound to the calling web view and to the document that
// made the call. Each message becomes one script call in the page's main frame
// (channel_bytes_script / channel_json_script): bytes travel as base64 text, which the page turns
// back into an ArrayBuffer. The command bench measured this well above the custom scheme's
// throughput for large messages (the scheme hands the page an answer in small chunks, one event
// loop turn each), so there is no second fetch per message.
//
// Internal to the shell.

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/command_request.h"
#include "bridge/page_command.h"

namespace talvane::shell::detail {

class GtkWebViewWindow;

// What the command channel knows of one web view: the label of its window, the window, and which
// document it shows. Created and attached on the event-loop thread when the window is built.
class ViewLink {
public:
    ViewLink(std::string label, std::weak_ptr<GtkWebViewWindow> window) : m_label(std::move(label)), m_window(std::move(window)) {}
    ViewLink(const ViewLink&) = delete;
    ViewLink& operator=(const ViewLink&) = delete;

    // Any thread.
    const std::string& label() const noexcept { return m_label; }
    std::shared_ptr<GtkWebViewWindow> window() const { return m_window.lock(); }
    // Counts the documents the web view has committed; a channel belongs to one of them.
    std::uint64_t generation() const noexcept { return m_generation.load(); }
    bool gone() const noexcept { return m_gone.load(); }

    // Event-loop thread. The web view while it lives, null afterwards.
    WebKitWebView* view() const noexcept { return m_gone.load() ? nullptr : m_view; }

    // Connects to the web view's signals and hangs the link on it (link_of finds it again).
    static void attach(WebKitWebView* view, const std::shared_ptr<ViewLink>& link);
    // The link attached to `view`, or null.
    static std::shared_ptr<ViewLink> link_of(WebKitWebView* view);

private:
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);

    const std::string m_label;
    const std::weak_ptr<GtkWebViewWindow> m_window;
    WebKitWebView* m_view = nullptr;
    std::atomic<std::uint64_t> m_generation{1};
    std::atomic<bool> m_gone{false};
};

// The scripts of one channel waiting for the event loop. Sends from any thread keep their order,
// also against a send or the close made on the loop thread itself.
class ChannelOutbox : public std::enable_shared_from_this<ChannelOutbox> {
public:
    ChannelOutbox(std::shared_ptr<ViewLink> link, ChannelAddress address)
        : m_link(std::move(link)), m_address(std::move(address)) {}

    // False when the page can no longer receive it (the web view or its document has gone).
    bool post(std::string script);
    bool reachable() const;
    const ChannelAddress& address() const noexcept { return m_address; }

private:
    void flush();

    const std::shared_ptr<ViewLink> m_link;
    const ChannelAddress m_address;
    std::mutex m_mutex;
    std::deque<std::string> m_scripts;
    bool m_flush_queued = false;
};

class NativePageChannel final : public PageChannel {
public:
    NativePageChannel(std::shared_ptr<ViewLink> link, ChannelAddress address)
        : m_outbox(std::make_shared<ChannelOutbox>(std::move(link), std::move(address))) {}
    // The last holder lets go: the page is told the channel closed.
    ~NativePageChannel() override;
    NativePageChannel(const NativePageChannel&) = delete;
    NativePageChannel& operator=(const NativePageChannel&) = delete;

    bool send_bytes(std::vector<std::uint8_t> message) override;
    bool send_json(const nlohmann::json& message) override;

private:
    std::shared_ptr<ChannelOutbox> m_outbox;
};

}  // namespace talvane::shell::detail
