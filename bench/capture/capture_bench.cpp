// Per-frame cost of a live share on X11: grab (MIT-SHM) + scale + JPEG encode + video packet, for
// a 1920 × 1080 monitor scaled to 1280 × 720 and to 854 × 480, next to encoding the already
// scaled image alone. Runs against $DISPLAY (bench/capture/run starts a private Xvfb): puts a
// full-screen picture up, keeps a small square changing so that damage keeps frames coming, and
// times the work of each frame on the capture thread. With `--then COMMAND` it runs COMMAND while
// the picture is still up (the run script measures ffmpeg's x11grab there).

#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_packets.h"
#include "capture/frame_scaling.h"
#include "capture/turbojpeg/turbojpeg_encoder.h"
#include "capture/x11/x11_capture.h"
#include "capture/x11/x11_source_enumerator.h"

namespace {

using namespace talvane::capture;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 400;

struct Figures {
    double median_ms = 0;
    double p99_ms = 0;
};

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Figures figures(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Thread CPU of the grab and of the scaling alone, frame by frame.
struct CpuSplit {
    std::vector<double> grab;
    std::vector<double> scale;
};

// Does what the frame handler does with a frame it takes, and times it.
class TimingSink final : public FrameSink {
public:
    TimingSink(JpegEncoder& encoder, FrameSize limits, std::vector<double>& samples, std::vector<double>& cpu_samples,
               CpuSplit& split, std::vector<std::uint8_t>& scaled, FrameSize& scaled_size, std::atomic<bool>& done)
        : m_encoder(encoder), m_limits(limits), m_samples(samples), m_cpu_samples(cpu_samples), m_split(split),
          m_scaled(scaled), m_scaled_size(scaled_size), m_done(done) {}

    talvane::Result<FrameVerdict> on_frame(CapturedFrame& frame) override {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        auto pixels = frame.pixels();
        if (!pixels) return talvane::make_error(pixels.error());
        const FrameSize source{frame.width(), frame.height()};
        const double cpu_grabbed = thread_cpu_ms();
        const FrameSize output = fit_frame_size(source.width, source.height, m_limits.width, m_limits.height);
        m_scaler.scale(*pixels, source, output, m_scaled);
        const double cpu_scaled = thread_cpu_ms();
        std::vector<std::uint8_t> packet{PACKET_VIDEO};
        if (!m_encoder.encode(ImageView{m_scaled.data(), output.width, output.height}, JPEG_QUALITY, packet)) {
            return talvane::make_error("encode failed");
        }
        m_samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        m_cpu_samples.push_back(thread_cpu_ms() - cpu_start);
        m_split.grab.push_back(cpu_grabbed - cpu_start);
        m_split.scale.push_back(cpu_scaled - cpu_grabbed);
        m_scaled_size = output;
        if (m_samples.size() >= static_cast<std::size_t>(kFrames)) {
            m_done.store(true);
            return FrameVerdict::halt;
        }
        return FrameVerdict::keep_capturing;
    }
    void on_item_closed() override { m_done.store(true); }

private:
    JpegEncoder& m_encoder;
    FrameSize m_limits;
    FrameScaler m_scaler;
    std::vector<double>& m_samples;
    std::vector<double>& m_cpu_samples;
    CpuSplit& m_split;
    std::vector<std::uint8_t>& m_scaled;
    FrameSize& m_scaled_size;
    std::atomic<bool>& m_done;
};

// A full-screen window with a photo-like picture (gradients and noisy patches), and a square in it
// that changes colour on every call of `change`.
class Picture {
public:
    Picture() : m_connection(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {0, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, m_width, m_height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(m_connection, m_window);
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, m_window, 0, nullptr);
        std::mt19937 random(42);
        std::vector<std::uint32_t> row(m_width);
        for (std::uint16_t y = 0; y < m_height; ++y) {
            for (std::uint16_t x = 0; x < m_width; ++x) {
                std::uint32_t r = x * 255u / m_width, g = y * 255u / m_height, b = ((x / 64 + y / 64) % 2) * 120u;
                if ((x / 128 + y / 96) % 3 == 0) {
                    const std::uint32_t noise = random() & 0x3f;
                    r = std::min(255u, r + noise);
                    g = std::min(255u, g + noise);
                }
                row[x] = (r << 16) | (g << 8) | b;
            }
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, m_width, 1, 0,
                          static_cast<std::int16_t>(y), 0, 24, m_width * 4,
                          reinterpret_cast<const std::uint8_t*>(row.data()));
        }
        sync();
    }
    ~Picture() { xcb_disconnect(m_connection); }

    void change() {
        const std::uint32_t colour = (++m_turn % 2 == 0) ? 0xff8000 : 0x0080ff;
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t square{100, 100, 64, 64};
        xcb_poly_fill_rectangle(m_connection, m_window, m_gc, 1, &square);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    unsigned m_turn = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Picture picture;
    x11::X11SourceEnumerator sources;
    x11::X11CaptureLayer layer;
    turbojpeg::TurboJpegEncoder encoder;
    auto screens = sources.list_screens();
    if (!screens || screens->empty()) {
        std::fprintf(stderr, "no screen to capture\n");
        return 1;
    }
    const CaptureTarget target{SourceKind::screen, screens->front().handle};
    std::printf("screen %ux%u, %d frames each\n", screens->front().width, screens->front().height, kFrames);

    for (const FrameSize limits : {FrameSize{1280, 720}, FrameSize{854, 480}}) {
        std::vector<double> samples;
        std::vector<double> cpu_samples;
        CpuSplit split;
        std::vector<std::uint8_t> scaled;
        FrameSize scaled_size;
        std::atomic<bool> done{false};
        auto capture = layer.start_capture(target, [&]() -> talvane::Result<std::unique_ptr<FrameSink>> {
            return std::unique_ptr<FrameSink>(new TimingSink(encoder, limits, samples, cpu_samples, split, scaled, scaled_size, done));
        });
        if (!capture) {
            std::fprintf(stderr, "capture did not start: %s\n", capture.error().c_str());
            return 1;
        }
        const auto give_up = Clock::now() + std::chrono::seconds(60);
        while (!done.load() && Clock::now() < give_up) picture.change();
        (*capture)->stop();
        capture->reset();
        if (samples.size() < 10) {
            std::fprintf(stderr, "too few frames\n");
            return 1;
        }
        const Figures whole = figures(samples);
        const Figures whole_cpu = figures(cpu_samples);

        std::vector<double> encode_only;
        std::size_t jpeg_bytes = 0;
        for (int i = 0; i < kFrames; ++i) {
            std::vector<std::uint8_t> jpeg;
            const auto start = Clock::now();
            if (!encoder.encode(ImageView{scaled.data(), scaled_size.width, scaled_size.height}, JPEG_QUALITY, jpeg)) return 1;
            encode_only.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            jpeg_bytes = jpeg.size();
        }
        const Figures encoding = figures(encode_only);
        std::printf("1920x1080 -> %ux%u: grab+scale+encode+packet median %.2f ms, p99 %.2f ms "
                    "(thread CPU median %.2f ms, p99 %.2f ms; %zu frames); "
                    "encode alone median %.2f ms, p99 %.2f ms; JPEG %zu bytes\n",
                    scaled_size.width, scaled_size.height, whole.median_ms, whole.p99_ms, whole_cpu.median_ms,
                    whole_cpu.p99_ms, samples.size(), encoding.median_ms, encoding.p99_ms, jpeg_bytes);
        std::printf("  thread CPU medians: grab %.2f ms, scale %.2f ms; whole frame / encode alone %.2f (CPU %.2f)\n",
                    figures(split.grab).median_ms, figures(split.scale).median_ms, whole.median_ms / encoding.median_ms,
                    whole_cpu.median_ms / encoding.median_ms);
        std::printf("frame-cpu-ms %ux%u %.3f\n", scaled_size.width, scaled_size.height, whole_cpu.median_ms);
    }
    std::fflush(stdout);
    if (argc >= 3 && std::string(argv[1]) == "--then") return std::system(argv[2]) == 0 ? 0 : 1;
    return 0;
}
