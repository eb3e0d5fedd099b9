// The X11 capture adapter and the TurboJPEG encoder under the real capture logic, against a
// private Xvfb split into two RandR monitors, with solid-coloured windows of a tiny X client.

#include <dirent.h>
#include <turbojpeg.h>
#include <xcb/res.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../capture_fakes.h"
#include "capture/capture_context.h"
#include "capture/capture_sessions.h"
#include "capture/capture_sources.h"
#include "capture/steady_capture_clock.h"
#include "capture/thumbnails.h"
#include "capture/turbojpeg/turbojpeg_encoder.h"
#include "capture/x11/x11_capture.h"
#include "capture/x11/x11_source_enumerator.h"
#include "test_desktop.h"

namespace talvane::capture::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kBlue = 0x0000ff;
constexpr const char* kSession = "cccccccc-0000-4000-8000-000000000003";
constexpr auto kPatience = 10s;

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t pixel(int x, int y) const {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
    }
};

std::optional<DecodedJpeg> decode_jpeg(const std::uint8_t* data, std::size_t size) {
    tjhandle handle = tjInitDecompress();
    DecodedJpeg image;
    int subsampling = 0;
    int colourspace = 0;
    bool ok = tjDecompressHeader3(handle, data, size, &image.width, &image.height, &subsampling, &colourspace) == 0;
    if (ok) {
        image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        ok = tjDecompress2(handle, data, size, image.rgb.data(), image.width, 0, image.height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(handle);
    if (!ok) return std::nullopt;
    return image;
}

// Within JPEG's error of a solid colour.
bool near_colour(std::uint32_t actual, std::uint32_t expected) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xff);
        const int e = static_cast<int>((expected >> shift) & 0xff);
        if (std::abs(a - e) > 24) return false;
    }
    return true;
}

template <typename Predicate>
bool eventually(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

std::vector<std::vector<std::uint8_t>> video_packets(FakeChannel& channel) {
    std::vector<std::vector<std::uint8_t>> videos;
    for (auto& packet : channel.packets()) {
        if (!packet.empty() && packet[0] == 1) videos.push_back(std::move(packet));
    }
    return videos;
}

std::size_t count_entries(const char* folder) {
    std::size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count;
}

// The System V shared-memory segments this process created that still exist.
std::size_t count_own_segments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::size_t count = 0;
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, id, perms, size, creator;
        fields >> key >> id >> perms >> size >> creator;
        if (creator == std::to_string(getpid())) ++count;
    }
    return count;
}

const std::string kStopped = R"({"kind":"ended","message":"Screen sharing stopped."})";
const std::string kGone = R"({"kind":"ended","message":"The shared window or screen is no longer available."})";

class X11Capture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.ready()) GTEST_SKIP() << desktop.why_not();
    }

    void TearDown() override {
        sessions.stop_all_capture_sessions();
        spawner.join_all();
    }

    std::vector<CaptureSource> list() {
        auto listed = registry.collect_capture_sources(sources, clock);
        EXPECT_TRUE(listed.ok());
        return listed.ok() ? listed.value() : std::vector<CaptureSource>{};
    }

    std::string id_of(const std::string& name) {
        for (const CaptureSource& source : list()) {
            if (source.name == name) return source.id;
        }
        ADD_FAILURE() << "no source named " << name;
        return {};
    }

    Status share(const std::string& source_id, const std::shared_ptr<FakeChannel>& channel) {
        return start_capture_session(context, source_id, kSession, FrameLimits{1280, 720}, false, channel);
    }

    // The number of clients the X server has, this test's own connections included.
    std::uint32_t x_clients() {
        auto* reply = xcb_res_query_clients_reply(desktop.connection(), xcb_res_query_clients(desktop.connection()), nullptr);
        const std::uint32_t count = reply != nullptr ? reply->num_clients : 0;
        std::free(reply);
        return count;
    }

    TestDesktop desktop;
    x11::X11SourceEnumerator sources;
    x11::X11CaptureLayer layer;
    turbojpeg::TurboJpegEncoder encoder;
    SteadyCaptureClock clock;
    JoiningSpawner spawner;
    SourceRegistry registry;
    CaptureSessionTable sessions;
    ThumbnailGate thumbnails;
    CaptureContext context{sources, layer, encoder, clock, spawner.spawner(), registry, sessions, thumbnails};
};

