#include "capture/x11/x11_source_enumerator.h"

#include "capture/x11/xcb_queries.h"

namespace talvane::capture::x11 {
namespace {

WindowFacts window_facts(xcb_window_t window, const WindowRecord& record) {
    WindowFacts facts;
    facts.handle = window;
    facts.title = record.title;
    facts.process_id = record.process_id;
    facts.visible = record.viewable && !record.hidden;
    facts.has_client_area = record.width.has_value();
    // Only top-level client windows are ever read, so none is a child.
    facts.child = false;
    facts.tool_window = record.tool;
    facts.width = record.width.value_or(0);
    facts.height = record.height.value_or(0);
    return facts;
}

}  // namespace

Result<std::vector<ScreenFacts>> X11SourceEnumerator::list_screens() {
    auto connection = connect_to_display();
    if (!connection) return make_error(connection.error());
    auto monitors = query_monitors(connection->get());
    if (!monitors) return make_error("Could not list the monitors.");
    std::vector<ScreenFacts> screens;
    for (const MonitorRecord& monitor : *monitors) {
        ScreenFacts facts;
        facts.handle = monitor.name;
        facts.identity = atom_name(connection->get(), monitor.name).value_or(std::string());
        facts.friendly_name = edid_monitor_name(connection->get(), monitor.outputs);
        facts.width = monitor.width;
        facts.height = monitor.height;
        screens.push_back(std::move(facts));
    }
    return screens;
}

Result<std::vector<WindowFacts>> X11SourceEnumerator::list_windows() {
    auto connection = connect_to_display();
    if (!connection) return make_error(connection.error());
    auto windows = client_windows_top_first(connection->get());
    if (!windows) return make_error("Could not list the windows.");
    std::vector<WindowFacts> listed;
    for (xcb_window_t window : *windows) {
        // A window that went away between the list and the read is simply not there.
        if (auto record = read_window_record(connection->get(), window)) listed.push_back(window_facts(window, *record));
    }
    return listed;
}

std::optional<std::string> X11SourceEnumerator::read_screen_identity(std::uint64_t handle) {
    auto connection = connect_to_display();
    if (!connection) return std::nullopt;
    const auto monitor = find_monitor(connection->get(), static_cast<xcb_atom_t>(handle));
    if (!monitor) return std::nullopt;
    return atom_name(connection->get(), monitor->name);
}

std::optional<WindowFacts> X11SourceEnumerator::read_window(std::uint64_t handle) {
    auto connection = connect_to_display();
    if (!connection) return std::nullopt;
    const auto window = static_cast<xcb_window_t>(handle);
    auto record = read_window_record(connection->get(), window);
    if (!record) return std::nullopt;
    return window_facts(window, *record);
}

}  // namespace talvane::capture::x11
