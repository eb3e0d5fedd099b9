// Per-frame cost of a live share on X11: grab (MIT-SHM) + scale + JPEG encode + video packet, for
// a 1920 × 1080 monitor scaled to 1280 × 720 and to 854 × 480, next to encoding the scaled image
// alone. Four paths take turns in one run: the program's (scaling straight into YCbCr 4:2:0, a
// band of 16 rows at a time, each band encoded while it is in the cache), the path before it
// (scaling into whole planes that TurboJPEG's tjCompressFromYUVPlanes encodes), the one before that
// (scaling to BGRA for TurboJPEG to convert), and only reading the source rows a scale samples;
// encoding alone takes turns with them, and also alternates with the program's path frame by frame
// in rounds of their own, so that both meet the same conditions. Runs against $DISPLAY
// (bench/capture/run starts a private Xvfb): puts a full-screen picture up, keeps a small square
// changing so that damage keeps frames coming, and times the work of each frame on the capture
// thread. With `--peer COMMAND` it then takes turns between the program's path and COMMAND, run by
// /bin/sh with a number of frames as $1 (the run script's ffmpeg x11grab, told to take that many),
// and prints the peer's CPU for a frame against the program's path's in each turn.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
// Frames a path takes before the next path has its turn.
constexpr int kRoundFrames = 50;

// Median and the range between the 5th and the 95th percentile.
struct Figures {
    double median_ms = 0;
    double low_ms = 0;
    double high_ms = 0;
};

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Figures figures(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](std::size_t percent) { return samples[std::min(samples.size() - 1, samples.size() * percent / 100)]; };
    return {at(50), at(5), at(95)};
}

// The program's path (a band at a time), the two before it (whole YCbCr 4:2:0 planes; BGRA), as
// the floor of any scaling only reading the source rows a scale reads (every 64-byte line), and
// encoding the image the BGRA path last scaled, alone: the figure the program's path is held
// against, taken on the capture thread as each frame arrives, like the paths' own. The last
// alternates the program's path and encoding alone from frame to frame.
enum class FramePath { yuv420_bands, yuv420_planes, bgra, source_read, encode_alone, bands_then_alone };
constexpr FramePath kPaths[] = {FramePath::yuv420_bands, FramePath::yuv420_planes, FramePath::bgra,
                                FramePath::source_read, FramePath::encode_alone, FramePath::bands_then_alone};
constexpr int kPathCount = 6;

struct CompressorDestroy {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};

// The encoding of the path before: TurboJPEG's own, from whole planes, into a buffer kept from
// call to call. Appends the JPEG to `out`.
bool library_encode_planes(const Yuv420View& image, std::vector<std::uint8_t>& out) {
    thread_local std::unique_ptr<void, CompressorDestroy> handle(tjInitCompress());
    thread_local std::vector<unsigned char> buffer;
    buffer.resize(tjBufSize(static_cast<int>(image.width), static_cast<int>(image.height), TJSAMP_420));
    unsigned char* data = buffer.data();
    unsigned long size = buffer.size();
    const unsigned char* planes[] = {image.luma, image.cb, image.cr};
    const int strides[] = {static_cast<int>(image.luma_stride), static_cast<int>(image.chroma_stride),
                           static_cast<int>(image.chroma_stride)};
    if (tjCompressFromYUVPlanes(handle.get(), planes, static_cast<int>(image.width), strides,
                                static_cast<int>(image.height), TJSAMP_420, &data, &size, JPEG_QUALITY,
                                TJFLAG_NOREALLOC) != 0) {
        return false;
    }
    out.insert(out.end(), data, data + size);
    return true;
}

// Thread CPU and wall time of each frame, whole and in parts.
struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> grab_cpu;
    std::vector<double> scale_cpu;
    // Encoding alone, in the rounds that alternate it with the program's path, and each frame of
    // the program's path over the encoding alone right after it.
    std::vector<double> alone_cpu;
    std::vector<double> pair_ratios;

    void append(const Samples& other) {
        wall.insert(wall.end(), other.wall.begin(), other.wall.end());
        cpu.insert(cpu.end(), other.cpu.begin(), other.cpu.end());
        grab_cpu.insert(grab_cpu.end(), other.grab_cpu.begin(), other.grab_cpu.end());
        scale_cpu.insert(scale_cpu.end(), other.scale_cpu.begin(), other.scale_cpu.end());
        alone_cpu.insert(alone_cpu.end(), other.alone_cpu.begin(), other.alone_cpu.end());
        pair_ratios.insert(pair_ratios.end(), other.pair_ratios.begin(), other.pair_ratios.end());
    }
};

// What every path leaves behind for the encode-alone figures.
struct Scaled {
    FrameSize size;
    std::vector<std::uint8_t> bgra;
    Yuv420Planes planes;
};

