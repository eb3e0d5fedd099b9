#include "capture/x11/shm_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "capture/x11/xcb_handles.h"

namespace talvane::capture::x11 {

Result<std::unique_ptr<ShmSegment>> ShmSegment::create(xcb_connection_t* connection, std::size_t bytes) {
    std::unique_ptr<ShmSegment> segment(new ShmSegment(connection, bytes));
    segment->m_id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment->m_id < 0) return make_error("Could not create a shared-memory segment.");
    void* address = shmat(segment->m_id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) return make_error("Could not attach a shared-memory segment.");
    segment->m_address = address;
    const xcb_shm_seg_t server_segment = xcb_generate_id(connection);
    if (take_check(connection, xcb_shm_attach_checked(connection, server_segment, static_cast<std::uint32_t>(segment->m_id), 0))) {
        return make_error("The X server could not attach a shared-memory segment.");
    }
    segment->m_server_segment = server_segment;
    // Both sides are attached: removal now only takes effect once both have detached.
    (void)shmctl(segment->m_id, IPC_RMID, nullptr);
    segment->m_id = -1;
    return segment;
}

ShmSegment::~ShmSegment() {
    if (m_server_segment != 0) {
        xcb_shm_detach(m_connection, m_server_segment);
        xcb_flush(m_connection);
    }
    if (m_address != nullptr) (void)shmdt(m_address);
    if (m_id >= 0) (void)shmctl(m_id, IPC_RMID, nullptr);
}

Result<const std::uint8_t*> ShmSegment::read_image(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                                   std::uint16_t width, std::uint16_t height) {
    if (static_cast<std::size_t>(width) * height * 4 > m_size) return make_error("The image does not fit the segment.");
    XcbError error;
    auto reply = take_reply<xcb_shm_get_image_reply_t>(
        m_connection, xcb_shm_get_image_reply,
        xcb_shm_get_image(m_connection, drawable, x, y, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          m_server_segment, 0),
        &error);
    if (!reply) return make_error("Could not read the image.");
    return static_cast<const std::uint8_t*>(m_address);
}

}  // namespace talvane::capture::x11