TEST_F(X11Capture, lists_both_screens_first_then_the_windows_top_first_with_their_sizes) {
    desktop.make_window("Red", kRed, 10, 10, 400, 300);
    desktop.make_window("Green", kGreen, 100, 100, 200, 100);

    const std::vector<CaptureSource> listed = list();

    struct Expected {
        std::string name;
        std::string kind;
        std::uint32_t width;
        std::uint32_t height;
    };
    const std::vector<Expected> expected = {
        {"Screen 1 \u00b7 Display", "screen", 1280, 1024},
        {"Screen 2 \u00b7 Display", "screen", 1280, 1024},
        {"Green", "window", 200, 100},
        {"Red", "window", 400, 300},
    };
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listed[i].name, expected[i].name) << i;
        EXPECT_EQ(listed[i].kind, expected[i].kind) << i;
        EXPECT_EQ(listed[i].width, expected[i].width) << i;
        EXPECT_EQ(listed[i].height, expected[i].height) << i;
    }
}

TEST_F(X11Capture, with_a_window_manager_lists_its_clients_top_first_and_shares_them) {
    if (!TestDesktop::window_manager_installed()) GTEST_SKIP() << "openbox or xprop is not installed";
    ASSERT_TRUE(desktop.start_window_manager()) << "openbox did not finish its start-up";
    desktop.make_window("Red", kRed, 10, 10, 400, 300);
    desktop.make_window("Green", kGreen, 100, 100, 200, 100);
    // openbox frames each window before it stacks it.
    ASSERT_TRUE(eventually([&] {
        const auto listed = list();
        return listed.size() == 4 && listed[2].name == "Green" && listed[3].name == "Red";
    }));

    const std::vector<CaptureSource> listed = list();
    EXPECT_EQ(listed[2].width, 200u);
    EXPECT_EQ(listed[2].height, 100u);
    EXPECT_EQ(listed[3].width, 400u);
    EXPECT_EQ(listed[3].height, 300u);

    auto jpeg = grab_source_thumbnail(context, listed[3].id);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    auto image = decode_jpeg(jpeg->data(), jpeg->size());
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(near_colour(image->pixel(image->width / 2, image->height / 2), kRed));
}

TEST_F(X11Capture, reads_each_monitor_by_its_name_and_each_window_with_its_owning_process) {
    const xcb_window_t red = desktop.make_window("Red", kRed, 10, 10, 400, 300);

    auto screens = sources.list_screens();
    ASSERT_TRUE(screens.ok());
    ASSERT_EQ(screens->size(), 2u);
    EXPECT_EQ((*screens)[0].identity, "LEFT");
    EXPECT_EQ((*screens)[1].identity, "RIGHT");
    EXPECT_EQ(sources.read_screen_identity((*screens)[1].handle), "RIGHT");

    auto window = sources.read_window(red);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->title, "Red");
    EXPECT_EQ(window->process_id, static_cast<std::uint32_t>(getpid()));
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->tool_window);

    desktop.destroy_window(red);
    EXPECT_FALSE(sources.read_window(red).has_value());
}

TEST_F(X11Capture, a_thumbnail_of_a_red_window_is_a_small_red_jpeg) {
    desktop.make_window("Red", kRed, 10, 10, 640, 480);

    auto jpeg = grab_source_thumbnail(context, id_of("Red"));

    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    auto image = decode_jpeg(jpeg->data(), jpeg->size());
    ASSERT_TRUE(image.has_value());
    EXPECT_LE(image->width, 320);
    EXPECT_LE(image->height, 180);
    EXPECT_GT(image->width, 0);
    EXPECT_TRUE(near_colour(image->pixel(image->width / 2, image->height / 2), kRed));
    EXPECT_TRUE(near_colour(image->pixel(1, 1), kRed));
}

TEST_F(X11Capture, a_shared_window_covered_by_another_still_shows_its_own_colour) {
    desktop.make_window("Red", kRed, 0, 0, 400, 300);
    const std::string red = id_of("Red");
    desktop.make_window("Blue", kBlue, 0, 0, 600, 400);
    auto channel = std::make_shared<FakeChannel>();

    ASSERT_TRUE(share(red, channel).ok());

    ASSERT_TRUE(eventually([&] { return !video_packets(*channel).empty(); }));
    const auto video = video_packets(*channel).front();
    auto image = decode_jpeg(video.data() + 1, video.size() - 1);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 400);
    EXPECT_EQ(image->height, 300);
    EXPECT_TRUE(near_colour(image->pixel(200, 150), kRed));
}

TEST_F(X11Capture, a_shared_window_that_changes_sends_its_new_colour) {
    const xcb_window_t window = desktop.make_window("Red", kRed, 0, 0, 320, 240);
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(share(id_of("Red"), channel).ok());
    ASSERT_TRUE(eventually([&] { return !video_packets(*channel).empty(); }));

    desktop.paint(window, kGreen);

    // The page acknowledges each frame it gets, as a page does.
    ASSERT_TRUE(eventually([&] {
        sessions.record_capture_heartbeat(kSession, true, clock.now());
        const auto videos = video_packets(*channel);
        const auto image = decode_jpeg(videos.back().data() + 1, videos.back().size() - 1);
        return image && near_colour(image->pixel(160, 120), kGreen);
    }));
}