// Sums every 64-bit word at the start of each 64-byte line of the source rows that output rows
// read, so that the compiler cannot drop the reads.
std::uint64_t read_source_rows(const FramePixels& pixels, FrameSize source, FrameSize output) {
    std::uint64_t sum = 0;
    const std::size_t row_bytes = std::size_t{source.width} * 4;
    for (std::uint64_t y = 0; y < output.height; ++y) {
        const std::uint8_t* row = pixels.data + static_cast<std::size_t>(y * source.height / output.height) * pixels.row_pitch;
        for (std::size_t x = 0; x + 8 <= row_bytes; x += 64) {
            std::uint64_t word = 0;
            std::memcpy(&word, row + x, 8);
            sum += word;
        }
    }
    return sum;
}

// Thread CPU of encoding alone, from the scaled image and planes the paths left behind, and from
// mid-grey planes of the same size: the transform and quantisation with next to no Huffman coding,
// so that the difference to the picture's planes is mostly the latter.
struct EncodingAlone {
    std::vector<double> rgb;
    std::vector<double> planes;
    std::vector<double> flat;
    std::size_t jpeg_bytes = 0;

    bool run(JpegEncoder& encoder, const Scaled& scaled, int count) {
        Yuv420Planes grey = scaled.planes;
        std::fill(grey.luma.begin(), grey.luma.end(), 128);
        std::fill(grey.cb.begin(), grey.cb.end(), 128);
        std::fill(grey.cr.begin(), grey.cr.end(), 128);
        const auto time = [](std::vector<double>& samples, const auto& encode) {
            const double start = thread_cpu_ms();
            const bool encoded = encode();
            samples.push_back(thread_cpu_ms() - start);
            return encoded;
        };
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> jpeg;
            const ImageView image{scaled.bgra.data(), scaled.size.width, scaled.size.height};
            if (!time(rgb, [&] { return bool(encoder.encode(image, JPEG_QUALITY, jpeg)); })) return false;
            jpeg_bytes = jpeg.size();
            if (!time(planes, [&] { jpeg = {}; return library_encode_planes(scaled.planes.view(), jpeg); })) return false;
            if (!time(flat, [&] { jpeg = {}; return library_encode_planes(grey.view(), jpeg); })) return false;
        }
        return true;
    }
};

// Does what the frame handler does with a frame it takes, by one path, and times it.
class TimingSink final : public FrameSink {
public:
    TimingSink(JpegEncoder& encoder, FramePath path, FrameSize limits, int frames, Samples& samples, Scaled& scaled,
               std::atomic<bool>& done)
        : m_encoder(encoder), m_path(path), m_limits(limits), m_frames(frames), m_samples(samples), m_scaled(scaled),
          m_done(done) {}

    talvane::Result<FrameVerdict> on_frame(CapturedFrame& frame) override {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        auto pixels = frame.pixels();
        if (!pixels) return talvane::make_error(pixels.error());
        const FrameSize source{frame.width(), frame.height()};
        const FrameSize output = fit_frame_size(source.width, source.height, m_limits.width, m_limits.height);
        const double cpu_grabbed = thread_cpu_ms();
        std::vector<std::uint8_t> packet{PACKET_VIDEO};
        FramePath path = m_path;
        if (path == FramePath::bands_then_alone) {
            m_alone_next = !m_alone_next;
            if (m_alone_next) {
                if (!encode_alone(packet)) return talvane::make_error("encode failed");
                const double alone = thread_cpu_ms() - cpu_grabbed;
                m_samples.alone_cpu.push_back(alone);
                if (!m_samples.cpu.empty() && alone > 0) m_samples.pair_ratios.push_back(m_samples.cpu.back() / alone);
                return next();
            }
            path = FramePath::yuv420_bands;
        }
        switch (path) {
        case FramePath::yuv420_bands: {
            // As the frame handler does it; scaling and encoding interleave, so there is no scale figure.
            ScaledFrameRows rows(m_scaler, *pixels, source, output);
            if (!m_encoder.encode_yuv420_rows(output.width, output.height, rows, JPEG_QUALITY, packet)) {
                return talvane::make_error("encode failed");
            }
            break;
        }
        case FramePath::yuv420_planes:
            m_scaler.scale_to_yuv420(*pixels, source, output, m_scaled.planes);
            m_samples.scale_cpu.push_back(thread_cpu_ms() - cpu_grabbed);
            if (!library_encode_planes(m_scaled.planes.view(), packet)) return talvane::make_error("encode failed");
            break;
        case FramePath::bgra:
            m_scaler.scale(*pixels, source, output, m_scaled.bgra);
            m_samples.scale_cpu.push_back(thread_cpu_ms() - cpu_grabbed);
            if (!m_encoder.encode(ImageView{m_scaled.bgra.data(), output.width, output.height}, JPEG_QUALITY, packet)) {
                return talvane::make_error("encode failed");
            }
            break;
        case FramePath::source_read:
            m_checksum += read_source_rows(*pixels, source, output);
            m_samples.scale_cpu.push_back(thread_cpu_ms() - cpu_grabbed);
            break;
        case FramePath::encode_alone:
            // Only the encoding counts: the frame's arrival is what it shares with the paths.
            if (!encode_alone(packet)) return talvane::make_error("encode failed");
            m_samples.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            m_samples.cpu.push_back(thread_cpu_ms() - cpu_grabbed);
            return next();
        case FramePath::bands_then_alone:
            break;
        }
        m_samples.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        m_samples.cpu.push_back(thread_cpu_ms() - cpu_start);
        m_samples.grab_cpu.push_back(cpu_grabbed - cpu_start);
        if (m_path == FramePath::bgra) m_scaled.size = output;
        return next();
    }
    void on_item_closed() override { m_done.store(true); }

