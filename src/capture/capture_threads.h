#pragma once
// Starting the detached threads of screen capture: a control thread per session or thumbnail,
// later an audio thread per session with audio. Starting goes through a ThreadSpawner so that
// tests can keep the threads to join them, or refuse to create one.

#include <functional>
#include <string_view>

namespace talvane::capture {

// The full names of the threads. Linux keeps 15 bytes of a thread's name, so the audio thread
// shows up as "talvane-screen-" in ps and debuggers; the control thread's name fits.
inline constexpr std::string_view CONTROL_THREAD_NAME = "talvane-screen";
inline constexpr std::string_view AUDIO_THREAD_NAME = "talvane-screen-audio";

// Runs `body` on a new thread named `name` that nobody joins. False when the thread cannot be
// created; `body` has then been let go without running.
using ThreadSpawner = std::function<bool(std::string_view name, std::function<void()> body)>;

// The spawner of the program: a detached std::thread, named with pthread_setname_np.
bool spawn_detached_thread(std::string_view name, std::function<void()> body);

// Names the calling thread, cut to the 15 bytes Linux keeps.
void name_current_thread(std::string_view name);

}  // namespace talvane::capture
