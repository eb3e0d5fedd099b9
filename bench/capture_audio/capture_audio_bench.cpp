// Source audio against a private PulseAudio server (needs pulseaudio and pulseaudio-utils):
//   latency  from spawning `paplay` under the shared "window" process to the first audio packet,
//            median and worst of several runs;
//   CPU      of the audio thread (its own CPU clock) over a few seconds with nothing playing and
//            while it mixes two players.
// Prints one line per figure.

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "capture/pulse/pulse_audio_layer.h"
#include "capture/source_audio.h"
#include "capture_fakes.h"
#include "pulse/pulse_server.h"

using namespace std::chrono_literals;
using namespace talvane::capture;
namespace fakes = talvane::capture::testing;

namespace {

struct Share {
    std::shared_ptr<fakes::FakeChannel> channel = std::make_shared<fakes::FakeChannel>();
    SessionRef session = std::make_shared<CaptureSession>(channel, TimePoint{}, FrameLimits{1280, 720});
    std::thread thread;

    explicit Share(AudioTarget target) {
        thread = std::thread([target, session = session] {
            name_current_thread(AUDIO_THREAD_NAME);
            run_source_audio(&pulse::pulse_audio_layer(), target, session);
        });
    }
    ~Share() {
        session->stop.store(true);
        thread.join();
    }
    double cpu_seconds() {
        clockid_t clock{};
        if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return -1;
        timespec spent{};
        clock_gettime(clock, &spent);
        return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
    }
};

double cpu_share_over(Share& share, std::chrono::seconds span) {
    const double before = share.cpu_seconds();
    std::this_thread::sleep_for(span);
    return 100.0 * (share.cpu_seconds() - before) / static_cast<double>(span.count());
}

}  // namespace

int main() {
    fakes::PulseServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "the private PulseAudio server did not start\n");
        return 1;
    }
    const std::string tone = server.tone_file(440, 10);

    // paplay's own default asks the server for about 2 s of latency, and the sink renders that far
    // ahead of the clock before a new monitor stream gets anything; players that ask for little
    // latency (browsers, call apps, `--latency-msec`) are heard at once.
    struct Setting {
        const char* name;
        const char* options;
        bool busy_sink;
    };
    for (const Setting& setting : {Setting{"idle sink, paplay default", "", false},
                                   Setting{"idle sink, paplay --latency-msec=20", "--latency-msec=20", false},
                                   Setting{"sink busy with a 10 ms stream, paplay default", "", true}}) {
        if (setting.busy_sink) {
            server.keep_sink_busy();
            (void)server.wait_for_sink_inputs(1);
            // The null sink leaves its 2 s blocks once the one under way has been played.
            std::this_thread::sleep_for(2500ms);
        }
        const char* options = setting.options;
        std::vector<double> latencies_ms;
        for (int run = 0; run < 7; ++run) {
            // Window target = the shell's pid, known only after it is spawned: spawn it blocked
            // on a fifo, start the capture, then release it.
            const std::string fifo = server.dir() + "/go-" + std::to_string(run);
            mkfifo(fifo.c_str(), 0600);
            const pid_t shell = server.play_under_shell_after(fifo, tone, options);
            Share share(AudioTarget{static_cast<std::uint32_t>(shell), true});
            std::this_thread::sleep_for(300ms);  // the capture is set up and waiting
            const auto started = std::chrono::steady_clock::now();
            FILE* go = std::fopen(fifo.c_str(), "w");
            if (go != nullptr) std::fclose(go);
            if (share.channel->wait_for_packets(1)) {
                latencies_ms.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            }
            server.stop_players();
            (void)server.wait_for_sink_inputs(setting.busy_sink ? 1 : 0);
            std::remove(fifo.c_str());
        }
        std::sort(latencies_ms.begin(), latencies_ms.end());
        if (!latencies_ms.empty()) {
            std::printf("latency paplay start -> first audio packet (%s): median %.1f ms, worst %.1f ms (%zu runs)\n",
                        setting.name, latencies_ms[latencies_ms.size() / 2], latencies_ms.back(), latencies_ms.size());
        }
    }

    {
        Share idle(AudioTarget{static_cast<std::uint32_t>(getpid()), false});
        std::this_thread::sleep_for(500ms);
        std::printf("audio thread CPU, nothing playing: %.2f %% of one core\n", cpu_share_over(idle, 5s));
    }
    {
        server.play_outside_our_tree(server.tone_file(440, 30));
        server.play_outside_our_tree(server.tone_file(1000, 30));
        (void)server.wait_for_sink_inputs(3);  // the two and the busy stream, which is ours
        Share mixing(AudioTarget{static_cast<std::uint32_t>(getpid()), false});
        std::this_thread::sleep_for(500ms);
        std::size_t before = mixing.channel->packets().size();
        const double cpu = cpu_share_over(mixing, 5s);
        const std::size_t packets = mixing.channel->packets().size() - before;
        std::printf("audio thread CPU, mixing two players: %.2f %% of one core (%.0f packets a second)\n", cpu,
                    static_cast<double>(packets) / 5.0);
    }
    return 0;
}
