#include "capture/x11/xcb_queries.h"

#include <xcb/res.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace talvane::capture::x11 {
namespace {

// Property reads ask for at most this many 32-bit units (4 MiB), far above any title or list.
constexpr std::uint32_t kPropertyLongs = 1u << 20;

bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (byte < 0x80) extra = 0;
        else if ((byte & 0xE0) == 0xC0 && byte >= 0xC2) extra = 1;
        else if ((byte & 0xF0) == 0xE0) extra = 2;
        else if ((byte & 0xF8) == 0xF0 && byte <= 0xF4) extra = 3;
        else return false;
        if (i + extra >= text.size() && extra != 0) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

bool has_wm_state(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t wm_state) {
    auto reply = take_reply<xcb_get_property_reply_t>(
        connection, xcb_get_property_reply, xcb_get_property(connection, 0, window, wm_state, XCB_ATOM_ANY, 0, 0));
    return reply && reply->type != XCB_ATOM_NONE;
}

// The window itself when it has WM_STATE, else the first descendant that has it (the client
// inside a window manager's frame); nothing when none has it.
std::optional<xcb_window_t> find_client(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t wm_state,
                                        int depth) {
    if (has_wm_state(connection, window, wm_state)) return window;
    if (depth == 0) return std::nullopt;
    auto tree = take_reply<xcb_query_tree_reply_t>(connection, xcb_query_tree_reply, xcb_query_tree(connection, window));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = count - 1; i >= 0; --i) {
        if (auto client = find_client(connection, children[i], wm_state, depth - 1)) return client;
    }
    return std::nullopt;
}

std::optional<std::vector<xcb_window_t>> ewmh_stacking(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = intern_atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto supporting = read_cardinals(connection, root, check);
    if (supporting.empty() || supporting.front() == XCB_WINDOW_NONE) return std::nullopt;
    // A stale check window left by a window manager that is gone does not count.
    if (read_cardinals(connection, supporting.front(), check).empty()) return std::nullopt;
    const auto property = read_property(connection, root, intern_atom(connection, "_NET_CLIENT_LIST_STACKING"));
    if (!property || property->format != 32) return std::nullopt;
    std::vector<xcb_window_t> windows(property->bytes.size() / 4);
    // An empty vector's data() may be null, which memcpy may not be given even for no bytes.
    if (!windows.empty()) std::memcpy(windows.data(), property->bytes.data(), windows.size() * 4);
    std::reverse(windows.begin(), windows.end());
    return windows;
}

}  // namespace

Result<XcbConnection> connect_to_display() {
    // xcb_connect reads the authority file through libXau, whose XauFileName keeps its path in a
    // static buffer that it frees and reallocates: two connects at once (the capture thread and a
    // source listing) race on it. One connect at a time.
    static std::mutex connect_mutex;
    std::unique_lock lock(connect_mutex);
    XcbConnection connection(xcb_connect(nullptr, nullptr));
    lock.unlock();
    if (!connection || xcb_connection_has_error(connection.get()) != 0) {
        return make_error("Could not connect to the X server.");
    }
    return connection;
}