    // Halts once the round has its frames (its frames of the program's path, when it alternates).
    FrameVerdict next() {
        if (m_samples.wall.size() >= static_cast<std::size_t>(m_frames)) {
            m_done.store(true);
            return FrameVerdict::halt;
        }
        return FrameVerdict::keep_capturing;
    }
    std::uint64_t checksum() const { return m_checksum; }

private:
    bool encode_alone(std::vector<std::uint8_t>& packet) {
        return bool(m_encoder.encode(ImageView{m_scaled.bgra.data(), m_scaled.size.width, m_scaled.size.height},
                                     JPEG_QUALITY, packet));
    }

    JpegEncoder& m_encoder;
    FramePath m_path;
    FrameSize m_limits;
    int m_frames;
    FrameScaler m_scaler;
    Samples& m_samples;
    Scaled& m_scaled;
    std::atomic<bool>& m_done;
    std::uint64_t m_checksum = 0;
    bool m_alone_next = true;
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

// Runs `command` with /bin/sh, `frames` as its first argument ($1), and answers the CPU time (user
// and system, of it and all it waited for) it took, in ms; negative if it failed.
double peer_cpu_ms(const char* command, int frames) {
    std::string shell = "sh", flag = "-c", text = command, count = std::to_string(frames);
    char* arguments[] = {shell.data(), flag.data(), text.data(), shell.data(), count.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, arguments, environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The program's path (1280 × 720) and a peer take turns: in each, a capture of kOurFrames + 1
// frames by the path, then the peer for one frame and for kPeerFrames + 1, so that the difference
// is the CPU of kPeerFrames frames without its start and end; the path's first frame, which
// carries the capture's start, is left out likewise. The two take about as long, so that both meet
// the machine's changes alike. Both figures are CPU time over frames taken (means, so that slow
// frames count on both sides alike). Prints each turn's ratio, their median and that of the sums.
template <typename CaptureRound>
bool against_peer(const char* command, const CaptureRound& capture_round) {
    constexpr int kTurns = 5;
    constexpr int kPeerFrames = 100;
    constexpr int kOurFrames = 500;
    std::vector<double> ratios;
    double ours_total = 0, peer_total = 0;
    std::printf("in turns with the peer (%s), CPU a frame, means:\n", command);
    for (int turn = 0; turn < kTurns; ++turn) {
        Samples ours;
        Scaled scaled;
        if (!capture_round(FramePath::yuv420_bands, FrameSize{1280, 720}, kOurFrames + 1, ours, scaled)) return false;
        const double start = peer_cpu_ms(command, 1);
        const double whole = peer_cpu_ms(command, kPeerFrames + 1);
        if (start < 0 || whole < 0) {
            std::fprintf(stderr, "the peer failed\n");
            return false;
        }
        // The first frame carries the capture's start, as the peer's does its own.
        double sum = 0;
        for (std::size_t i = 1; i < ours.cpu.size(); ++i) sum += ours.cpu[i];
        const double ours_ms = sum / static_cast<double>(ours.cpu.size() - 1);
        const double peer_ms = std::max(0.0, whole - start) / kPeerFrames;
        ours_total += ours_ms;
        peer_total += peer_ms;
        ratios.push_back(peer_ms / ours_ms);
        std::printf("  turn %d: peer %6.2f ms (start-up %.0f ms left out), frame path %5.2f ms: %.2fx\n", turn + 1,
                    peer_ms, start, ours_ms, ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("peer / frame path: median of turns %.2fx (%.2f-%.2fx); all turns %.2f ms against %.2f ms, %.2fx\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back(), peer_total / kTurns, ours_total / kTurns,
                peer_total / ours_total);
    return true;
}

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
    std::uint64_t checksum = 0;
    // One round of a path: captures until the path's sink has its frames.
    const auto capture_round = [&](FramePath path, FrameSize limits, int frames, Samples& round_samples,
                                   Scaled& scaled) {
        std::atomic<bool> done{false};
        TimingSink* sink = nullptr;
        auto capture = layer.start_capture(target, [&]() -> talvane::Result<std::unique_ptr<FrameSink>> {
            sink = new TimingSink(encoder, path, limits, frames, round_samples, scaled, done);
            return std::unique_ptr<FrameSink>(sink);
        });
        if (!capture) {
            std::fprintf(stderr, "capture did not start: %s\n", capture.error().c_str());
            return false;
        }
        const auto give_up = Clock::now() + std::chrono::seconds(60);
        while (!done.load() && Clock::now() < give_up) picture.change();
        (*capture)->stop();
        checksum += sink->checksum();
        capture->reset();
        if (round_samples.wall.size() < 10) {
            std::fprintf(stderr, "too few frames\n");
            return false;
        }
        return true;
    };

    // The paths take turns, so that a change in the machine's load falls on all alike.
    constexpr int kRounds = kFrames / kRoundFrames;
    for (const FrameSize limits : {FrameSize{1280, 720}, FrameSize{854, 480}}) {
        Samples samples[kPathCount];
        Scaled scaled;
        EncodingAlone alone;
        for (int round = 0; round < kRounds * kPathCount; ++round) {
            const int index = round % kPathCount;
            Samples round_samples;
            if (!capture_round(kPaths[index], limits, kRoundFrames, round_samples, scaled)) return 1;
            samples[index].append(round_samples);
            // Encoding alone takes its turn after every path has had one.
            if (index == kPathCount - 1 && !alone.run(encoder, scaled, kRoundFrames)) return 1;
        }

        const auto show = [](const char* name, const Figures& f) {
            std::printf("  %-36s %6.2f ms (%.2f-%.2f)\n", name, f.median_ms, f.low_ms, f.high_ms);
        };
        std::printf("1920x1080 -> %ux%u (JPEG %zu bytes), thread CPU unless wall, median (5th-95th percentile), "
                    "%d frames a path:\n",
                    scaled.size.width, scaled.size.height, alone.jpeg_bytes, kFrames);
        const Figures bands_cpu = figures(samples[0].cpu);
        const Figures planes_cpu = figures(samples[1].cpu);
        const Figures bgra_cpu = figures(samples[2].cpu);
        const Figures rgb_alone = figures(samples[4].cpu);
        show("frame path: grab+scale+encode+packet", bands_cpu);
        show("  wall", figures(samples[0].wall));
        show("  grab", figures(samples[0].grab_cpu));
        show("planes path (before): grab+scale+encode", planes_cpu);
        show("  wall", figures(samples[1].wall));
        show("  scale into YCbCr 4:2:0 planes", figures(samples[1].scale_cpu));
        show("BGRA path: grab+scale+encode+packet", bgra_cpu);
        show("  wall", figures(samples[2].wall));
        show("  scale into BGRA", figures(samples[2].scale_cpu));
        show("read of the sampled source rows", figures(samples[3].scale_cpu));
        show("encode of the scaled RGB alone", rgb_alone);
        show("  wall", figures(samples[4].wall));
        const Figures bands_alternating = figures(samples[5].cpu);
        const Figures alone_alternating = figures(samples[5].alone_cpu);
        std::printf("  frame by frame, in turns:\n");
        show("  frame path", bands_alternating);
        show("  encode of the scaled RGB alone", alone_alternating);
        std::printf("  in a loop, 50 at a time:\n");
        show("  encode of the scaled RGB alone", figures(alone.rgb));
        show("  encode of the planes alone", figures(alone.planes));
        show("  encode of flat grey planes", figures(alone.flat));
        const Figures pair_ratios = figures(samples[5].pair_ratios);
        std::printf("  frame path / encoding alone right after it: median %.3f (%.3f-%.3f)\n", pair_ratios.median_ms,
                    pair_ratios.low_ms, pair_ratios.high_ms);
        std::printf("  ratios of medians: frame path / encode of RGB alone %.2f (frame by frame %.2f); planes path / "
                    "encode of RGB alone %.2f; frame path / planes path %.2f; frame path / BGRA path %.2f\n",
                    bands_cpu.median_ms / rgb_alone.median_ms,
                    bands_alternating.median_ms / alone_alternating.median_ms,
                    planes_cpu.median_ms / rgb_alone.median_ms, bands_cpu.median_ms / planes_cpu.median_ms,
                    bands_cpu.median_ms / bgra_cpu.median_ms);
    }
    if (argc >= 3 && std::string(argv[1]) == "--peer" && !against_peer(argv[2], capture_round)) return 1;
    std::printf("(checksum of the rows read: %llx)\n", static_cast<unsigned long long>(checksum));
    return 0;
}
