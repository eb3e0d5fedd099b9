#include "capture/pulse/pulse_audio_capture.h"

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/callback_boundary.h"
#include "capture/pulse/process_tree.h"
#include "capture/pulse/pulse_handles.h"
#include "capture/pulse/stream_mixer.h"

namespace talvane::capture::pulse {
namespace {

constexpr std::uint32_t kRate = 48'000;
constexpr std::uint8_t kChannels = 2;
constexpr std::size_t kFrameBytes = sizeof(float) * kChannels;
// How long a connection may take before the capture gives up: a server that accepts the socket
// but never answers must not keep the audio thread (and its session) forever.
constexpr pa_usec_t kConnectTimeout = 5 * PA_USEC_PER_SEC;

// What a listing of sink inputs tells us about one.
struct SinkInputFacts {
    std::uint32_t index = 0;
    std::uint32_t sink = 0;
    std::optional<std::uint32_t> process_id;
};

std::optional<std::uint32_t> parse_process_id(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::uint32_t pid = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, pid);
    if (error != std::errc() || stop != end || pid == 0) return std::nullopt;
    return pid;
}

bool wanted(const AudioTarget& target, const SinkInputFacts& input) {
    const bool in_tree = input.process_id && is_in_process_tree(*input.process_id, target.process_id);
    return target.include_tree ? in_tree : !in_tree;
}

class PulseAudioCapture final : public AudioCapture {
public:
    explicit PulseAudioCapture(const AudioTarget& target) : m_target(target) {}
    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    // Fixed order: every stream, then the context, under the loop's lock with their callbacks
    // cleared; then the loop's thread stops; then the last references go, the loop last.
    ~PulseAudioCapture() override {
        if (m_loop) {
            LoopLock lock(m_loop.get());
            for (auto& [index, input] : m_inputs) {
                detach(input.stream.get());
            }
            if (m_context) {
                pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
                pa_context_set_subscribe_callback(m_context.get(), nullptr, nullptr);
                pa_context_disconnect(m_context.get());
            }
        }
        if (m_loop) {
            pa_threaded_mainloop_stop(m_loop.get());
        }
        m_inputs.clear();
        m_context.reset();
        m_loop.reset();
    }

    Status start() {
        m_loop.reset(pa_threaded_mainloop_new());
        if (!m_loop) return make_error("no main loop");
        m_context = ContextRef(pa_context_new(pa_threaded_mainloop_get_api(m_loop.get()), "Talvane"));
        if (!m_context) return make_error("no context");
        pa_context_set_state_callback(m_context.get(), &on_context_state, this);
        if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return make_error("connect failed");
        }
        if (pa_threaded_mainloop_start(m_loop.get()) < 0) return make_error("main loop did not start");

        LoopLock lock(m_loop.get());
        pa_time_event* timer =
            pa_context_rttime_new(m_context.get(), pa_rtclock_now() + kConnectTimeout, &on_connect_timeout, this);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context.get());
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state) || m_connect_timed_out) {
                if (timer != nullptr) pa_threaded_mainloop_get_api(m_loop.get())->time_free(timer);
                return make_error("server refused or did not answer the connection");
            }
            pa_threaded_mainloop_wait(m_loop.get());
        }
        if (timer != nullptr) pa_threaded_mainloop_get_api(m_loop.get())->time_free(timer);
        pa_context_set_subscribe_callback(m_context.get(), &on_subscription, this);
        Status subscribed = run(Operation(
            pa_context_subscribe(m_context.get(), PA_SUBSCRIPTION_MASK_SINK_INPUT, &on_success, this)));
        if (!subscribed) return subscribed;
        return reconcile();
    }

    Result<std::size_t> next_packet_frames() override {
        {
            LoopLock lock(m_loop.get());
            if (pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) {
                return make_error("connection to the sound server lost");
            }
            if (m_dirty) {
                m_dirty = false;
                if (Status reconciled = reconcile(); !reconciled) return make_error(reconciled.error());
            }
            drain();
        }
        m_ready = m_mixer.ready_frames(std::chrono::steady_clock::now());
        return m_ready;
    }

    void wait_for_sound(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(m_signal_mutex);
        m_signal.wait_for(lock, timeout, [this] { return m_signalled; });
        m_signalled = false;
    }

    Result<std::size_t> read_packet(std::span<float> out) override {
        // Exactly what was announced: nothing is drained between the two calls.
        if (m_ready > out.size() / kChannels) return make_error("more sound than room");
        return m_mixer.read(out.first(m_ready * kChannels), std::chrono::steady_clock::now());
    }