xcb_window_t root_window(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t intern_atom(xcb_connection_t* connection, std::string_view name) {
    auto reply = take_reply<xcb_intern_atom_reply_t>(
        connection, xcb_intern_atom_reply,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::optional<std::string> atom_name(xcb_connection_t* connection, xcb_atom_t atom) {
    auto reply = take_reply<xcb_get_atom_name_reply_t>(connection, xcb_get_atom_name_reply,
                                                       xcb_get_atom_name(connection, atom));
    if (!reply) return std::nullopt;
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::optional<PropertyValue> read_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    auto reply = take_reply<xcb_get_property_reply_t>(
        connection, xcb_get_property_reply,
        xcb_get_property(connection, 0, window, property, XCB_ATOM_ANY, 0, kPropertyLongs));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    PropertyValue value;
    value.type = reply->type;
    value.format = reply->format;
    value.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return value;
}

std::vector<std::uint32_t> read_cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    const auto value = read_property(connection, window, property);
    if (!value || value->format != 32) return {};
    std::vector<std::uint32_t> numbers(value->bytes.size() / 4);
    if (!numbers.empty()) std::memcpy(numbers.data(), value->bytes.data(), numbers.size() * 4);
    return numbers;
}

// --- Monitors ------------------------------------------------------------------------------------

std::optional<std::vector<MonitorRecord>> query_monitors(xcb_connection_t* connection) {
    auto version = take_reply<xcb_randr_query_version_reply_t>(
        connection, xcb_randr_query_version_reply, xcb_randr_query_version(connection, 1, 5));
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5)) {
        return std::nullopt;
    }
    auto reply = take_reply<xcb_randr_get_monitors_reply_t>(
        connection, xcb_randr_get_monitors_reply, xcb_randr_get_monitors(connection, root_window(connection), 1));
    if (!reply) return std::nullopt;
    std::vector<MonitorRecord> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        MonitorRecord record;
        record.name = info->name;
        record.x = info->x;
        record.y = info->y;
        record.width = info->width;
        record.height = info->height;
        const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(info);
        record.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(info));
        monitors.push_back(std::move(record));
    }
    return monitors;
}

std::optional<MonitorRecord> find_monitor(xcb_connection_t* connection, xcb_atom_t name) {
    auto monitors = query_monitors(connection);
    if (!monitors) return std::nullopt;
    for (auto& monitor : *monitors) {
        if (monitor.name == name) return std::move(monitor);
    }
    return std::nullopt;
}

std::optional<std::string> monitor_name_from_edid(std::string_view edid) {
    // Four 18-byte descriptors follow the base block's fixed part; a display descriptor starts
    // with three zero bytes, then its tag; 0xFC carries up to 13 bytes of name, ended by a line feed.
    constexpr std::array<std::size_t, 4> kDescriptorOffsets = {54, 72, 90, 108};
    for (std::size_t offset : kDescriptorOffsets) {
        if (edid.size() < offset + 18) return std::nullopt;
        const std::string_view descriptor = edid.substr(offset, 18);
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0) continue;
        if (static_cast<unsigned char>(descriptor[3]) != 0xFC) continue;
        std::string_view name = descriptor.substr(5, 13);
        name = name.substr(0, std::min(name.find('\n'), name.size()));
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        return latin1_to_utf8(name);
    }
    return std::nullopt;
}

std::optional<std::string> edid_monitor_name(xcb_connection_t* connection, const std::vector<xcb_randr_output_t>& outputs) {
    const xcb_atom_t edid_atom = intern_atom(connection, "EDID");
    if (edid_atom == XCB_ATOM_NONE) return std::nullopt;
    for (xcb_randr_output_t output : outputs) {
        auto reply = take_reply<xcb_randr_get_output_property_reply_t>(
            connection, xcb_randr_get_output_property_reply,
            xcb_randr_get_output_property(connection, output, edid_atom, XCB_ATOM_ANY, 0, 256, 0, 0));
        if (!reply || reply->format != 8) continue;
        const std::string_view edid(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply.get())),
                                    static_cast<std::size_t>(xcb_randr_get_output_property_data_length(reply.get())));
        if (auto name = monitor_name_from_edid(edid)) return name;
    }
    return std::nullopt;
}

// --- Windows -------------------------------------------------------------------------------------

