#include "shell/page_channel.h"

#include <utility>

#include "shell/event_loop.h"
#include "shell/webkit_compat.h"

namespace talvane::shell::detail {
namespace {

constexpr const char* kLinkKey = "talvane-view-link";

// The signal handlers own a weak reference each; GLib frees it when the handler goes.
void free_weak_link(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ViewLink>*>(data); }
void free_shared_link(gpointer data) { delete static_cast<std::shared_ptr<ViewLink>*>(data); }

}  // namespace

void ViewLink::attach(WebKitWebView* view, const std::shared_ptr<ViewLink>& link) {
    link->m_view = view;
    g_object_set_data_full(G_OBJECT(view), kLinkKey, new std::shared_ptr<ViewLink>(link), free_shared_link);
    g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new std::weak_ptr<ViewLink>(link),
                          free_weak_link, GConnectFlags(0));
    g_signal_connect_data(view, "destroy", G_CALLBACK(on_destroy), new std::weak_ptr<ViewLink>(link), free_weak_link,
                          GConnectFlags(0));
}

std::shared_ptr<ViewLink> ViewLink::link_of(WebKitWebView* view) {
    auto* link = static_cast<std::shared_ptr<ViewLink>*>(g_object_get_data(G_OBJECT(view), kLinkKey));
    return link != nullptr ? *link : nullptr;
}

void ViewLink::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    // A new document: the channels of the old one stop here.
    if (std::shared_ptr<ViewLink> link = static_cast<std::weak_ptr<ViewLink>*>(data)->lock()) {
        link->m_generation.fetch_add(1);
    }
}

void ViewLink::on_destroy(GtkWidget*, gpointer data) {
    if (std::shared_ptr<ViewLink> link = static_cast<std::weak_ptr<ViewLink>*>(data)->lock()) {
        link->m_gone.store(true);
        link->m_view = nullptr;
    }
}

bool ChannelOutbox::reachable() const {
    return !m_link->gone() && channel_reaches(m_address, m_link->generation());
}

bool ChannelOutbox::post(std::string script) {
    if (!reachable()) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_scripts.push_back(std::move(script));
        if (m_flush_queued) {
            return true;
        }
        m_flush_queued = true;
    }
    Status queued = run_on_event_loop([outbox = shared_from_this()] { outbox->flush(); });
    if (!queued) {
        std::lock_guard lock(m_mutex);
        m_scripts.clear();
        m_flush_queued = false;
        return false;
    }
    return true;
}

// Event-loop thread.
void ChannelOutbox::flush() {
    std::deque<std::string> scripts;
    {
        std::lock_guard lock(m_mutex);
        scripts.swap(m_scripts);
        m_flush_queued = false;
    }
    WebKitWebView* view = m_link->view();
    if (view == nullptr || !reachable()) {
        return;
    }
    for (const std::string& script : scripts) {
        evaluate_script(view, script);
    }
}

NativePageChannel::~NativePageChannel() {
    const ChannelAddress& address = m_outbox->address();
    (void)m_outbox->post(channel_close_script(address.document, address.channel));
}

bool NativePageChannel::send_bytes(std::vector<std::uint8_t> message) {
    if (!m_outbox->reachable()) {
        return false;
    }
    const ChannelAddress& address = m_outbox->address();
    // Encoded on the sender's thread, so the event loop only hands the text on.
    return m_outbox->post(channel_bytes_script(address.document, address.channel, message));
}

bool NativePageChannel::send_json(const nlohmann::json& message) {
    if (!m_outbox->reachable()) {
        return false;
    }
    const ChannelAddress& address = m_outbox->address();
    return m_outbox->post(channel_json_script(address.document, address.channel, message));
}

}  // namespace talvane::shell::detail