private:
    struct Input {
        std::uint32_t sink = 0;
        StreamRef stream;
    };

    // Wakes the audio thread from wait_for_sound. Called on the loop's thread.
    void wake() {
        {
            std::lock_guard lock(m_signal_mutex);
            m_signalled = true;
        }
        m_signal.notify_one();
    }

    // Waits, with the loop's lock held, until the operation has finished.
    Status run(Operation operation) {
        if (!operation) return make_error("request refused");
        while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
            pa_threaded_mainloop_wait(m_loop.get());
        }
        if (pa_operation_get_state(operation.get()) != PA_OPERATION_DONE) return make_error("request cancelled");
        return Status::success();
    }

    static void detach(pa_stream* stream) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
    }

    void drop(std::uint32_t index) {
        const auto found = m_inputs.find(index);
        if (found == m_inputs.end()) return;
        detach(found->second.stream.get());
        m_inputs.erase(found);
        m_mixer.remove(index);
    }

    // With the loop's lock held: captures every wanted sink input, lets go of the others.
    Status reconcile() {
        m_listing.clear();
        m_listing_failed = false;
        Status listed = run(Operation(pa_context_get_sink_input_info_list(m_context.get(), &on_sink_input, this)));
        if (!listed || m_listing_failed) return make_error("could not list the sound streams");

        std::map<std::uint32_t, std::uint32_t> keep;  // sink input → sink
        for (const SinkInputFacts& input : m_listing) {
            if (wanted(m_target, input)) keep.emplace(input.index, input.sink);
        }
        std::vector<std::uint32_t> gone;
        for (const auto& [index, input] : m_inputs) {
            const auto kept = keep.find(index);
            const pa_stream_state_t state = pa_stream_get_state(input.stream.get());
            if (kept == keep.end() || kept->second != input.sink || !PA_STREAM_IS_GOOD(state)) gone.push_back(index);
        }
        for (std::uint32_t index : gone) drop(index);
        for (const auto& [index, sink] : keep) {
            if (m_inputs.contains(index)) continue;
            Status added = add(index, sink);
            if (!added) return added;
        }
        return Status::success();
    }

    Status add(std::uint32_t index, std::uint32_t sink) {
        m_monitor.clear();
        Status looked_up =
            run(Operation(pa_context_get_sink_info_by_index(m_context.get(), sink, &on_sink, this)));
        // A sink that went away meanwhile: its inputs go with it, and the next event says so.
        if (!looked_up || m_monitor.empty()) return Status::success();

        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
        StreamRef stream(pa_stream_new(m_context.get(), "Talvane source audio", &format, nullptr));
        if (!stream) return make_error("could not make a record stream");
        if (pa_stream_set_monitor_stream(stream.get(), index) < 0) return make_error("monitor refused");
        pa_stream_set_read_callback(stream.get(), &on_readable, this);
        pa_stream_set_state_callback(stream.get(), &on_stream_state, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = FRAGMENT_FRAMES * kFrameBytes;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream.get(), m_monitor.c_str(), &attributes, flags) < 0) {
            detach(stream.get());
            // The input may have gone between the listing and now; the next event settles it.
            return Status::success();
        }
        m_inputs.emplace(index, Input{sink, std::move(stream)});
        return Status::success();
    }

    // With the loop's lock held: moves what every stream has recorded into the mixer.
    void drain() {
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::uint32_t> failed;
        for (auto& [index, input] : m_inputs) {
            pa_stream* stream = input.stream.get();
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (!PA_STREAM_IS_GOOD(state)) {
                failed.push_back(index);
                continue;
            }
            if (state != PA_STREAM_READY) continue;
            for (;;) {
                const void* data = nullptr;
                std::size_t bytes = 0;
                if (pa_stream_peek(stream, &data, &bytes) < 0) {
                    failed.push_back(index);
                    break;
                }
                if (bytes == 0) break;
                m_mixer.push(index, static_cast<const float*>(data), bytes / kFrameBytes, now);
                pa_stream_drop(stream);
            }
        }
        for (std::uint32_t index : failed) drop(index);
    }

    // --- Callbacks, on the loop's thread with its lock held. None lets an exception out. -------

    static void on_context_state(pa_context*, void* self) noexcept {
        auto* me = static_cast<PulseAudioCapture*>(self);
        pa_threaded_mainloop_signal(me->m_loop.get(), 0);
        me->wake();
    }
    static void on_connect_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) noexcept {
        auto* me = static_cast<PulseAudioCapture*>(self);
        me->m_connect_timed_out = true;
        pa_threaded_mainloop_signal(me->m_loop.get(), 0);
    }
    static void on_success(pa_context*, int, void* self) noexcept {
        pa_threaded_mainloop_signal(static_cast<PulseAudioCapture*>(self)->m_loop.get(), 0);
    }
    static void on_subscription(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) noexcept {
        auto* me = static_cast<PulseAudioCapture*>(self);
        me->m_dirty = true;
        me->wake();
    }
    static void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* self) noexcept {
        auto* me = static_cast<PulseAudioCapture*>(self);
        if (eol < 0) {
            me->m_listing_failed = true;
        } else if (eol == 0 && info != nullptr) {
            me->m_listing_failed |= !run_at_callback_boundary("pulse sink-input listing", [&] {
                me->m_listing.push_back(SinkInputFacts{
                    info->index, info->sink,
                    parse_process_id(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))});
            });
        }
        pa_threaded_mainloop_signal(me->m_loop.get(), 0);
    }
    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* self) noexcept {
        auto* me = static_cast<PulseAudioCapture*>(self);
        if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
            if (!run_at_callback_boundary("pulse sink listing", [&] { me->m_monitor = info->monitor_source_name; })) {
                me->m_monitor.clear();
            }
        }
        pa_threaded_mainloop_signal(me->m_loop.get(), 0);
    }
    static void on_readable(pa_stream*, std::size_t, void* self) noexcept {
        static_cast<PulseAudioCapture*>(self)->wake();
    }
    static void on_stream_state(pa_stream*, void* self) noexcept {
        static_cast<PulseAudioCapture*>(self)->wake();
    }

    const AudioTarget m_target;
    Mainloop m_loop;
    ContextRef m_context;
    // Under the loop's lock.
    std::map<std::uint32_t, Input> m_inputs;  // by sink input index
    std::vector<SinkInputFacts> m_listing;
    bool m_listing_failed = false;
    std::string m_monitor;
    bool m_dirty = false;
    bool m_connect_timed_out = false;
    // The audio thread's alone.
    StreamMixer m_mixer;
    std::size_t m_ready = 0;
    // The auto-reset "sound may be ready" event.
    std::mutex m_signal_mutex;
    std::condition_variable m_signal;
    bool m_signalled = false;
};

}  // namespace

Result<std::unique_ptr<AudioCapture>> start_pulse_audio_capture(const AudioTarget& target) {
    auto capture = std::make_unique<PulseAudioCapture>(target);
    Status started = capture->start();
    if (!started) return make_error(started.error());
    return std::unique_ptr<AudioCapture>(std::move(capture));
}

}  // namespace talvane::capture::pulse
