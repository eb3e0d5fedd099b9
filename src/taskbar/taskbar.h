#pragma once
// The platform side of the taskbar voice toolbar: the button records the toolbar hands to the
// window's taskbar entry, the messages the entry hands back, and the two interfaces an adapter
// implements. The Linux adapter (the dock entry's quicklist) lives in its own folder; tests use
// fakes. Free of any toolkit header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "bridge/app_shell.h"
#include "bridge/page_command.h"

namespace talvane::taskbar {

class VoiceToolbar;

// The five pictures of the voice buttons. The adapter owns the pixels and draws every button at
// VOICE_ICON_SIZE square.
enum class VoiceIcon { leave, mic, mic_muted, headphones, deafened };
inline constexpr int VOICE_ICON_SIZE = 20;

// Whether a button stands in the dock entry's quicklist; the three buttons always carry the same
// one. The values are the toolbar's own flag bits.
enum class VoiceButtonVisibility : std::uint32_t {
    shown = 0x2,  // visible and clickable
    hidden = 0x8,
};

// One button as the taskbar shows it. The tooltip refers to a constant of the button table.
struct VoiceButton {
    std::uint32_t id = 0;
    std::string_view tooltip;
    VoiceIcon icon = VoiceIcon::leave;
    VoiceButtonVisibility visibility = VoiceButtonVisibility::hidden;
    friend bool operator==(const VoiceButton&, const VoiceButton&) = default;
};

inline constexpr std::size_t VOICE_BUTTON_COUNT = 3;
using VoiceButtons = std::array<VoiceButton, VOICE_BUTTON_COUNT>;

// The taskbar entry of one window. Owned by the toolbar; event-loop thread only.
class Taskbar {
public:
    virtual ~Taskbar() = default;
    // Puts the three buttons on the entry. Fails while the window has no entry yet.
    virtual Status add_buttons(const VoiceButtons& buttons) = 0;
    // Redraws buttons added earlier.
    virtual Status update_buttons(const VoiceButtons& buttons) = 0;
};

// --- Messages the window's taskbar entry hands to the toolbar ------------------------------------

// The window is going away; the toolbar is released with it.
struct WindowDestroyed {};
// The window's dock entry appeared, or appeared again (the dock restarted): buttons added before
// are gone.
struct DockEntryCreated {};
// Posted by set_voice_controls: the voice state has changed.
struct UpdateVoiceControls {};
// A click on the button with this command id.
struct VoiceButtonClicked {
    std::uint32_t id = 0;
};
// Anything else the window receives.
struct OtherMessage {};

using ToolbarMessage = std::variant<WindowDestroyed, DockEntryCreated, UpdateVoiceControls, VoiceButtonClicked,
                                    OtherMessage>;

// What the adapter does with a message after the toolbar has seen it.
enum class MessageDisposition {
    handled,             // taken; nothing else sees it
    default_processing,  // the window's own handling runs as if the toolbar were not there
};

// --- What attaching and posting need of the platform --------------------------------------------

class TaskbarHost {
public:
    virtual ~TaskbarHost() = default;

    // Event-loop thread. The taskbar entry of `window` with the five icons ready; fails with the
    // adapter's text when the window has no native window or an icon cannot be made, leaving
    // nothing behind.
    virtual Result<std::unique_ptr<Taskbar>> open_taskbar(bridge::ShellWindow& window) = 0;

    // Event-loop thread. From now on hands every message of `window` to
    // handle_voice_toolbar_message with `toolbar`, and keeps the toolbar until that procedure has
    // released it on WindowDestroyed; then the hook goes too. False when the hook cannot be
    // installed; the toolbar is then released.
    virtual bool install_voice_toolbar(bridge::ShellWindow& window, std::unique_ptr<VoiceToolbar> toolbar) = 0;

    // Event-loop thread. Queues UpdateVoiceControls behind the window's pending messages. A
    // window without a toolbar ignores it; every failure is dropped without output.
    virtual void post_voice_toolbar_update(const CallingWindow& window) = 0;
};

}  // namespace talvane::taskbar
