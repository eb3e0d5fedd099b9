#include "taskbar/voice_toolbar.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/callback_boundary.h"
#include "bridge/url_trust.h"
#include "bridge/window_tray.h"
#include "taskbar/voice_buttons.h"
#include "taskbar/voice_state.h"
#include "url/url.h"

namespace talvane::taskbar {

namespace {
constexpr std::string_view kVoiceActionScriptHead = "window.dispatchEvent(new CustomEvent('mevoke:voice-action',{detail:'";
constexpr std::string_view kVoiceActionScriptTail = "'}))";
}  // namespace

VoiceToolbar::VoiceToolbar(std::shared_ptr<bridge::AppShell> app, std::unique_ptr<Taskbar> taskbar)
    : m_app(std::move(app)), m_taskbar(std::move(taskbar)) {}

Status VoiceToolbar::update_voice_buttons() {
    const VoiceButtons buttons = build_voice_buttons(VOICE_STATE);
    if (m_buttons_added) {
        return m_taskbar->update_buttons(buttons);
    }
    Status added = m_taskbar->add_buttons(buttons);
    if (added) {
        m_buttons_added = true;
    }
    return added;
}

MessageDisposition VoiceToolbar::handle(const ToolbarMessage& message) {
    return std::visit(
        [this](const auto& m) {
            using Message = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<Message, DockEntryCreated>) {
                // A new taskbar entry has none of the buttons added to the old one.
                m_buttons_added = false;
                (void)update_voice_buttons();
            } else if constexpr (std::is_same_v<Message, UpdateVoiceControls>) {
                (void)update_voice_buttons();
            } else if constexpr (std::is_same_v<Message, VoiceButtonClicked>) {
                // Hidden buttons cannot be clicked; a click that still arrives is not ours.
                if ((VOICE_STATE & VOICE_CONNECTED) != 0) {
                    if (std::optional<std::string_view> action = voice_action_for(m.id)) {
                        on_click(*action);
                        return MessageDisposition::handled;
                    }
                }
            }
            return MessageDisposition::default_processing;
        },
        message);
}

void VoiceToolbar::on_click(std::string_view action) {
    std::shared_ptr<bridge::ShellWindow> window = m_app->get_webview_window(kMainWindowLabel);
    if (!window) {
        return;
    }
    if (!is_official_url_result(window->url())) {
        return;
    }
    (void)window->eval(voice_action_script(action));
}

MessageDisposition handle_voice_toolbar_message(std::unique_ptr<VoiceToolbar>& toolbar,
                                               const ToolbarMessage& message) noexcept {
    if (!toolbar) {
        return MessageDisposition::default_processing;
    }
    if (std::holds_alternative<WindowDestroyed>(message)) {
        toolbar.reset();
        return MessageDisposition::default_processing;
    }
    // Only an allocation can throw here; the message then goes on as if unseen.
    return run_at_callback_boundary("voice toolbar message", MessageDisposition::default_processing,
                                    [&] { return toolbar->handle(message); });
}

bool is_official_url_result(const Result<std::string>& url) {
    if (!url) {
        return false;
    }
    const std::optional<url::Url> parsed = url::Url::parse(*url);
    return parsed && is_official_site_url(*parsed);
}

std::string voice_action_script(std::string_view action) {
    std::string script(kVoiceActionScriptHead);
    script += action;
    script += kVoiceActionScriptTail;
    return script;
}

}  // namespace talvane::taskbar
