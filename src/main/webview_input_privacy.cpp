#include "main/webview_input_privacy.h"

#include <memory>
#include <utility>

#include "main/gtk_app_shell.h"
#include "policy/connection_recovery.h"
#include "policy/webview_hooks.h"
#include "shell/window_handle.h"

namespace talvane::app {
namespace {

policy::LoadFailure load_failure_of(bridge::MainLoadFailure failure) {
    switch (failure) {
        case bridge::MainLoadFailure::cancelled: return policy::LoadFailure::cancelled;
        case bridge::MainLoadFailure::interrupted_by_policy_change: return policy::LoadFailure::interrupted_by_policy_change;
        case bridge::MainLoadFailure::refused_by_guard: return policy::LoadFailure::refused_by_guard;
        case bridge::MainLoadFailure::failed: return policy::LoadFailure::failed;
    }
    return policy::LoadFailure::failed;
}

// The settings steps over the shell's window: each one a window operation that fails only when
// the window is gone.
class WindowInputPrivacySettings final : public policy::InputPrivacySettings {
public:
    explicit WindowInputPrivacySettings(shell::WindowHandle& window) : m_window(window) {}

    Status disable_default_context_menus() override { return m_window.set_context_menus_enabled(false); }
    Status disable_built_in_error_page() override { return m_window.set_error_page_enabled(false); }
    Status disable_general_autofill() override { return Status::success(); }
    Status disable_password_autosave() override { return Status::success(); }
    Status on_navigation_completed(std::function<void(std::optional<policy::LoadFailure>)> handler) override {
        return m_window.set_load_completed_hook(
            [handler = std::move(handler)](std::optional<bridge::MainLoadFailure> failure) {
                handler(failure ? std::optional<policy::LoadFailure>(load_failure_of(*failure)) : std::nullopt);
            });
    }

private:
    shell::WindowHandle& m_window;
};

}  // namespace

void apply_webview_input_privacy(shell::WindowHandle& window, const std::string& url, shell::NativeWebView&) {
    WindowInputPrivacySettings settings(window);
    const policy::MainWebViewPolicy policy = policy::main_webview_policy(std::make_shared<GtkAppShell>(window.running_app()));
    policy::apply_input_privacy_steps(settings, url, policy.host);
}

}  // namespace talvane::app
