#pragma once
// Recording stand-ins for the taskbar adapter and the event loop. Every call goes to one shared
// log, so a test sees what the toolbar asked for and in which order.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/page_command.h"
#include "taskbar/taskbar.h"
#include "taskbar/voice_state.h"
#include "taskbar/voice_toolbar.h"

namespace talvane::taskbar::testing {

using Log = std::vector<std::string>;

inline std::string describe(const VoiceButtons& buttons) {
    static constexpr const char* kIcons[] = {"leave", "mic", "mic_muted", "headphones", "deafened"};
    std::string text;
    for (const VoiceButton& button : buttons) {
        if (!text.empty()) text += " | ";
        text += std::to_string(button.id) + " " + std::string(button.tooltip) + " " +
                kIcons[static_cast<int>(button.icon)] +
                (button.visibility == VoiceButtonVisibility::hidden ? " hidden" : " shown");
    }
    return text;
}

class FakeTaskbar final : public Taskbar {
public:
    explicit FakeTaskbar(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    ~FakeTaskbar() override { m_log->push_back("taskbar released"); }

    Status add_buttons(const VoiceButtons& buttons) override {
        m_log->push_back("add " + describe(buttons));
        if (!*entry_exists) return make_error("the window has no taskbar entry");
        return Status::success();
    }
    Status update_buttons(const VoiceButtons& buttons) override {
        m_log->push_back("update " + describe(buttons));
        if (*update_fails) return make_error("update refused");
        return Status::success();
    }

    // Shared with the host, so a test can change them after the taskbar has gone into the toolbar.
    std::shared_ptr<bool> entry_exists = std::make_shared<bool>(true);
    std::shared_ptr<bool> update_fails = std::make_shared<bool>(false);

private:
    std::shared_ptr<Log> m_log;
};

class FakeTaskbarHost final : public TaskbarHost {
public:
    Result<std::unique_ptr<Taskbar>> open_taskbar(bridge::ShellWindow& window) override {
        log->push_back("open_taskbar " + window.label());
        if (open_error) return make_error(*open_error);
        auto taskbar = std::make_unique<FakeTaskbar>(log);
        taskbar->entry_exists = entry_exists;
        taskbar->update_fails = update_fails;
        return std::unique_ptr<Taskbar>(std::move(taskbar));
    }
    bool install_voice_toolbar(bridge::ShellWindow& window, std::unique_ptr<VoiceToolbar> toolbar) override {
        log->push_back("install_voice_toolbar " + window.label());
        if (install_fails) return false;
        hooked = std::move(toolbar);
        return true;
    }
    void post_voice_toolbar_update(const CallingWindow& window) override {
        log->push_back("post_voice_toolbar_update " + window.label());
    }

    // What the adapter's hook does with a message of the window.
    MessageDisposition deliver(const ToolbarMessage& message) { return handle_voice_toolbar_message(hooked, message); }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::optional<std::string> open_error;
    bool install_fails = false;
    std::shared_ptr<bool> entry_exists = std::make_shared<bool>(true);
    std::shared_ptr<bool> update_fails = std::make_shared<bool>(false);
    std::unique_ptr<VoiceToolbar> hooked;
};

// Runs each task at once, as the shell does for a caller on the event-loop thread, or refuses
// every hand-over, as it does once its loop has gone.
class FakeEventLoop final : public EventLoop {
public:
    explicit FakeEventLoop(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    Status run_on_event_loop(std::function<void()> task) override {
        m_log->push_back("run_on_event_loop");
        if (gone) return make_error("the event loop is not running");
        task();
        return Status::success();
    }
    bool gone = false;

private:
    std::shared_ptr<Log> m_log;
};

}  // namespace talvane::taskbar::testing