std::optional<std::vector<xcb_window_t>> client_windows_top_first(xcb_connection_t* connection) {
    const xcb_window_t root = root_window(connection);
    if (auto stacking = ewmh_stacking(connection, root)) return stacking;

    auto tree = take_reply<xcb_query_tree_reply_t>(connection, xcb_query_tree_reply, xcb_query_tree(connection, root));
    if (!tree) return std::nullopt;
    const xcb_atom_t wm_state = intern_atom(connection, "WM_STATE");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_window_t> windows;
    for (int i = count - 1; i >= 0; --i) {
        auto attributes = take_reply<xcb_get_window_attributes_reply_t>(
            connection, xcb_get_window_attributes_reply, xcb_get_window_attributes(connection, children[i]));
        if (!attributes || attributes->override_redirect != 0 || attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
            continue;
        }
        // Frames of a window manager without EWMH hold their client two levels down at most.
        windows.push_back(find_client(connection, children[i], wm_state, 2).value_or(children[i]));
    }
    return windows;
}

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> compound_text_to_utf8(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x1b') {
            const std::size_t next = std::min(text.find('\x1b', i), text.size());
            out += latin1_to_utf8(text.substr(i, next - i));
            i = next;
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("\x1b%G")) {
            const std::size_t end = text.find("\x1b%@", i + 3);
            const std::string_view utf8 = text.substr(i + 3, end == std::string_view::npos ? std::string_view::npos : end - i - 3);
            if (!is_utf8(utf8)) return std::nullopt;
            out += utf8;
            i = end == std::string_view::npos ? text.size() : end + 3;
        } else if (rest.starts_with("\x1b(B") || rest.starts_with("\x1b-A")) {
            i += 3;  // ASCII to the left half, Latin-1 to the right half: the defaults
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> window_title(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t utf8_string = intern_atom(connection, "UTF8_STRING");
    if (auto net_name = read_property(connection, window, intern_atom(connection, "_NET_WM_NAME"))) {
        if (net_name->type == utf8_string && net_name->format == 8 && is_utf8(net_name->bytes)) return net_name->bytes;
    }
    const auto name = read_property(connection, window, XCB_ATOM_WM_NAME);
    if (!name || name->format != 8) return std::nullopt;
    if (name->type == XCB_ATOM_STRING) return latin1_to_utf8(name->bytes);
    if (name->type == utf8_string) return is_utf8(name->bytes) ? std::optional(name->bytes) : std::nullopt;
    if (name->type == intern_atom(connection, "COMPOUND_TEXT")) return compound_text_to_utf8(name->bytes);
    return std::nullopt;
}

std::uint32_t window_process_id(xcb_connection_t* connection, xcb_window_t window) {
    xcb_res_client_id_spec_t pid_query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto reply = take_reply<xcb_res_query_client_ids_reply_t>(
        connection, xcb_res_query_client_ids_reply, xcb_res_query_client_ids(connection, 1, &pid_query));
    if (!reply) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

std::optional<WindowRecord> read_window_record(xcb_connection_t* connection, xcb_window_t window) {
    auto attributes_cookie = xcb_get_window_attributes(connection, window);
    auto geometry_cookie = xcb_get_geometry(connection, window);
    auto attributes = take_reply<xcb_get_window_attributes_reply_t>(connection, xcb_get_window_attributes_reply,
                                                                    attributes_cookie);
    auto geometry = take_reply<xcb_get_geometry_reply_t>(connection, xcb_get_geometry_reply, geometry_cookie);
    if (!attributes) return std::nullopt;

    WindowRecord record;
    record.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (geometry && geometry->width > 0 && geometry->height > 0) {
        record.width = geometry->width;
        record.height = geometry->height;
    }
    const xcb_atom_t hidden = intern_atom(connection, "_NET_WM_STATE_HIDDEN");
    for (std::uint32_t state : read_cardinals(connection, window, intern_atom(connection, "_NET_WM_STATE"))) {
        if (state == hidden) record.hidden = true;
    }
    constexpr std::array<std::string_view, 6> kToolTypes = {
        "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_DOCK",    "_NET_WM_WINDOW_TYPE_SPLASH",  "_NET_WM_WINDOW_TYPE_NOTIFICATION"};
    const auto types = read_cardinals(connection, window, intern_atom(connection, "_NET_WM_WINDOW_TYPE"));
    if (!types.empty()) {
        for (std::string_view tool_type : kToolTypes) {
            if (std::find(types.begin(), types.end(), intern_atom(connection, tool_type)) != types.end()) record.tool = true;
        }
    }
    record.title = window_title(connection, window);
    record.process_id = window_process_id(connection, window);
    return record;
}

}  // namespace talvane::capture::x11
