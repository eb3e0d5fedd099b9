#pragma once
// Questions to the X server through xcb, and nothing else: atoms, properties, RandR monitors and
// their EDID names, the top-level client windows and their titles, owning processes, states and
// types. Knows nothing of capture; the source enumerator and the capture class build on it.
// Every function takes the connection of its caller's thread.

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "capture/x11/xcb_handles.h"

namespace talvane::capture::x11 {

// Connects to $DISPLAY; an error when that fails. Any thread may call.
Result<XcbConnection> connect_to_display();
xcb_window_t root_window(xcb_connection_t* connection);

xcb_atom_t intern_atom(xcb_connection_t* connection, std::string_view name);
std::optional<std::string> atom_name(xcb_connection_t* connection, xcb_atom_t atom);

// The bytes of a property and its type; nothing when the window or the property is missing.
struct PropertyValue {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};
std::optional<PropertyValue> read_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property);
std::vector<std::uint32_t> read_cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property);

// --- Monitors (RandR 1.5) -----------------------------------------------------------------------

struct MonitorRecord {
    xcb_atom_t name = XCB_ATOM_NONE;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<xcb_randr_output_t> outputs;
};
// The active monitors in the server's order; nothing when RandR 1.5 is not there or the query fails.
std::optional<std::vector<MonitorRecord>> query_monitors(xcb_connection_t* connection);
std::optional<MonitorRecord> find_monitor(xcb_connection_t* connection, xcb_atom_t name);
// The monitor name (EDID display descriptor 0xFC) of the first of `outputs` that has one.
std::optional<std::string> edid_monitor_name(xcb_connection_t* connection, const std::vector<xcb_randr_output_t>& outputs);
// The 0xFC descriptor's text of a raw EDID block; nothing when it has none.
std::optional<std::string> monitor_name_from_edid(std::string_view edid);

// --- Windows ------------------------------------------------------------------------------------

// The top-level client windows, the top of the stacking order first.
std::optional<std::vector<xcb_window_t>> client_windows_top_first(xcb_connection_t* connection);

struct WindowRecord {
    bool viewable = false;
    bool hidden = false;  // _NET_WM_STATE_HIDDEN
    bool tool = false;    // a utility, toolbar, menu, dock, splash or notification window
    std::optional<std::string> title;
    std::uint32_t process_id = 0;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};
// Nothing when `window` names no window.
std::optional<WindowRecord> read_window_record(xcb_connection_t* connection, xcb_window_t window);

// _NET_WM_NAME as UTF-8, else WM_NAME decoded from Latin-1 or COMPOUND_TEXT.
std::optional<std::string> window_title(xcb_connection_t* connection, xcb_window_t window);
// The owning client's local process id through X-Resource; 0 when unknown.
std::uint32_t window_process_id(xcb_connection_t* connection, xcb_window_t window);

// Text decoding, apart for testing.
std::string latin1_to_utf8(std::string_view latin1);
// COMPOUND_TEXT made of Latin-1 runs and UTF-8 segments (ESC % G … ESC % @); nothing for other
// character sets.
std::optional<std::string> compound_text_to_utf8(std::string_view text);

}  // namespace talvane::capture::x11