TEST_F(X11Capture, destroying_the_shared_window_ends_the_share_with_both_ended_statuses) {
    const xcb_window_t window = desktop.make_window("Red", kRed, 0, 0, 400, 300);
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(share(id_of("Red"), channel).ok());
    ASSERT_TRUE(eventually([&] { return !video_packets(*channel).empty(); }));

    desktop.destroy_window(window);

    ASSERT_TRUE(eventually([&] { return channel->statuses().size() >= 2; }));
    EXPECT_EQ(channel->statuses(), (std::vector<std::string>{kGone, kStopped}));
}

TEST_F(X11Capture, removing_the_shared_monitor_ends_the_screen_share_with_both_ended_statuses) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(share(id_of("Screen 2 \u00b7 Display"), channel).ok());
    ASSERT_TRUE(eventually([&] { return !video_packets(*channel).empty(); }));
    const auto video = video_packets(*channel).front();
    auto image = decode_jpeg(video.data() + 1, video.size() - 1);
    ASSERT_TRUE(image.has_value());
    EXPECT_LE(image->width, 1280);
    EXPECT_LE(image->height, 720);

    // Xvfb has a single output that cannot be switched off; deleting the RandR monitor is what
    // the server offers, and it tells its clients the same way.
    ASSERT_EQ(desktop.xrandr("--delmonitor RIGHT"), 0);

    ASSERT_TRUE(eventually([&] { return channel->statuses().size() >= 2; }));
    EXPECT_EQ(channel->statuses(), (std::vector<std::string>{kGone, kStopped}));
}

TEST_F(X11Capture, a_stopped_share_ends_once) {
    desktop.make_window("Red", kRed, 0, 0, 400, 300);
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(share(id_of("Red"), channel).ok());
    ASSERT_TRUE(eventually([&] { return !video_packets(*channel).empty(); }));

    sessions.stop_capture_session(kSession);

    ASSERT_TRUE(eventually([&] { return !channel->statuses().empty(); }));
    spawner.join_all();
    EXPECT_EQ(channel->statuses(), (std::vector<std::string>{kStopped}));
}

TEST_F(X11Capture, a_window_that_is_gone_before_the_share_cannot_be_shared) {
    const xcb_window_t window = desktop.make_window("Red", kRed, 0, 0, 400, 300);
    const std::string red = id_of("Red");
    desktop.destroy_window(window);
    auto channel = std::make_shared<FakeChannel>();

    EXPECT_FALSE(share(red, channel).ok());
}

// Shares and thumbnails started and stopped over and over leave nothing behind: no thread, file
// descriptor, shared-memory segment or X client more than before. TALVANE_CAPTURE_CYCLES sets the
// number of cycles (the soak in bench/capture runs thousands).
TEST_F(X11Capture, starting_and_stopping_shares_and_thumbnails_leaves_nothing_behind) {
    desktop.make_window("Red", kRed, 0, 0, 400, 300);
    const char* configured = std::getenv("TALVANE_CAPTURE_CYCLES");
    const int cycles = configured != nullptr ? std::atoi(configured) : 40;
    // Warm up once so that lazily made things (thread-local encoders die with their threads) exist.
    (void)grab_source_thumbnail(context, id_of("Red"));
    spawner.join_all();
    const std::size_t threads = count_entries("/proc/self/task");
    const std::size_t descriptors = count_entries("/proc/self/fd");
    const std::size_t segments = count_own_segments();
    const std::uint32_t clients = x_clients();

    for (int cycle = 0; cycle < cycles; ++cycle) {
        auto channel = std::make_shared<FakeChannel>();
        ASSERT_TRUE(share(id_of(cycle % 2 == 0 ? "Red" : "Screen 1 \u00b7 Display"), channel).ok());
        if (cycle % 10 == 0) {
            auto jpeg = grab_source_thumbnail(context, id_of("Screen 2 \u00b7 Display"));
            ASSERT_TRUE(jpeg.ok());
        }
        sessions.stop_all_capture_sessions();
        ASSERT_TRUE(eventually([&] { return !channel->statuses().empty(); }));
        spawner.join_all();
    }

    EXPECT_EQ(count_entries("/proc/self/task"), threads);
    EXPECT_EQ(count_entries("/proc/self/fd"), descriptors);
    EXPECT_EQ(count_own_segments(), segments);
    EXPECT_TRUE(eventually([&] { return x_clients() == clients; }));
}

}  // namespace
}  // namespace talvane::capture::testing
