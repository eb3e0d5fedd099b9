#pragma once
// A private PulseAudio server for a test or a benchmark: its own runtime folder (0700) and home,
// a null sink, a unix socket; PULSE_SERVER points this process and its children at it. Tone
// players are paplay processes, either children of this process or orphans outside its tree.
// Everything started here is ended by the destructor.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace talvane::capture::testing {

inline std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

inline std::size_t count_lines(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

class PulseServer {
public:
    PulseServer() {
        char pattern[] = "/tmp/talvane-pulse-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        m_dir = pattern;
        std::filesystem::create_directories(m_dir + "/runtime");
        std::filesystem::create_directories(m_dir + "/home");
        chmod((m_dir + "/runtime").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (m_dir + "/runtime").c_str(), 1);
        setenv("HOME", (m_dir + "/home").c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (m_dir + "/runtime/pulse").c_str(), 1);
        const std::string socket = m_dir + "/native";
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);

        const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
        std::vector<std::string> args{"pulseaudio",   "--daemonize=no", "--exit-idle-time=-1", "-n",
                                      "--disallow-exit", "--log-target=stderr", "--log-level=error",
                                      "-L",           "module-null-sink rate=48000", "-L", protocol};
        m_server = spawn(args);
        for (int i = 0; i < 200 && m_server > 0; ++i) {
            if (run_output("pactl info 2>/dev/null").find("Server Name") != std::string::npos) {
                m_ready = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~PulseServer() {
        for (pid_t player : m_players) end(player);
        for (pid_t orphan : m_orphans) kill(orphan, SIGKILL);
        for (pid_t busy : m_busy) end(busy);
        if (m_server > 0) end(m_server);
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ready() const { return m_ready; }
    const std::string& dir() const { return m_dir; }

    // A WAV file of a sine tone, 16-bit stereo at 48,000 Hz, amplitude 0.3.
    std::string tone_file(double hertz, int seconds = 30) {
        const std::string path = m_dir + "/tone-" + std::to_string(static_cast<int>(hertz)) + ".wav";
        const std::uint32_t frames = 48'000u * static_cast<std::uint32_t>(seconds);
        const std::uint32_t data_bytes = frames * 4;
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + data_bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(48'000);
        u32(48'000 * 4);
        u16(4);
        u16(16);
        out.write("data", 4);
        u32(data_bytes);
        for (std::uint32_t k = 0; k < frames; ++k) {
            const auto sample = static_cast<std::int16_t>(0.3 * 32767 * std::sin(2 * M_PI * hertz * k / 48'000.0));
            u16(static_cast<std::uint16_t>(sample));
            u16(static_cast<std::uint16_t>(sample));
        }
        return path;
    }

    // `sh -c 'paplay FILE; true'`: the shell (whose pid is answered) plays through a child, so
    // the sound comes from a descendant of the answered process.
    pid_t play_under_shell(const std::string& file) {
        const pid_t shell = spawn({"sh", "-c", "paplay '" + file + "'; true"});
        m_players.push_back(shell);
        return shell;
    }
    // Like play_under_shell, but the shell waits until someone opens `fifo` for writing.
    // `paplay_options` go to paplay as they are (for instance "--latency-msec=20").
    pid_t play_under_shell_after(const std::string& fifo, const std::string& file, const std::string& paplay_options = "") {
        const pid_t shell =
            spawn({"sh", "-c", "read _ < '" + fifo + "'; paplay " + paplay_options + " '" + file + "'; true"});
        m_players.push_back(shell);
        return shell;
    }
    // Ends every player started as a child so far (their shells' paplay with them).
    void stop_players() {
        for (pid_t player : m_players) end(player);
        m_players.clear();
    }
    // A silent low-latency player (as a call in progress is), which keeps the null sink rendering
    // in small blocks instead of up to 2 s ahead. Ended with the server.
    pid_t keep_sink_busy() {
        const pid_t player = spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000",
                                    "--channels=2", "--latency-msec=10", "/dev/zero"});
        m_busy.push_back(player);
        return player;
    }
    // paplay as a direct child of this process.
    pid_t play_as_child(const std::string& file) {
        const pid_t player = spawn({"paplay", file});
        m_players.push_back(player);
        return player;
    }
    // paplay detached from this process's tree (its shell exits at once).
    pid_t play_outside_our_tree(const std::string& file) {
        const std::string pid_text = run_output("setsid sh -c \"paplay '" + file + "' >/dev/null 2>&1 & echo \\$!\"");
        const pid_t orphan = static_cast<pid_t>(std::atoi(pid_text.c_str()));
        if (orphan > 0) m_orphans.push_back(orphan);
        return orphan;
    }

    // Waits until the server has `count` sink inputs.
    bool wait_for_sink_inputs(std::size_t count) {
        for (int i = 0; i < 200; ++i) {
            if (count_lines(run_output("pactl list short sink-inputs 2>/dev/null")) == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

private:
    static pid_t spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // Each in a process group of its own, so that ending it ends what it started.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t pid = -1;
        const int failed = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        return failed != 0 ? -1 : pid;
    }
    static void end(pid_t pid) {
        kill(-pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    std::string m_dir;
    pid_t m_server = -1;
    bool m_ready = false;
    std::vector<pid_t> m_players;
    std::vector<pid_t> m_orphans;
    std::vector<pid_t> m_busy;
};

// The amplitude of one frequency in mono samples at 48,000 Hz (Goertzel), scaled so that a sine
// of amplitude A reads about A.
inline double goertzel_amplitude(const std::vector<float>& samples, double hertz) {
    const double omega = 2 * M_PI * hertz / 48'000.0;
    const double coefficient = 2 * std::cos(omega);
    double s1 = 0;
    double s2 = 0;
    for (float x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

}  // namespace talvane::capture::testing
