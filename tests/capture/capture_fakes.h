#pragma once
// Fakes of the capture platform for the capture tests: a clock the test drives, a desktop of
// screens and windows, a capture layer whose frames the test delivers, an encoder with chosen
// output sizes, a channel that records packets, and a spawner that keeps its threads to join.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/page_command.h"
#include "capture/capture_platform.h"
#include "capture/capture_threads.h"

namespace talvane::capture::testing {

using namespace std::chrono_literals;

// Bounds every wait of a test on another thread, so that a broken test fails instead of hanging.
// Never reached by a passing test.
inline constexpr auto kSafetyTimeout = 10s;

// Time moves only when the test advances it. Waiters are woken by advance(); settle() lets the
// test wait until the threads it expects have looked at the current time and gone to sleep.
class FakeClock final : public CaptureClock {
public:
    TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(m_now_ns.load())); }

    bool wait_until(Waitable& waitable, TimePoint deadline, const std::function<bool()>& ready) override {
        Waiter& me = enter(waitable);
        bool result = false;
        {
            std::unique_lock lock(waitable.mutex);
            for (;;) {
                if (ready()) {
                    result = true;
                    break;
                }
                const TimePoint seen = now();
                if (seen >= deadline) {
                    break;
                }
                me.observed.store(seen.time_since_epoch().count());
                // advance() notifies without the waiter's mutex; the short real wait is only the
                // backstop for a notification that came between the check and the wait.
                waitable.condition.wait_for(lock, 2ms);
            }
        }
        leave(me);
        return result;
    }

    void advance(std::chrono::nanoseconds step) {
        m_now_ns.fetch_add(step.count());
        std::lock_guard lock(m_mutex);
        for (Waiter& waiter : m_waiters) {
            waiter.waitable->condition.notify_all();
        }
    }

    // Waits until exactly `count` threads sleep in this clock having seen the current time, or
    // until `done` holds. False when neither came about within the safety time-out.
    bool settle(std::size_t count, const std::function<bool()>& done = [] { return false; }) {
        const auto give_up = std::chrono::steady_clock::now() + kSafetyTimeout;
        while (std::chrono::steady_clock::now() < give_up) {
            if (done()) return true;
            {
                std::lock_guard lock(m_mutex);
                const auto current = m_now_ns.load();
                std::size_t asleep = 0;
                for (const Waiter& waiter : m_waiters) {
                    asleep += waiter.observed.load() == current ? 1 : 0;
                }
                if (asleep == count && m_waiters.size() == count) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

private:
    struct Waiter {
        explicit Waiter(Waitable* w) : waitable(w) {}
        Waitable* waitable;
        std::atomic<std::int64_t> observed{-1};
    };

    Waiter& enter(Waitable& waitable) {
        std::lock_guard lock(m_mutex);
        return m_waiters.emplace_back(&waitable);
    }
    void leave(Waiter& me) {
        std::lock_guard lock(m_mutex);
        m_waiters.remove_if([&me](const Waiter& w) { return &w == &me; });
    }

    // Starts well away from zero, so that "one second before now" is an ordinary time.
    std::atomic<std::int64_t> m_now_ns{std::chrono::nanoseconds(1000s).count()};
    std::mutex m_mutex;
    std::list<Waiter> m_waiters;
};

// A desktop of screens and windows, as the test sets it up.
class FakeDesktop final : public SourceEnumerator {
public:
    Result<std::vector<ScreenFacts>> list_screens() override {
        ++listings;
        if (screens_fail) return make_error("no monitors");
        return screens;
    }
    Result<std::vector<WindowFacts>> list_windows() override {
        if (windows_throw) throw std::runtime_error("enumeration blew up");
        if (windows_fail) return make_error("no windows");
        return windows;
    }
    std::optional<std::string> read_screen_identity(std::uint64_t handle) override {
        for (const ScreenFacts& screen : screens) {
            if (screen.handle == handle && !screen.identity.empty()) return screen.identity;
        }
        return std::nullopt;
    }
    std::optional<WindowFacts> read_window(std::uint64_t handle) override {
        for (const WindowFacts& window : windows) {
            if (window.handle == handle) return window;
        }
        return std::nullopt;
    }

    WindowFacts* window(std::uint64_t handle) {
        for (WindowFacts& w : windows) {
            if (w.handle == handle) return &w;
        }
        return nullptr;
    }

    std::vector<ScreenFacts> screens;
    std::vector<WindowFacts> windows;
    bool screens_fail = false;
    bool windows_fail = false;
    bool windows_throw = false;
    int listings = 0;
};

inline ScreenFacts screen(std::uint64_t handle, std::string identity, std::optional<std::string> friendly,
                          std::uint32_t width = 1920, std::uint32_t height = 1080) {
    return ScreenFacts{handle, std::move(identity), std::move(friendly), width, height};
}

// A window that qualifies for the list unless the test changes it.
inline WindowFacts window(std::uint64_t handle, std::optional<std::string> title, std::uint32_t pid = 4242) {
    WindowFacts facts;
    facts.handle = handle;
    facts.title = std::move(title);
    facts.process_id = pid;
    facts.visible = true;
    facts.has_client_area = true;
    facts.width = 800;
    facts.height = 600;
    return facts;
}

// A frame of the chosen size; its pixels are a buffer the test fills (or a read error).
class FakeFrame final : public CapturedFrame {
public:
    FakeFrame(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {
        // One row serves every row (pitch 0), so that even 16384 by 16384 costs one row.
        m_pixels.assign(static_cast<std::size_t>(width) * 4, 0x7F);
    }
    FakeFrame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels, std::size_t pitch)
        : m_width(width), m_height(height), m_pixels(std::move(pixels)), m_pitch(pitch) {}

    std::uint32_t width() const override { return m_width; }
    std::uint32_t height() const override { return m_height; }
    Result<FramePixels> pixels() override {
        ++pixel_reads;
        if (unreadable) return make_error("mapping failed");
        return FramePixels{m_pixels.data(), m_pitch};
    }

    int pixel_reads = 0;
    bool unreadable = false;

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::vector<std::uint8_t> m_pixels;
    std::size_t m_pitch = 0;
};

// Answers a JPEG of a chosen length (start and end markers around filler) and keeps the last image.
class FakeEncoder final : public JpegEncoder {
public:
    Status encode(const ImageView& image, int quality, std::vector<std::uint8_t>& out) override {
        std::lock_guard lock(m_mutex);
        last_pixels.assign(image.bgrx, image.bgrx + static_cast<std::size_t>(image.width) * image.height * 4);
        return answer(image.width, image.height, quality, out);
    }
    // Has the whole image written, in one band, as the real encoder has it written band by band.
    Status encode_yuv420_rows(std::uint32_t width, std::uint32_t height, Yuv420Rows& rows, int quality,
                              std::vector<std::uint8_t>& out) override {
        std::lock_guard lock(m_mutex);
        const std::uint32_t pairs_across = (width + 1) / 2;
        const std::uint32_t pairs_down = (height + 1) / 2;
        std::vector<std::uint8_t> luma(std::size_t{pairs_across} * 2 * pairs_down * 2);
        std::vector<std::uint8_t> cb(std::size_t{pairs_across} * pairs_down);
        std::vector<std::uint8_t> cr(cb.size());
        rows.write(0, pairs_down, Yuv420Band{luma.data(), cb.data(), cr.data(), pairs_across * 2, pairs_across});
        return answer(width, height, quality, out);
    }

    std::size_t output_bytes = 1000;
    bool fail = false;
    int encodings = 0;
    std::uint32_t last_width = 0;
    std::uint32_t last_height = 0;
    int last_quality = 0;
    std::vector<std::uint8_t> last_pixels;

private:
    // Counts the encoding and writes the answer; called with m_mutex held.
    Status answer(std::uint32_t width, std::uint32_t height, int quality, std::vector<std::uint8_t>& out) {
        ++encodings;
        last_width = width;
        last_height = height;
        last_quality = quality;
        if (fail) return make_error("encoder failed");
        const std::size_t length = output_bytes;
        const std::size_t start = out.size();
        out.resize(start + length, 0x55);
        out[start] = 0xFF;
        out[start + 1] = 0xD8;
        out[start + length - 2] = 0xFF;
        out[start + length - 1] = 0xD9;
        return Status::success();
    }

    std::mutex m_mutex;
};

// Records every packet; can be told to refuse sends as a page that has gone away.
class FakeChannel final : public PageChannel {
public:
    bool send_bytes(std::vector<std::uint8_t> message) override {
        {
            std::lock_guard lock(m_mutex);
            m_packets.push_back(std::move(message));
        }
        m_changed.notify_all();
        return !refuse.load();
    }
    bool send_json(const nlohmann::json&) override { return !refuse.load(); }

    std::vector<std::vector<std::uint8_t>> packets() {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }
    // The status packets' JSON texts, in order.
    std::vector<std::string> statuses() {
        std::vector<std::string> texts;
        for (const auto& packet : packets()) {
            if (!packet.empty() && packet[0] == 3) texts.emplace_back(packet.begin() + 1, packet.end());
        }
        return texts;
    }
    bool wait_for_packets(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kSafetyTimeout, [&] { return m_packets.size() >= count; });
    }

    std::atomic<bool> refuse{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::uint8_t>> m_packets;
};

inline std::string status_json(std::string_view kind, std::string_view message) {
    return "{\"kind\":\"" + std::string(kind) + "\",\"message\":\"" + std::string(message) + "\"}";
}

// One capture of the fake layer. The test plays the capture thread: it delivers frames and closes
// the item; the handler lock is held around both, as the real layer does.
struct FakeCapture {
    CaptureTarget target;
    std::mutex handler_lock;
    std::unique_ptr<FrameSink> sink;  // under handler_lock; released with the control
    std::atomic<bool> ended{false};
    std::atomic<int> stops{0};

    Result<FrameVerdict> deliver(CapturedFrame& frame) {
        std::lock_guard lock(handler_lock);
        if (ended.load() || sink == nullptr) return FrameVerdict::halt;
        Result<FrameVerdict> verdict = sink->on_frame(frame);
        if (!verdict || *verdict == FrameVerdict::halt) ended.store(true);
        return verdict;
    }
    void close_item() {
        ended.store(true);
        std::lock_guard lock(handler_lock);
        if (sink != nullptr) sink->on_item_closed();
    }
};

class FakeCaptureLayer final : public CaptureLayer {
public:
    Result<std::unique_ptr<CaptureControl>> start_capture(const CaptureTarget& target,
                                                          FrameSinkFactory make_sink) override {
        if (fail_start.load()) return make_error("capture refused");
        auto capture = std::make_shared<FakeCapture>();
        capture->target = target;
        Result<std::unique_ptr<FrameSink>> sink = make_sink();
        if (!sink) return make_error(sink.error());
        capture->sink = std::move(sink).value();
        {
            std::lock_guard lock(m_mutex);
            m_captures.push_back(capture);
        }
        m_changed.notify_all();
        return std::unique_ptr<CaptureControl>(std::make_unique<Control>(capture));
    }

    // The n-th capture started (1-based), once it has started.
    std::shared_ptr<FakeCapture> capture(std::size_t n) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kSafetyTimeout, [&] { return m_captures.size() >= n; })) return nullptr;
        return m_captures[n - 1];
    }
    std::size_t started() {
        std::lock_guard lock(m_mutex);
        return m_captures.size();
    }

    std::atomic<bool> fail_start{false};

