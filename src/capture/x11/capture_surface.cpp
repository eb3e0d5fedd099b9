#include "capture/x11/capture_surface.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include "capture/x11/xcb_queries.h"

namespace talvane::capture::x11 {
namespace {

constexpr std::uint8_t kEventTypeMask = 0x7f;

template <typename Reply, typename Cookie, typename Function>
bool has_reply(xcb_connection_t* connection, Function function, Cookie cookie) {
    return static_cast<bool>(take_reply<Reply>(connection, function, cookie));
}

}  // namespace

Result<std::unique_ptr<CaptureSurface>> CaptureSurface::open(const CaptureTarget& target) {
    std::unique_ptr<CaptureSurface> surface(new CaptureSurface(target));
    if (Status started = surface->start(); !started) return make_error(started.error());
    return surface;
}

Status CaptureSurface::start() {
    auto connection = connect_to_display();
    if (!connection) return make_error(connection.error());
    m_connection = std::move(connection.value());
    xcb_connection_t* c = m_connection.get();

    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (shm == nullptr || shm->present == 0 || damage == nullptr || damage->present == 0) {
        return make_error("The X server lacks MIT-SHM or DAMAGE.");
    }
    m_damage_event = damage->first_event;
    if (!has_reply<xcb_damage_query_version_reply_t>(c, xcb_damage_query_version_reply,
                                                     xcb_damage_query_version(c, 1, 1))) {
        return make_error("DAMAGE did not answer.");
    }
    Status kind_started = m_target.kind == SourceKind::window ? start_window() : start_screen();
    if (!kind_started) return kind_started;
    if (Status sized = size_segment(); !sized) return sized;
    xcb_flush(c);
    return Status::success();
}

Status CaptureSurface::start_window() {
    xcb_connection_t* c = m_connection.get();
    const auto window = static_cast<xcb_window_t>(m_target.handle);
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
    if (composite == nullptr || composite->present == 0) return make_error("The X server lacks Composite.");
    if (!has_reply<xcb_composite_query_version_reply_t>(c, xcb_composite_query_version_reply,
                                                        xcb_composite_query_version(c, 0, 4))) {
        return make_error("Composite did not answer.");
    }
    auto geometry = take_reply<xcb_get_geometry_reply_t>(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
    if (!geometry || geometry->width == 0 || geometry->height == 0) return make_error("The window is gone.");
    m_x = static_cast<std::int16_t>(geometry->border_width);
    m_y = static_cast<std::int16_t>(geometry->border_width);
    m_width = geometry->width;
    m_height = geometry->height;

    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (take_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &events))) {
        return make_error("The window is gone.");
    }
    // Automatic redirection keeps the window's own pixels, covered parts included, in a pixmap
    // of its own; it ends with this connection.
    if (take_check(c, xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
        return make_error("The window cannot be redirected.");
    }
    if (Status named = name_pixmap(); !named) return named;
    m_damage = xcb_generate_id(c);
    if (take_check(c, xcb_damage_create_checked(c, m_damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY))) {
        m_damage = 0;
        return make_error("The window cannot be watched.");
    }
    return Status::success();
}

Status CaptureSurface::start_screen() {
    xcb_connection_t* c = m_connection.get();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr == nullptr || randr->present == 0) return make_error("The X server lacks RandR.");
    m_randr_event = randr->first_event;
    const auto monitor = find_monitor(c, static_cast<xcb_atom_t>(m_target.handle));
    if (!monitor || monitor->width == 0 || monitor->height == 0) return make_error("The monitor is gone.");
    m_x = monitor->x;
    m_y = monitor->y;
    m_width = monitor->width;
    m_height = monitor->height;
    const xcb_window_t root = root_window(c);
    xcb_randr_select_input(c, root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
    m_damage = xcb_generate_id(c);
    if (take_check(c, xcb_damage_create_checked(c, m_damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY))) {
        m_damage = 0;
        return make_error("The screen cannot be watched.");
    }
    return Status::success();
}

CaptureSurface::~CaptureSurface() {
    if (!m_connection) return;
    xcb_connection_t* c = m_connection.get();
    m_segment.reset();
    if (m_damage != 0) xcb_damage_destroy(c, m_damage);
    free_pixmap();
    if (m_target.kind == SourceKind::window) {
        xcb_composite_unredirect_window(c, static_cast<xcb_window_t>(m_target.handle), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    // A round trip: the server has handled the releases before the connection goes.
    (void)take_reply<xcb_get_input_focus_reply_t>(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
}

int CaptureSurface::connection_fd() const { return xcb_get_file_descriptor(m_connection.get()); }

Status CaptureSurface::size_segment() {
    const std::size_t bytes = static_cast<std::size_t>(m_width) * m_height * 4;
    if (m_segment && m_segment->size() >= bytes) return Status::success();
    m_segment.reset();
    auto segment = ShmSegment::create(m_connection.get(), bytes);
    if (!segment) return make_error(segment.error());
    m_segment = std::move(segment.value());
    return Status::success();
}

Status CaptureSurface::name_pixmap() {
    xcb_connection_t* c = m_connection.get();
    free_pixmap();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (take_check(c, xcb_composite_name_window_pixmap_checked(c, static_cast<xcb_window_t>(m_target.handle), pixmap))) {
        return make_error("The window has no pixmap.");
    }
    m_pixmap = pixmap;
    m_pixmap_stale = false;
    return Status::success();
}

void CaptureSurface::free_pixmap() {
    if (m_pixmap == XCB_PIXMAP_NONE) return;
    xcb_free_pixmap(m_connection.get(), m_pixmap);
    m_pixmap = XCB_PIXMAP_NONE;
}

SurfaceEvents CaptureSurface::reread_monitor() {
    SurfaceEvents result;
    const auto monitor = find_monitor(m_connection.get(), static_cast<xcb_atom_t>(m_target.handle));
    if (!monitor || monitor->width == 0 || monitor->height == 0) {
        result.closed = true;
        return result;
    }
    if (monitor->x != m_x || monitor->y != m_y || monitor->width != m_width || monitor->height != m_height) {
        m_x = monitor->x;
        m_y = monitor->y;
        m_width = monitor->width;
        m_height = monitor->height;
        result.changed = true;
    }
    return result;
}

SurfaceEvents CaptureSurface::recheck() {
    if (m_target.kind != SourceKind::screen) return {};
    return reread_monitor();
}

SurfaceEvents CaptureSurface::take_events() {
    xcb_connection_t* c = m_connection.get();
    SurfaceEvents result;
    bool randr_changed = false;
    const auto window = static_cast<xcb_window_t>(m_target.handle);
    while (XcbEvent event{xcb_poll_for_event(c)}) {
        const std::uint8_t type = event->response_type & kEventTypeMask;
        if (type == 0) continue;  // an error of a request whose outcome was not waited for
        if (type == static_cast<std::uint8_t>(m_damage_event + XCB_DAMAGE_NOTIFY)) {
            result.changed = true;
        } else if (m_randr_event != 0 && (type == static_cast<std::uint8_t>(m_randr_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY) ||
                                          type == static_cast<std::uint8_t>(m_randr_event + XCB_RANDR_NOTIFY))) {
            randr_changed = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window == window) result.closed = true;
        } else if (type == XCB_UNMAP_NOTIFY) {
            if (reinterpret_cast<xcb_unmap_notify_event_t*>(event.get())->window == window) result.closed = true;
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event.get());
            if (configure->window == window && (configure->width != m_width || configure->height != m_height)) {
                m_width = configure->width;
                m_height = configure->height;
                m_x = static_cast<std::int16_t>(configure->border_width);
                m_y = static_cast<std::int16_t>(configure->border_width);
                m_pixmap_stale = true;
                result.changed = true;
            }
        }
    }
    if (xcb_connection_has_error(c) != 0) result.closed = true;
    if (randr_changed && !result.closed) {
        const SurfaceEvents monitor = reread_monitor();
        result.closed = monitor.closed;
        result.changed = result.changed || monitor.changed;
    }
    if (result.changed && m_damage != 0) {
        // Take the reported damage back so that the next change is reported again.
        xcb_damage_subtract(c, m_damage, XCB_NONE, XCB_NONE);
        xcb_flush(c);
    }
    return result;
}

Result<FramePixels> CaptureSurface::read_pixels() {
    if (Status sized = size_segment(); !sized) return make_error(sized.error());
    xcb_drawable_t drawable = root_window(m_connection.get());
    if (m_target.kind == SourceKind::window) {
        if (m_pixmap_stale) {
            if (Status named = name_pixmap(); !named) return make_error(named.error());
        }
        drawable = m_pixmap;
    }
    auto data = m_segment->read_image(drawable, m_x, m_y, static_cast<std::uint16_t>(m_width),
                                      static_cast<std::uint16_t>(m_height));
    if (!data) return make_error(data.error());
    return FramePixels{*data, static_cast<std::size_t>(m_width) * 4};
}

}  // namespace talvane::capture::x11
