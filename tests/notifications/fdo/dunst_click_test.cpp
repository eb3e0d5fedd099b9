// The freedesktop toast facility against Debian's dunst, a notification server no one here wrote,
// in a throw-away X11 session (tests/support/x11-session): the test starts dunst, shows a toast,
// clicks it with `dunstctl action 0` (dunst's default action on the newest notification) and
// expects the click back as a tap with the toast's extra data. The facility's signals arrive on
// this thread's default main context, which the test pumps with a bounded wait.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "../../support/glib_pump.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "glib/glib_handles.h"
#include "notifications/fdo/fdo_toast_facility.h"

namespace talvane::notifications::fdo {
namespace {

using test_support::pump_until;

using glib::ErrorSlot;
using glib::GCharPtr;
using glib::GObjectPtr;

constexpr guint kWaitLimitMs = 20000;
constexpr guint kPollMs = 50;

// Asks again every kPollMs (the main context keeps running) until `done` holds or the wait limit
// passes.
bool poll_until(const std::function<bool()>& done) {
    bool tick = false;
    const guint timer = g_timeout_add(
        kPollMs,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_CONTINUE;
        },
        &tick);
    const bool held = pump_until([&] {
        if (!tick) {
            return false;
        }
        tick = false;
        return done();
    });
    g_source_remove(timer);
    return held;
}

// Runs a command to its end and answers its standard output; nothing when it failed.
std::optional<std::string> run(const std::vector<std::string>& argv) {
    std::vector<const gchar*> raw;
    for (const std::string& argument : argv) {
        raw.push_back(argument.c_str());
    }
    raw.push_back(nullptr);
    glib::ErrorSlot error;
    auto process = glib::GObjectPtr<GSubprocess>::adopt(
        g_subprocess_newv(raw.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, error.out()));
    if (!process) {
        return std::nullopt;
    }
    gchar* out = nullptr;
    const bool communicated =
        g_subprocess_communicate_utf8(process.get(), nullptr, nullptr, &out, nullptr, error.out()) != FALSE;
    glib::GCharPtr owned(out);
    if (!communicated || !g_subprocess_get_successful(process.get())) {
        return std::nullopt;
    }
    return owned ? std::string(owned.get()) : std::string();
}

bool name_has_owner(const char* name) {
    glib::ErrorSlot error;
    auto bus = glib::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        return false;
    }
    auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply.get(), "(b)", &owned);
    }
    return owned == TRUE;
}

// dunst for the length of a test, with a configuration of the test's own; ended when destroyed.
class Dunst {
public:
    explicit Dunst(const std::string& config) {
        glib::ErrorSlot error;
        m_process = glib::GObjectPtr<GSubprocess>::adopt(g_subprocess_new(
            G_SUBPROCESS_FLAGS_NONE, error.out(), "dunst", "-config", config.c_str(), nullptr));
        m_failure = m_process ? "" : error.text();
    }
    ~Dunst() {
        if (m_process) {
            g_subprocess_force_exit(m_process.get());
            g_subprocess_wait(m_process.get(), nullptr, nullptr);
        }
    }
    Dunst(const Dunst&) = delete;
    Dunst& operator=(const Dunst&) = delete;
    const std::string& start_failure() const { return m_failure; }

private:
    glib::GObjectPtr<GSubprocess> m_process;
    std::string m_failure;
};

TEST(FdoToastFacilityWithDunst, a_click_on_the_newest_notification_comes_back_as_a_tap_with_its_extra_data) {
    Dunst dunst(std::string(TALVANE_FDO_TEST_DIR) + "/dunstrc");
    ASSERT_EQ(dunst.start_failure(), "");
    ASSERT_TRUE(poll_until([] { return name_has_owner("org.freedesktop.Notifications"); })) << "dunst did not start";

    FdoToastFacility facility;
    std::vector<ActivationReport> reports;
    facility.add_activation_listener([&reports](const ActivationReport& report) { reports.push_back(report); });
    std::optional<Status> shown;
    facility.show(Toast{"Ada Lovelace", "Shall we meet at 5?", true, ExtraData{{"href", "/friends"}, {"userId", "42"}}},
                  [&shown](Status outcome) { shown = std::move(outcome); });
    ASSERT_TRUE(pump_until([&] { return shown.has_value(); })) << "the facility reported no outcome";
    ASSERT_TRUE(*shown) << shown->error();
    ASSERT_TRUE(poll_until([] { return run({"dunstctl", "count", "displayed"}) == "1\n"; }))
        << "dunst shows no notification";

    ASSERT_TRUE(run({"dunstctl", "action", "0"})) << "dunstctl action failed";
    ASSERT_TRUE(pump_until([&] { return !reports.empty(); })) << "no click came back";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].action_id, "tap");
    ASSERT_TRUE(reports[0].extra_data);
    EXPECT_EQ(*reports[0].extra_data, (ExtraData{{"href", "/friends"}, {"userId", "42"}}));

    // dunst 1.9 leaves a notification open after its action; once closed, its history shows
    // what was sent.
    ASSERT_TRUE(run({"dunstctl", "close"})) << "dunstctl close failed";
    ASSERT_TRUE(poll_until([] { return run({"dunstctl", "count", "history"}) == "1\n"; }));
    const std::string history = run({"dunstctl", "history"}).value_or("");
    EXPECT_NE(history.find("\"Talvane\""), std::string::npos) << history;
    EXPECT_NE(history.find("\"Ada Lovelace\""), std::string::npos) << history;
    EXPECT_NE(history.find("\"Shall we meet at 5?\""), std::string::npos) << history;
}

}  // namespace
}  // namespace talvane::notifications::fdo