private:
    class Control final : public CaptureControl {
    public:
        explicit Control(std::shared_ptr<FakeCapture> capture) : m_capture(std::move(capture)) {}
        ~Control() override {
            std::lock_guard lock(m_capture->handler_lock);
            m_capture->sink.reset();
        }
        bool has_ended() const override { return m_capture->ended.load(); }
        void stop() override {
            m_capture->stops.fetch_add(1);
            m_capture->ended.store(true);
        }

    private:
        std::shared_ptr<FakeCapture> m_capture;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<FakeCapture>> m_captures;
};

// Starts real named threads but keeps them, so the test can end them and join them. Can refuse to
// create a thread, or throw as a spawner that fails unexpectedly.
class JoiningSpawner {
public:
    ~JoiningSpawner() { join_all(); }

    ThreadSpawner spawner() {
        return [this](std::string_view name, std::function<void()> body) {
            if (refuse.load()) return false;
            if (explode.load()) throw std::runtime_error("spawner blew up");
            std::lock_guard lock(m_mutex);
            names.emplace_back(name);
            m_running.fetch_add(1);
            m_threads.emplace_back([this, name = std::string(name), body = std::move(body)] {
                name_current_thread(name);
                body();
                m_running.fetch_sub(1);
            });
            return true;
        };
    }

    int running() const { return m_running.load(); }

    void join_all() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& thread : threads) thread.join();
    }

    std::atomic<bool> refuse{false};
    std::atomic<bool> explode{false};
    std::vector<std::string> names;

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_running{0};
};

}  // namespace talvane::capture::testing
